/*
 * Tests the report folder functions, the offer's texts and the sheet from first frame to retired
 * file. The folder and text tests call the functions directly on temporary folders and strings.
 * The sheet tests use OfferFixture, which sets up a headless window, a worker and a folder holding
 * one report. The search and the renames happen on the worker, so their effects are polled for
 * with wait, while press and keys run the loop and draw before they return.
 */
#include "zorv_app/crash/crash_offer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "frame/headless/headless.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::crash {
namespace {

namespace fs = std::filesystem;
using zorv_testing::write_file;

// Sorted because directory_iterator gives no fixed order and the tests compare whole lists.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CrashOfferFolder, TheNewestUnofferedReportAndRetiring) {
  {
    // One retired report and two later ones: the later of the two is offered, then both retire.
    zorv_testing::TempDir dir;
    write_file(dir / "1700000100-7.txt", "old");
    write_file(dir / "1700000200-7.crash", "middle");
    write_file(dir / "1700000300-7.crash", "Location: a.cpp:1\nnewest");
    // Neither this name nor the bare ".crash", which has no stem, counts as a report: both are
    // missing from the listing and keep their names when the others retire.
    write_file(dir / "notes.log", "");
    write_file(dir / ".crash", "");
    EXPECT_EQ(read_dir_sorted(dir.path()),
              (std::vector<fs::path>{dir / "1700000100-7.txt", dir / "1700000200-7.crash", dir / "1700000300-7.crash"}));
    // The ".txt" file counts as offered already, and of the two ".crash" files the one with the
    // greater name is taken.
    EXPECT_EQ(find_latest_report(dir.path()), (CrashReport{dir / "1700000300-7.crash", "Location: a.cpp:1\nnewest"}));
    retire_reports(dir.path());
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{".crash", "1700000100-7.txt", "1700000200-7.txt", "1700000300-7.txt", "notes.log"}));
    EXPECT_EQ(find_latest_report(dir.path()), std::nullopt);
  }
  {
    // Twelve offered and one new: ten stay, the new one among them.
    zorv_testing::TempDir dir;
    // The names run from 1700000010 to 1700000021, all of equal length, so text order is time
    // order. With the new report there are 13 files, so 10, 11 and 12 go and 13 is the smallest
    // left.
    for (int i = 10; i < 22; ++i) write_file(dir / ("17000000" + std::to_string(i) + "-1.txt"), "");
    write_file(dir / "1700000099-1.crash", "");
    retire_reports(dir.path());
    std::vector<std::string> left = names(dir.path());
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front(), "1700000013-1.txt") << "the three smallest names went";
    EXPECT_EQ(left.back(), "1700000099-1.txt");
  }
  {
    // A newest ".crash" that cannot be read is no offer and is left as it is; older ones are
    // not tried.
    zorv_testing::TempDir dir;
    write_file(dir / "1700000100-1.crash", "readable");
    // A folder with a report's name makes the read fail whatever rights the test runs with.
    fs::create_directories(dir / "1700000200-1.crash");
    EXPECT_EQ(find_latest_report(dir.path()), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "1700000200-1.crash"));
  }
  {
    // A missing folder is an ordinary case for all three functions: nothing is listed or found,
    // and retiring does not create it.
    zorv_testing::TempDir dir;
    EXPECT_TRUE(read_dir_sorted(dir / "missing").empty());
    EXPECT_EQ(find_latest_report(dir / "missing"), std::nullopt);
    retire_reports(dir / "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
  {
    // A fatal signal's report names its frames as the linker does: read, they are demangled,
    // in the file too; other lines and names that are no C++ ones stay.
    zorv_testing::TempDir dir;
    // The Message line holds a valid mangled name to show that only frame lines are changed, and
    // frame 13 starts like one without being one.
    const std::string written =
        "Message: _ZN1a1bEv\n\nBacktrace:\n"
        "   0: 0x55d0c0a1b2c0 - _ZN8zorv_app5crash12_GLOBAL__N_110write_nullEv\n"
        "                at /src/crash_test.cpp:12\n"
        "   1: 0x55d0c0a1b2d0 - _ZNSt6vectorIiSaIiEE9push_backEOi\n"
        "  12: 0x7f00 - main\n"
        "  13: 0x7f10 - _Znot-a-name\n"
        "  14: 0x7f20 - <unknown>\n";
    const std::string read =
        "Message: _ZN1a1bEv\n\nBacktrace:\n"
        "   0: 0x55d0c0a1b2c0 - zorv_app::crash::(anonymous namespace)::write_null()\n"
        "                at /src/crash_test.cpp:12\n"
        "   1: 0x55d0c0a1b2d0 - std::vector<int, std::allocator<int> >::push_back(int&&)\n"
        "  12: 0x7f00 - main\n"
        "  13: 0x7f10 - _Znot-a-name\n"
        "  14: 0x7f20 - <unknown>\n";
    write_file(dir / "1-1.crash", written);
    EXPECT_EQ(find_latest_report(dir.path())->text, read);
    // The mended text is written back under the same name, so the report still counts as not
    // offered.
    EXPECT_EQ(zorv_testing::read_file(dir / "1-1.crash"), read);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"1-1.crash"}));
  }
  {
    zorv_testing::TempDir dir;
    // The byte 0xFF never occurs in UTF-8; it comes back as the replacement character U+FFFD,
    // which takes three bytes.
    write_file(dir / "1-1.crash", std::string("bad \xff byte"));
    EXPECT_EQ(find_latest_report(dir.path())->text, "bad \xEF\xBF\xBD byte");
  }
}

