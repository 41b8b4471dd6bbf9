/*
 * Tests the settings field by itself, then the General pane over a store that works only when told
 * to. Each fixture opens a headless window and builds its entity in the window's callback, because
 * the fields need the window to subscribe to blur. Tests then move the focus, enter text and blur
 * or press Enter. For the pane the usual order is to edit, commit, check how many saves were sent,
 * call serve(), and only then read the file and the fields, since a sent save has not reached the
 * file before that.
 */
#include "zorv_app/settings/general.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame/headless/headless.h"
#include "frame/window.h"
#include "testing/profiles_ground.h"
#include "testing/temp_dir.h"
#include "zorv_app/settings/models.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::settings {
namespace {

namespace fs = std::filesystem;
using zorv_app::profiles::Profiles;
using zorv_store::store::ManualStore;
using zorv_store::store::ProblemSource;
using zorv_store::store::Snapshot;
using zorv_store::store::StoreProblem;
using zorv_testing::read_file;

TEST(SettingsField, TextIsTrimmedAndEmptyIsAbsent) {
  // The no-break space and the em space around "zed" are trimmed like ASCII blanks, while the
  // space inside "my edit" stays.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"code", "code"},   {"  code \t", "code"}, {"", std::nullopt},
      {"   ", std::nullopt}, {"\u00a0zed\u2003", "zed"}, {"my edit", "my edit"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimmed_text(text), trimmed) << text;
}

// A pane of two fields that records its commits.
struct Owner {
  using Cx = frame::Context<Owner>;
  std::vector<SettingsField> fields;
  std::vector<uint8_t> commits;
  Owner(frame::Window& w, Cx& cx) {
    for (uint8_t i = 0; i < 2; ++i) {
      fields.push_back(SettingsField::create(i, "placeholder", w, cx, [](Owner& self, uint8_t index, frame::Window&, Cx&) {
        self.commits.push_back(index);
      }));
    }
  }
  frame::AnyElement render(frame::Window&, Cx&) {
    auto column = frame::div().w(frame::px(300)).flex().flex_col();
    for (const auto& f : fields) column = std::move(column).child(f.render());
    return frame::into_element(std::move(column));
  }
};

// Holds the app kit, the owner and its window. Members are destroyed in reverse order, so the
// window goes before the kit that opened it.
struct OwnerWindow {
  zorv_ui::testing::KitApp kit;
  frame::Entity<Owner> owner;
  std::optional<frame::headless::TestWindow> w;
  OwnerWindow() {
    w.emplace(kit.t.open_window({400, 300}, [this](frame::Window& win, frame::App& a) {
      owner = a.new_entity<Owner>([&](Owner::Cx& cx) { return Owner(win, cx); });
      return owner;
    }));
    w->draw();
  }
  frame::App& app() { return kit.app(); }
  // The explicit reference return type matters: without it the lambda would return the owner by
  // value, and tests would act on something other than the live fields.
  Owner& get() { return owner.update(app(), [](Owner& o, Owner::Cx&) -> Owner& { return o; }); }
  // Moves the focus, then draws and runs queued work, so that the commit of the field just left is
  // recorded when this returns.
  void focus(size_t i) {
    get().fields[i].field().read(app()).focus_handle().focus(w->window());
    w->draw();
    kit.t.run_until_parked();
  }
  std::string text(size_t i) { return get().fields[i].field().read(app()).text(); }
};

// The first two cases pass every guard of show_stored(). The next two stop at the focus and at the
// error. The last two stop at the comparison of trimmed text, which is why their spaces survive.
TEST(SettingsField, ShowStoredLeavesEditedErrorAndEqualFieldsAlone) {
  struct Case {
    const char* name;
    std::string typed;
    bool editing;
    std::optional<std::string> error;
    std::optional<std::string> stored;
    std::string shown;
  } cases[] = {
      {"replaced", "old", false, std::nullopt, "new", "new"},
      {"emptied", "old", false, std::nullopt, std::nullopt, ""},
      {"being edited", "typing", true, std::nullopt, "new", "typing"},
      {"showing an error", "#zz", false, "bad", "#112233", "#zz"},
      {"equal but for spaces", " code ", false, std::nullopt, "code", " code "},
      {"spaces only read as unset", "   ", false, std::nullopt, std::nullopt, "   "},
  };
  for (const Case& c : cases) {
    // A new window for each case, so that no text, error or focus carries over.
    OwnerWindow o;
    o.get().fields[0].set_text(c.typed, o.app());
    o.get().fields[0].set_error(c.error);
    if (c.editing) o.focus(0);
    o.get().fields[0].show_stored(c.stored, o.w->window(), o.app());
    EXPECT_EQ(o.text(0), c.shown) << c.name;
  }
}

// The field reports each loss of focus without looking at its text; whether there is anything to
// save is the owner's decision.
TEST(SettingsField, EachFocusOutCommitsOnce) {
  OwnerWindow o;
  o.focus(0);
  o.w->input_text("code");
  o.w->draw();
  EXPECT_TRUE(o.get().commits.empty());  // typing writes nothing
  o.focus(1);
  EXPECT_EQ(o.get().commits, (std::vector<uint8_t>{0}));
  o.focus(1);
  EXPECT_EQ(o.get().commits, (std::vector<uint8_t>{0}));  // the focus stayed
  o.w->window().blur();
  o.w->draw();
  EXPECT_EQ(o.get().commits, (std::vector<uint8_t>{0, 1}));  // unchanged text commits all the same
  o.w->keystrokes("enter");
  EXPECT_EQ(o.text(1), "");  // no line break in a single-line field
}

// The General pane over a store whose requests wait until the test serves them.
struct GeneralWindow : zorv_testing::ProfilesGround {
  frame::Entity<GeneralPane> pane;
  std::optional<frame::headless::TestWindow> w;

