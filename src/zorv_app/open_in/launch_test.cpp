/*
 * Tests the word splitting, the planning and the detached start. The planning tests compare whole
 * plans or errors against a FakeEnv, so they depend on no installed app. The SpawnDetached and
 * SystemEnv tests run real shell scripts in a temporary folder, with the search variables
 * redirected by ScopedEnv where a lookup is involved. Since a detached program finishes at its own
 * time, the scripts end their output with an END line, and read_when_written() polls for it.
 */
#include "zorv_app/open_in/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"
#include "zorv_app/open_in/open_in_testing.h"

namespace zorv_app::open_in {
namespace {

using testing::FakeEnv;
using testing::ScopedEnv;
using K = OpenInError::Kind;
using Args = std::vector<std::string>;

// The cases pin down the joins and the refusals: quoted and plain pieces that touch form one word,
// and a backslash is kept between single quotes but escapes between double quotes.
TEST(SplitCommand, WordsQuotesAndEscapes) {
  struct Case {
    const char* text;
    // Nothing means the text was refused; an empty list is the valid result for an empty text.
    std::optional<Args> words;
  } cases[] = {
      {"subl -n", Args{"subl", "-n"}},
      {"  a \t b  ", Args{"a", "b"}},
      {"'my editor' x", Args{"my editor", "x"}},
      {"\"a b\"c", Args{"a bc"}},
      {"'a'b", Args{"ab"}},
      {"''", Args{""}},
      {"a\\ b", Args{"a b"}},
      {"\"a\\\"b\"", Args{"a\"b"}},
      {"'a\\b'", Args{"a\\b"}},
      {"x\xE3\x80\x80y", Args{"x", "y"}},  // U+3000 separates
      {"", Args{}},
      {"code '", std::nullopt},
      {"code \"x", std::nullopt},
      {"code \\", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command(c.text), c.words) << c.text;
}

// The space in the path stays unquoted, and the placeholder is matched with its case.
TEST(FillPath, ReplacesEveryPlaceholderAsPlainText) {
  EXPECT_EQ(fill_path("--goto={path}:1", "/a b/c"), "--goto=/a b/c:1");
  EXPECT_EQ(fill_path("{path}{path}", "/x"), "/x/x");
  EXPECT_EQ(fill_path("{PATH}", "/x"), "{PATH}");
}

// `result` holds a plan or an error, so one comparison covers success and failure; `name` is only
// printed when a case fails.
struct PlanCase {
  const char* name;
  OpenInKind kind;
  std::optional<std::string> command;
  std::filesystem::path path;
  std::expected<OpenInPlan, OpenInError> result;
};

// Each case follows one way through plan(). "Code" matches an id whatever its case and stops at
// NotInstalled, while "code '" matches no id or label, reaches the word split and fails there on
// the open quote.
TEST(Plan, CommandsKnownAppsAndFallbacks) {
  const std::filesystem::path repo = "/r";
  const std::filesystem::path file = "/r/src/main.c";
  FakeEnv env;
  env.dirs = {repo};
  env.files = {file};
  // No program named code is offered, so the Visual Studio Code cases must fail. foot and xdg-open
  // are present as programs that plan() must not choose by itself.
  env.programs = {{"kitty", "/bin/kitty"}, {"subl", "/bin/subl"}, {"foot", "/bin/foot"}, {"xdg-open", "/bin/xdg-open"}};
  // Every expected launch has the repository as its folder, even when the target is a file inside
  // it.
  auto launch = [&](std::filesystem::path program, Args args, std::string label) -> std::expected<OpenInPlan, OpenInError> {
    return Launch{std::move(program), std::move(args), repo, std::move(label)};
  };
  // The reason stays empty, since only a failed start has one.
  auto fail = [](K kind, std::string value = {}) -> std::expected<OpenInPlan, OpenInError> {
    return std::unexpected(OpenInError{kind, std::move(value), {}});
  };
  PlanCase cases[] = {
      {"missing target first", OpenInKind::FileManager, std::nullopt, "/r/gone", fail(K::NotInWorkTree, "/r/gone")},
      {"reveal", OpenInKind::FileManager, std::nullopt, file, Reveal{file}},
      {"known by id, not installed", OpenInKind::Editor, "Code", repo, fail(K::NotInstalled, "Visual Studio Code")},
      {"known by label", OpenInKind::Editor, " visual studio code ", repo, fail(K::NotInstalled, "Visual Studio Code")},
      {"a terminal name as an editor command", OpenInKind::Editor, "kitty", file,
       launch("/bin/kitty", {file.string()}, "kitty")},
      {"known terminal", OpenInKind::Terminal, "KITTY", repo,
       launch("/bin/kitty", {"--directory", "/r"}, "kitty")},
      {"path appended", OpenInKind::Editor, "subl -n", file, launch("/bin/subl", {"-n", file.string()}, "subl")},
      {"placeholder inside a word", OpenInKind::Editor, "subl --goto {path}:1", file,
       launch("/bin/subl", {"--goto", file.string() + ":1"}, "subl")},
      {"terminal gets nothing appended", OpenInKind::Terminal, "foot", repo, launch("/bin/foot", {}, "foot")},
      {"unquoted space", OpenInKind::Editor, "my editor", repo, fail(K::CommandNotFound, "my")},
      {"quoted program name", OpenInKind::Editor, "'my editor'", repo, fail(K::CommandNotFound, "my editor")},
      {"open quote", OpenInKind::Editor, "  code '  ", repo, fail(K::UnclosedQuote, "code '")},
      {"lone backslash", OpenInKind::Editor, "code \\", repo, fail(K::UnclosedQuote, "code \\")},
      {"blank is no command", OpenInKind::Terminal, "   ", repo, launch("/bin/kitty", {"--directory", "/r"}, "kitty")},
      {"the first installed editor", OpenInKind::Editor, std::nullopt, file,
       launch("/bin/subl", {file.string()}, "Sublime Text")},
  };
  for (const auto& c : cases) EXPECT_EQ(plan(c.kind, c.command, c.path, repo, env), c.result) << c.name;

  // With these two gone no known app can start. foot is still there, but works only when typed: it
  // has no row among the known terminals.
  env.programs.erase("kitty");
  env.programs.erase("subl");
  EXPECT_EQ(plan(OpenInKind::Terminal, std::nullopt, repo, repo, env), fail(K::NoTerminal));
  // The target is a folder, so the search ends before a plain-text application is asked for.
  EXPECT_EQ(plan(OpenInKind::Editor, std::nullopt, repo, repo, env), fail(K::NoEditor));
  // xdg-open is never asked: a file without a plain-text application has no editor.
  EXPECT_EQ(plan(OpenInKind::Editor, std::nullopt, file, repo, env), fail(K::NoEditor));
}

// No known editor is offered, so each case reaches the desktop entry. An entry without Type
// passes, while a terminal program, a link, a foreign group, an open quote and a missing program
// all end as NoEditor.
TEST(Plan, AFileWithoutEditorOpensWithThePlainTextApplication) {
  const std::filesystem::path repo = "/r";
  const std::filesystem::path file = "/r/run.sh";
  FakeEnv env;
  env.files = {file};
  // The second key is a full path, because the first word of Exec is looked up just as the entry
  // writes it.
  env.programs = {{"mousepad", "/usr/bin/mousepad"}, {"/opt/ed", "/opt/ed"}};
  struct Case {
    const char* entry;
    // In the second case %f becomes the file and %% a single percent sign. In the third, %i
    // expands to nothing and its empty word is dropped, so the file is appended.
    std::expected<OpenInPlan, OpenInError> result;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=mousepad %U\n",
       Launch{"/usr/bin/mousepad", {"/r/run.sh"}, repo, "the default editor"}},
      {"[Desktop Entry]\nExec=\"/opt/ed\" --new-window %f --x=%%\nName=Ed\n",
       Launch{"/opt/ed", {"--new-window", "/r/run.sh", "--x=%"}, repo, "the default editor"}},
      {"[Desktop Entry]\nExec=mousepad %i\n", Launch{"/usr/bin/mousepad", {"/r/run.sh"}, repo, "the default editor"}},
      {"[Desktop Entry]\nExec=mousepad %f\nTerminal=true\n", std::unexpected(OpenInError{K::NoEditor, {}, {}})},
      {"[Desktop Entry]\nType=Link\nExec=mousepad %f\n", std::unexpected(OpenInError{K::NoEditor, {}, {}})},
      {"[Other]\nExec=mousepad %f\n", std::unexpected(OpenInError{K::NoEditor, {}, {}})},
      {"[Desktop Entry]\nExec=\"mousepad %f\n", std::unexpected(OpenInError{K::NoEditor, {}, {}})},
      {"[Desktop Entry]\nExec=missing %f\n", std::unexpected(OpenInError{K::NoEditor, {}, {}})},
  };
  for (const auto& c : cases) {
    // Only the entry changes between the cases, so a different result can come from nothing else.
    env.entry = c.entry;
    EXPECT_EQ(plan(OpenInKind::Editor, std::nullopt, file, repo, env), c.result) << c.entry;
  }
}

// No programs are set, so "open" is not found and the plans carry its bare name.
TEST(Plan, MacosStartsBundlesThroughOpen) {
  const std::filesystem::path repo = "/r";
  FakeEnv env;
  env.macos = true;
  env.dirs = {repo};
  env.files = {"/r/a.txt"};
  // "Foo.app" keeps its suffix because plan() asks for a typed bundle with ".app" included,
  // whereas the known apps are asked for without it.
  env.mac_apps = {"kitty", "Visual Studio Code", "Foo.app"};
  EXPECT_EQ(plan(OpenInKind::Terminal, std::nullopt, repo, repo, env),
            (std::expected<OpenInPlan, OpenInError>(
                Launch{"open", {"-na", "kitty", "--args", "--directory", "/r"}, repo, "kitty"})));
  // "code" is matched by id but opened by its bundle name. This row passes the path as a document,
  // where kitty above passes arguments.
  EXPECT_EQ(plan(OpenInKind::Editor, "code", repo, repo, env),
            (std::expected<OpenInPlan, OpenInError>(
                Launch{"open", {"-a", "Visual Studio Code", "/r"}, repo, "Visual Studio Code"})));
  // The word after the bundle is dropped and the path takes its place.
  EXPECT_EQ(plan(OpenInKind::Editor, "Foo.app --ignored", repo, repo, env),
            (std::expected<OpenInPlan, OpenInError>(Launch{"open", {"-a", "Foo.app", "/r"}, repo, "Foo.app"})));
  // Without bundles the file goes to the default text editor through -t, and no desktop entry is
  // needed.
  env.mac_apps.clear();
  EXPECT_EQ(plan(OpenInKind::Editor, std::nullopt, "/r/a.txt", repo, env),
            (std::expected<OpenInPlan, OpenInError>(Launch{"open", {"-t", "/r/a.txt"}, repo, "the default editor"})));
}

TEST(KnownAppLaunch, EachTerminalGetsItsArguments) {
  FakeEnv env;
  for (const auto& app : known_apps()) {
    // Every command in the table is made available, so a launch that fails below can only be due
    // to the row itself.
    if (app.command) env.programs[std::string(*app.command)] = "/bin/" + std::string(*app.command);
  }
  struct Case {
    const char* id;
    // An empty list means that the terminal is told nothing about the path and relies on the
    // folder it starts in.
    Args args;
  } cases[] = {
      {"ghostty", {"--working-directory=/r"}},
      {"warp", {}},
      {"kitty", {"--directory", "/r"}},
      {"alacritty", {"--working-directory", "/r"}},
      {"wezterm", {"start", "--cwd", "/r"}},
      {"gnome-terminal", {"--working-directory=/r"}},
      {"konsole", {"--workdir", "/r"}},
      {"xfce4-terminal", {"--working-directory=/r"}},
      {"x-terminal-emulator", {}},
      {"xterm", {}},
  };
  for (const auto& c : cases) {
    // Found by id, so the test does not depend on the table's order; an id that is gone fails the
    // assertion before the pointer is used.
    const KnownApp* app = nullptr;
    for (const auto& a : known_apps()) {
      if (a.id == c.id) app = &a;
    }
    ASSERT_NE(app, nullptr) << c.id;
    auto launch = launch_of(*app, "/r", "/r", env);
    ASSERT_TRUE(launch) << c.id;
    EXPECT_EQ(launch->args, c.args) << c.id;
    // The program comes from the row's command, which need not equal its id.
    EXPECT_EQ(launch->program, "/bin/" + std::string(*app->command));
  }
  // These rows have no command, so off macOS they give nothing even with every command installed.
  for (const char* mac_only : {"xcode", "iterm", "terminal"}) {
    for (const auto& a : known_apps()) {
      if (a.id == mac_only) {
        EXPECT_FALSE(launch_of(a, "/r", "/r", env)) << mac_only;
      }
    }
  }
}

// Waits until the END line is there, since a file that merely exists may be half written. After 20
// seconds it returns an empty text, so the comparison fails and the test does not hang.
std::string read_when_written(const std::filesystem::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::stringstream text;
    // While the file is missing this adds nothing, and the loop tries again.
    text << in.rdbuf();
    if (text.str().find("END\n") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(SpawnDetached, StartsTheProgramInItsFolderWithNullStreams) {
  zorv_testing::TempDir dir;
  const auto script = dir / "record";
  const auto out = dir / "out.txt";
  // $$ stays the script's own process id inside $( ), so the links show the script's streams and
  // not those of readlink. They are read before the group sends its output to the file, which
  // would hide the original standard output.
  zorv_testing::write_file(script,
                           "#!/bin/sh\ni=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
                           "{ printf '%s\\n' \"$@\"; pwd; echo $i; echo $o; echo $e; echo END; } > '" + out.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  std::filesystem::create_directories(dir / "work");
  // The space and the braces must arrive unchanged: a launch's arguments are neither split nor
  // filled in again.
  auto started = spawn_detached(Launch{script, {"a b", "--x={y}"}, dir / "work", "record"});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(read_when_written(out), "a b\n--x={y}\n" + (dir / "work").string() + "\n/dev/null\n/dev/null\n/dev/null\nEND\n");

  // A program that cannot start is reported by the call itself, not later on the thread.
  auto missing = spawn_detached(Launch{dir / "none", {}, dir.path(), "none"});
  ASSERT_FALSE(missing);
  // Shows how a caller builds the message: the label as value, the returned text as reason.
  EXPECT_EQ(OpenInError(K::NotStarted, "none", missing.error()).message(), "none could not be started: " + missing.error());
  EXPECT_TRUE(spawn_detached(Reveal{dir.path()}));
}

TEST(SystemEnv, TheTextEditorEntryComesFromXdgMimeAndTheDataFolders) {
  zorv_testing::TempDir dir;
  const auto bin = dir / "bin";
  // The script answers only to exactly these arguments, so a different query would give no entry.
  zorv_testing::write_file(bin / "xdg-mime", "#!/bin/sh\n[ \"$*\" = 'query default text/plain' ] && echo ed.desktop\n");
  ::chmod((bin / "xdg-mime").c_str(), 0755);
  zorv_testing::write_file(dir / "data/applications/ed.desktop", "[Desktop Entry]\nExec=ed %f\n");
  // PATH holds only the test's folder, so its xdg-mime is found ahead of an installed one. The
  // script needs no other program, as echo and the bracket test are shell builtins.
  ScopedEnv path_var("PATH", bin.c_str());
  ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (dir / "none").c_str());
  EXPECT_EQ(SystemEnv().text_editor_entry(), "[Desktop Entry]\nExec=ed %f\n");
  // A name that climbs out of the applications folder must give no entry.
  zorv_testing::write_file(bin / "xdg-mime", "#!/bin/sh\necho ../../evil.desktop\n");
  EXPECT_EQ(SystemEnv().text_editor_entry(), std::nullopt);
}

// A script and a launcher of the repository, opened without an editor, reach the plain-text
// application as its argument; neither runs.
TEST(SystemEnv, RepositoryFilesOpenInThePlainTextApplicationAndNeverRun) {
  zorv_testing::TempDir dir;
  const auto bin = dir / "bin";
  const auto repo = dir / "repo";
  // The two files tell the outcomes apart: the editor writes its arguments to the first, while the
  // script, the launcher and xdg-open would each write to the second if run.
  const auto record = dir / "handled.txt";
  const auto ran = dir / "ran.txt";
  zorv_testing::write_file(bin / "xdg-mime", "#!/bin/sh\necho stand-in.desktop\n");
  // Appends, so a second start for the same file would show up as extra lines.
  zorv_testing::write_file(bin / "stand-in-editor",
                           "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo END; } >> '" + record.string() + "'\n");
  zorv_testing::write_file(bin / "xdg-open", "#!/bin/sh\necho xdg-open >> '" + ran.string() + "'\n");
  for (const char* p : {"xdg-mime", "stand-in-editor", "xdg-open"}) ::chmod((bin / p).c_str(), 0755);
  zorv_testing::write_file(dir / "data/applications/stand-in.desktop",
                           "[Desktop Entry]\nType=Application\nExec=stand-in-editor %F\n");
  zorv_testing::write_file(repo / "run.sh", "#!/bin/sh\necho script >> '" + ran.string() + "'\n");
  ::chmod((repo / "run.sh").c_str(), 0755);
  // If this entry were taken as a program to start, and not as text, its Exec would leave a trace
  // in ran.txt.
  zorv_testing::write_file(repo / "app.desktop",
                           "[Desktop Entry]\nType=Application\nExec=sh -c 'echo launcher >> " + ran.string() + "'\n");
  ScopedEnv path_var("PATH", bin.c_str());
  // The data folders point into the temporary folder, so the account's own desktop entries play no
  // part.
  ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (dir / "none").c_str());
  ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").c_str());

  for (const char* name : {"run.sh", "app.desktop"}) {
    auto planned = plan(OpenInKind::Editor, std::nullopt, repo / name, repo, SystemEnv());
    ASSERT_TRUE(planned) << planned.error().message();
    const auto& launch = std::get<Launch>(*planned);
    EXPECT_EQ(launch.program, bin / "stand-in-editor");
    EXPECT_EQ(launch.label, "the default editor");
    ASSERT_TRUE(spawn_detached(*planned));
    EXPECT_EQ(read_when_written(record), (repo / name).string() + "\nEND\n");
    // Removed before the next file, as the old END line would otherwise end the next wait at once.
    std::filesystem::remove(record);
  }
  // Checked after both files were handled, so one trace from either of them fails the test.
  EXPECT_FALSE(std::filesystem::exists(ran));
}

}  // namespace
}  // namespace zorv_app::open_in
