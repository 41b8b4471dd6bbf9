// The crash report offer: a SIGSEGV sent to the running program leaves one report; a bench
// run leaves it alone; the next start offers it (the location and message lines, the keyboard
// on "Review email…"), "Show file" asks the portal to show the folder each time, Enter opens a
// mail draft through the portal and retires the report, and a third start offers nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "testing/process.h"

namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using namespace zorv_testing::e2e;

std::vector<fs::path> files_with(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == extension) out.push_back(entry.path());
  }
  return out;
}

// The portal's calls to open something (its settings reads left out).
std::vector<std::string> opened(zorv_testing::FakePortal& portal) {
  std::vector<std::string> out;
  for (std::string& call : portal.calls()) {
    if (call.starts_with("OpenURI.")) out.push_back(std::move(call));
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The composed body with each line feed as CR LF, as the draft carries it.
std::string expected_body(const std::string& report, const fs::path& path) {
  std::string body =
      "(Please say what you were doing when Lorvandel stopped, if you remember. Everything below is the report; "
      "remove what you would rather not send.)\n\n";
  if (report.size() <= 6000) {
    body += report;
  } else {
    size_t cut = 6000;
    while (cut > 0 && (static_cast<unsigned char>(report[cut]) & 0xC0) == 0x80) --cut;
    body += report.substr(0, cut) + "\n[cut short here; the whole report is the file " + path.string() + "]\n";
  }
  std::string out;
  for (char c : body) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(CrashOffer, ASegfaultIsOfferedOnceAtTheNextStart) {
  SmallRepo f;
  const std::string repo = f.repo.path().string();
  DesktopOptions with_portal;
  with_portal.portal = true;
  Desktop desk(with_portal);
  const fs::path reports = desk.state_dir() / "crash-reports";
  {
    Zorv app = desk.start({repo});
    app.wait_for_text("Add the program");
    ASSERT_EQ(::kill(app.pid(), SIGSEGV), 0);
    EXPECT_NE(app.wait_exit(), 0);
  }
  std::vector<fs::path> saved = files_with(reports, ".crash");
  ASSERT_EQ(saved.size(), 1u);
  const fs::path report = saved.front();

  {
    Zorv bench = desk.start({"--bench", repo});
    bench.wait_for_text("Add the program");
    EXPECT_FALSE(bench.tree().text("Lorvandel ran into a problem last time"));
    bench.stop();
  }
  EXPECT_EQ(files_with(reports, ".crash"), saved) << "a bench run leaves the report untouched";

  {
    Zorv app = desk.start({repo});
    app.wait_for_text("Lorvandel ran into a problem last time");
    // Reading the report demangles its frames' names in the file too.
    const std::string read_text = zorv_testing::read_file(report);
    EXPECT_THAT(read_text, HasSubstr("zorv_app::crash::"));
    Tree t = app.tree();
    EXPECT_TRUE(t.text("A crash report was saved locally. Nothing has been sent."));
    EXPECT_TRUE(t.text_containing("Location: "));
    EXPECT_TRUE(t.text_containing("Message: "));
    app.wait_for([](const Tree& x) { return x.has_focus("sheet-button:2"); }, "the keyboard on Review email…");

    const Text show = app.wait_for_text("Show file");
    app.click(show);
    app.click(show);
    app.wait_for([&](const Tree&) { return opened(*desk.portal()).size() >= 2; }, "two calls to the portal");
    std::vector<std::string> calls = opened(*desk.portal());
    ASSERT_EQ(calls.size(), 2u);
    for (const std::string& call : calls) EXPECT_TRUE(call.starts_with("OpenURI.OpenDirectory")) << call;
    EXPECT_EQ(files_with(reports, ".crash"), saved) << "showing the file keeps the offer";

    app.wait_for([](const Tree& x) { return x.has_focus("sheet-button:2"); }, "the keyboard still on Review email…");
    app.key("Return");
    app.wait_for([&](const Tree&) { return opened(*desk.portal()).size() >= 3; }, "the mail draft opened");
    ASSERT_EQ(opened(*desk.portal()).size(), 3u);
    const std::string open = opened(*desk.portal()).back();
    const std::string head = "OpenURI.OpenURI mailto:";
    ASSERT_TRUE(open.starts_with(head)) << open;
    const std::string link = open.substr(head.size());
    const std::string subject = "?subject=Lorvandel%20crash%20report&body=";
    const size_t at = link.find(subject);
    ASSERT_NE(at, std::string::npos) << link;
    EXPECT_EQ(link.find('&', at + subject.size()), std::string::npos) << "only subject and body";
    EXPECT_EQ(percent_decode(link.substr(at + subject.size())), expected_body(read_text, report));
    app.wait_until_gone("crash-offer");
    app.wait_for(
        [&](const Tree&) { return files_with(reports, ".crash").empty() && files_with(reports, ".txt").size() == 1; },
        "the report retired");
    EXPECT_EQ(app.close(), 0);
  }

  Zorv third = desk.start({repo});
  third.wait_for_text("Add the program");
  EXPECT_FALSE(third.tree().find("crash-offer"));
  EXPECT_EQ(third.close(), 0);
}

// The offer takes the keyboard before any pane has it; dismissed with Escape, it leaves the
// keyboard with the graph, whose arrows move the selection.
TEST(CrashOffer, EscapeGivesTheKeyboardToTheGraph) {
  SmallRepo f;
  const std::string repo = f.repo.path().string();
  Desktop desk;
  {
    Zorv app = desk.start({repo});
    app.wait_for_text("Add the program");
    ASSERT_EQ(::kill(app.pid(), SIGSEGV), 0);
    EXPECT_NE(app.wait_exit(), 0);
  }
  Zorv app = desk.start({repo});
  app.wait_for([](const Tree& x) { return x.has_focus("sheet-button:2"); }, "the offer with the keyboard");
  app.key("Escape");
  app.wait_until_gone("crash-offer");
  app.wait_for([](const Tree& x) { return x.has_focus("graph"); }, "the keyboard on the graph");
  auto summary = [](const Tree& x) {
    const Element* shown = x.find("inspector/commit-summary");
    return shown ? x.text_of(*shown) : std::string();
  };
  const std::string before = summary(app.tree());
  app.key("Down");
  app.wait_for([&](const Tree& x) { return !summary(x).empty() && summary(x) != before; },
               "the arrow moving the selection");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