  explicit GeneralWindow(std::string settings_text = "") {
    std::error_code ec;
    fs::create_directories(dirs.dirs.config, ec);
    // Written before the store opens, so that the pane starts with these values and needs no
    // serve() first.
    std::ofstream(dirs.dirs.settings_path()) << settings_text;
    open_store();
    w.emplace(kit.t.open_window({1000, 900}, [this](frame::Window& win, frame::App& a) {
      pane = a.new_entity<GeneralPane>([&](GeneralPane::Cx& cx) { return GeneralPane(profiles, win, cx); });
      return pane;
    }));
    w->draw();
  }
  GeneralPane& get() { return pane.update(app(), [](GeneralPane& g, GeneralPane::Cx&) -> GeneralPane& { return g; }); }
  std::string text(size_t i) { return get().fields()[i].field().read(app()).text(); }
  void focus(size_t i) {
    get().fields()[i].field().read(app()).focus_handle().focus(w->window());
    w->draw();
  }
  // Focuses the field before replacing its text, so that a later blur commits it. The text is set
  // directly rather than typed, which replaces what was there instead of adding to it.
  void type_into(size_t i, std::string_view text) {
    focus(i);
    get().fields()[i].set_text(text, app());
    w->draw();
  }
  // Serves what the pane sent; the model then takes what the store published.
  size_t serve() {
    // The order matters: the waiting requests run first, then the model takes the resulting
    // snapshot, and the queued work and the draw bring the pane up to date before a test reads it.
    size_t n = manual->run_pending();
    profiles.update(app(), [&](Profiles& p, Profiles::Cx& cx) { p.apply_snapshot(store->snapshot(), cx); });
    kit.t.run_until_parked();
    w->draw();
    return n;
  }
  std::string settings_file() { return read_file(dirs.dirs.settings_path()); }
};

// The comments and the second key let a test see that a save changes one key and leaves the rest
// of the file as it was.
constexpr std::string_view kCommented =
    "# my settings\n"
    "[open_in]\n"
    "editor = \"zed\" # the quick one\n"
    "terminal = \"kitty\"\n";

// Traces the whole way of a commit. In "emptied", "   " trims to nothing and differs from "kitty",
// so one save goes out and the terminal line disappears. The new snapshot then has no terminal,
// which equals the blank text, so show_stored() leaves the three spaces in the field.
TEST(GeneralPane, CommitsSendOnlyRealChanges) {
  struct Case {
    const char* name;
    size_t field;
    std::string typed;
    bool sent;
    std::string file;
  } cases[] = {
      {"equal", 0, "zed", false, std::string(kCommented)},
      {"equal with spaces", 0, "  zed ", false, std::string(kCommented)},
      {"changed", 0, "myedit --line {path}", true,
       "# my settings\n[open_in]\neditor = \"myedit --line {path}\" # the quick one\nterminal = \"kitty\"\n"},
      {"emptied", 1, "   ", true, "# my settings\n[open_in]\neditor = \"zed\" # the quick one\n"},
      {"new key", 2, "kdiff3", true, std::string(kCommented) + "merge_tool = \"kdiff3\"\n"},
  };
  for (const Case& c : cases) {
    GeneralWindow g{std::string(kCommented)};
    EXPECT_EQ(g.text(0), "zed") << c.name;
    EXPECT_EQ(g.text(1), "kitty") << c.name;
    g.type_into(c.field, c.typed);
    EXPECT_EQ(g.store->settings_saves_sent(), 0u) << c.name;  // typing writes nothing
    g.w->window().blur();
    g.w->draw();
    EXPECT_EQ(g.store->settings_saves_sent(), c.sent ? 1u : 0u) << c.name;
    g.serve();
    EXPECT_EQ(g.settings_file(), c.file) << c.name;
    EXPECT_EQ(g.text(c.field), c.typed) << c.name;  // the field keeps what was typed
  }
}

TEST(GeneralPane, EnterCommitsTheEditedFieldAndKeepsTheFocus) {
  GeneralWindow g;
  g.w->keystrokes("enter");
  EXPECT_EQ(g.store->settings_saves_sent(), 0u);  // nothing edited
  g.focus(1);
  g.w->input_text("ghostty");
  g.w->keystrokes("enter");
  EXPECT_EQ(g.store->settings_saves_sent(), 1u);
  EXPECT_TRUE(g.get().fields()[1].is_editing(g.w->window(), g.app()));
  g.serve();
  // Compares only the end, so whatever the store may write ahead of the table does not matter.
  EXPECT_TRUE(g.settings_file().ends_with("\n[open_in]\nterminal = \"ghostty\"\n")) << g.settings_file();
  // This blur commits again. It sends nothing because serve() has already published "ghostty";
  // that is why serve() has to come before it.
  g.w->window().blur();
  g.w->draw();
  EXPECT_EQ(g.store->settings_saves_sent(), 1u);  // now equal to the stored value
}

TEST(GeneralPane, AnInstalledAppPickedReplacesTheTextAndIsSaved) {
  GeneralWindow g{std::string(kCommented)};
  // No field has the focus here, so the save comes from choose_app() itself and not from a blur.
  g.pane.update(g.app(), [&](GeneralPane& p, GeneralPane::Cx& cx) { p.choose_app(0, "code", g.w->window(), cx); });
  EXPECT_EQ(g.text(0), "code");
  g.serve();
  EXPECT_EQ(g.settings_file(), "# my settings\n[open_in]\neditor = \"code\" # the quick one\nterminal = \"kitty\"\n");
}

TEST(GeneralPane, NewSnapshotsReachOnlyTheFieldsNotBeingEdited) {
  GeneralWindow g{std::string(kCommented)};
  g.type_into(1, "typing");
  // Changes the file outside the store. The save below asks for the value the file already has; it
  // gives serve() a request to run, after which the snapshot holds the outside edits too.
  std::ofstream(g.dirs.dirs.settings_path()) << "[open_in]\neditor = \"helix\"\nterminal = \"foot\"\nmerge_tool = \"meld\"\n";
  g.store->save_settings(zorv_store::store::OpenInChange{zorv_store::store::OpenInChange::Key::MergeTool, "meld"});
  g.serve();
  EXPECT_EQ(g.text(0), "helix");
  // The stored terminal is now "foot", but type_into() left the focus in this field.
  EXPECT_EQ(g.text(1), "typing");
  EXPECT_EQ(g.text(2), "meld");
}

TEST(GeneralPane, ProblemLinesLeaveOutThoseOfListedProfiles) {
  auto profile = [](std::string id) {
    auto p = zorv_store::store::Profile::personal();
    p.id = std::move(id);
    return std::make_shared<const zorv_store::store::Profile>(std::move(p));
  };
  Snapshot s;
  s.profiles = {profile("work")};
  // With only "work" listed, the first and fourth problems are left out. "old" is not listed, the
  // third names no profile, and the last names "work" but comes from the settings file, so these
  // three remain in their order.
  s.problems = {
      StoreProblem{"/c/profiles/work.toml", "bad accent", "work", ProblemSource::ProfileFiles},
      StoreProblem{"/c/profiles/old.toml", "bad name", "old", ProblemSource::ProfileFiles},
      StoreProblem{"/c/profiles/x.toml", "unreadable", std::nullopt, ProblemSource::ProfileFiles},
      StoreProblem{"/r/repo", "no config", "work", ProblemSource::RepoIdentity},
      StoreProblem{"/c/settings.toml", "could not write", "work", ProblemSource::SettingsFile},
  };
  EXPECT_EQ(general::problem_lines(&s), (std::vector<std::string>{"/c/profiles/old.toml: bad name",
                                                                  "/c/profiles/x.toml: unreadable",
                                                                  "/c/settings.toml: could not write"}));
  EXPECT_TRUE(general::problem_lines(nullptr).empty());
}

}  // namespace
}  // namespace zorv_app::settings