// Undoes percent_encode so that a link's body can be compared with its source. "%41" becomes "A":
// two digits must follow the sign, and the index then skips them.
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

// Existing carriage returns are dropped before new ones are added, so "a\r\nb\n" becomes
// "a\r\nb\r\n" with none doubled.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(CrashOfferTexts, DetailsMailBodiesAndTheLink) {
  // Only the Location and Message lines stay, in their order and without carriage returns; a
  // second Location line is kept too.
  EXPECT_EQ(detail_block("Version: 1\r\nLocation: src/a.cpp:12\r\nThread: main\nMessage: boom\nLocation: x"),
            "Location: src/a.cpp:12\nMessage: boom\nLocation: x");
  // A leading space is enough for a line not to count.
  EXPECT_EQ(detail_block("no such lines\n Location: indented\n"), "");

  const std::string preface =
      "(Please say what you were doing when Lorvandel stopped, if you remember. Everything below is the report; "
      "remove what you would rather not send.)\n\n";
  const std::string e_acute = "\xC3\xA9";  // two bytes
  struct Case {
    std::string text;
    std::string kept;  // the report part of the body
    bool cut;
  };
  // The cases surround a limit of 6000 bytes. 5998 + 2 just fits; 5999 + 2 is 6001, and as the cut
  // may not split the two-byte letter, 5999 bytes remain. The last case, 10000 bytes long, is cut
  // at the same place.
  const Case cases[] = {
      {std::string(5999, 'a'), std::string(5999, 'a'), false},
      {std::string(5998, 'a') + e_acute, std::string(5998, 'a') + e_acute, false},
      {std::string(5999, 'a') + e_acute, std::string(5999, 'a'), true},
      {std::string(5999, 'a') + e_acute + std::string(3999, 'b'), std::string(5999, 'a'), true},
  };
  for (const Case& c : cases) {
    CrashReport report{"/state/crash-reports/1-2.crash", c.text};
    std::string expected = preface + c.kept;
    if (c.cut) expected += "\n[cut short here; the whole report is the file /state/crash-reports/1-2.crash]\n";
    EXPECT_EQ(mail_body(report), expected) << c.text.size();
  }

  EXPECT_EQ(percent_encode("a b\r\n"), "a%20b%0D%0A");
  // These characters are unreserved in URLs and stay as they are.
  EXPECT_EQ(percent_encode("-._~AZaz09"), "-._~AZaz09");

  // The message holds the characters that would start a new parameter, a fragment or an escape if
  // they reached the link unencoded.
  CrashReport hostile{"/r/1-2.crash", "Message: x&cc=x@y\nwhy? #frag 100% " + e_acute + "\r\n"};
  const std::string link = mail_link("crash@example.org", hostile);
  const std::string head = "mailto:crash@example.org?subject=Lorvandel%20crash%20report&body=";
  // An assertion that stops the test, since the substr below relies on this prefix.
  ASSERT_TRUE(link.starts_with(head)) << link;
  const std::string body = link.substr(head.size());
  EXPECT_EQ(body.find_first_of("&?#=@ \r\n"), std::string::npos) << "nothing adds a parameter or a header";
  // Decoding gives back the whole mail body with CRLF line ends, so the encoding has lost nothing.
  EXPECT_EQ(percent_decode(body), crlf(mail_body(hostile)));
}

// An offer over a folder of reports in a headless window, with a box that has the keyboard
// before the sheet takes it.
struct OfferFixture {
  // Members are destroyed in reverse order, so the window and the offer go before the workers, the
  // folder and the application they use.
  zorv_ui::testing::KitApp kit;
  zorv_testing::TempDir dir;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(1);
  std::optional<frame::Entity<CrashOffer>> offer;
  std::optional<frame::headless::TestWindow> window;
  frame::FocusHandle before;

  explicit OfferFixture(bool enabled = true) {
    // The report must exist before offer_reports_in starts its search at the end of this
    // constructor.
    write_file(dir / "1700000300-7.crash", "Version: 0.11.0\nLocation: src/a.cpp:3\nMessage: it broke\n");
    zorv_ui::components::sheet::Sheet::bind_keys(kit.app());
    before = kit.app().focus_handle();
    window.emplace(kit.t.open_window({900, 600}, [&](frame::Window&, frame::App& app) {
      return app.new_entity<Root>([&](frame::Context<Root>&) { return Root{this}; });
    }));
    // Focused before there is an offer, so this is the handle that focus_sheet remembers and
    // dismiss restores.
    before.focus(window->window());
    offer = offer_reports_in(dir.path(), workers, enabled, window->window(), kit.app());
    window->window().refresh();
  }
  struct Root {
    OfferFixture* f;
    frame::AnyElement render(frame::Window&, frame::Context<Root>&) {
      auto root = frame::div().size_full().child(frame::div().id("before").track_focus(f->before).size(frame::px(10)));
      // The window opens before the offer is made, so the first frames may have none to draw; the
      // refresh above asks for another.
      if (f->offer) root = std::move(root).child(*f->offer);
      return frame::into_element(std::move(root));
    }
  };
  frame::App& app() { return kit.app(); }
  const CrashOffer& get() { return offer->read(app()); }
  // Polls `done` between turns of the loop: the worker's renames wake nothing.
  bool wait(const std::function<bool()>& done) {
    // The deadline only limits a failing test; a passing one returns as soon as the condition
    // holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      kit.t.run_until_parked();
      // Drawing is part of each turn because render is what schedules the sheet's focus.
      window->draw();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void keys(std::string_view text) {
    window->keystrokes(text);
    kit.t.run_until_parked();
    window->draw();
  }
  bool focused(const frame::FocusHandle& h) { return h.is_focused(window->window()); }
  // The sheet must be showing and have a button with this id, as the result of the search is used
  // unchecked.
  const frame::FocusHandle& button(std::string_view id) {
    const auto& buttons = get().sheet()->read(app()).buttons();
    auto at = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.id.view() == id; });
    return at->focus;
  }
  void press(std::string_view id) {
    get().sheet()->update(app(), [&](auto& s, auto& cx) {
      const auto& buttons = s.buttons();
      for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].id.view() == id) s.press_button(i, cx);
    });
    kit.t.run_until_parked();
    window->draw();
  }
  std::vector<std::string> files() { return names(dir.path()); }
};

TEST(CrashOfferSheet, ShowTwiceThenNotNowRetiresOnceAndGivesTheFocusBack) {
  OfferFixture f;
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  const auto& sheet = f.get().sheet()->read(f.app());
  EXPECT_EQ(sheet.title(), frame::SharedString("Lorvandel ran into a problem last time"));
  EXPECT_EQ(sheet.message_text(), frame::SharedString("A crash report was saved locally. Nothing has been sent."));
  std::vector<std::string> labels;
  for (const auto& b : sheet.buttons()) labels.emplace_back(b.label.view());
  EXPECT_EQ(labels, (std::vector<std::string>{"Not now", "Show file", "Review email…"}));
  // Waited for, since the focus moves only after a frame has drawn the sheet.
  ASSERT_TRUE(f.wait([&] { return f.focused(f.button("email")); })) << "the default button takes the keyboard";

  // Pressed twice to show that the button neither closes the sheet nor stops working after its
  // first use.
  f.press("reveal");
  f.press("reveal");
  EXPECT_EQ(f.kit.t.platform().revealed_paths(),
            (std::vector<std::string>{(f.dir / "1700000300-7.crash").string(), (f.dir / "1700000300-7.crash").string()}));
  EXPECT_TRUE(f.get().report()) << "showing the file keeps the offer";
  EXPECT_EQ(f.files(), (std::vector<std::string>{"1700000300-7.crash"}));

  // The key reaches the sheet through the focus waited for above and closes it by way of dismiss.
  f.keys("escape");
  EXPECT_FALSE(f.get().report());
  EXPECT_FALSE(f.get().sheet());
  EXPECT_TRUE(f.focused(f.before)) << "the focus goes back";
  // The sheet is gone at once, but the rename runs on the worker and may come later.
  ASSERT_TRUE(f.wait([&] { return f.files() == std::vector<std::string>{"1700000300-7.txt"}; }));
  EXPECT_TRUE(f.kit.t.platform().opened_urls().empty());
}

TEST(CrashOfferSheet, ReviewEmailOpensTheDraftThenRetires) {
  OfferFixture f;
  // The focus is part of the condition because "enter" acts on the focused button.
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value() && f.focused(f.button("email")); }));
  f.keys("enter");
  ASSERT_EQ(f.kit.t.platform().opened_urls().size(), 1u);
  EXPECT_TRUE(f.kit.t.platform().opened_urls()[0].starts_with(std::string("mailto:") + std::string(mail_address()) +
                                                               "?subject=Lorvandel%20crash%20report&body="));
  EXPECT_FALSE(f.get().sheet());
  ASSERT_TRUE(f.wait([&] { return f.files() == std::vector<std::string>{"1700000300-7.txt"}; }));
}

TEST(CrashOfferSheet, ADisabledOfferNeverLooks) {
  OfferFixture f(false);
  // No task was set, so no result can arrive later and a single turn of the loop is enough to
  // check.
  EXPECT_FALSE(f.get().searching());
  f.kit.t.run_until_parked();
  f.window->draw();
  EXPECT_FALSE(f.get().sheet());
  EXPECT_EQ(f.files(), (std::vector<std::string>{"1700000300-7.crash"}));
}

}  // namespace
}  // namespace zorv_app::crash
