/*
 * Drives the top bar in a headless window over a real git repository and checks what the search
 * panel offers, how keys walk the matches, and how the bar moves when the sidebar hides. Bar
 * builds the chain of repository, selection, search and top bar, then waits for the history to
 * load, so a test starts with its commits already known. The tests type, click and press keys
 * through its helpers, which let pending work settle and draw again before the next bounds lookup.
 */
#include "zorv_app/top_bar/top_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "frame/div.h"
#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::top_bar {
namespace {

using zorv_ui::text_field::TextField;

// Members are destroyed in reverse order of declaration, so the window and the entities go before
// the workers and before the app that kit holds. Keep kit first and window last when adding
// members.
struct Bar {
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo git;
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<search::CommitSearch> search;
  frame::Entity<TopBar> bar;
  std::optional<frame::headless::TestWindow> window;

  // `more` adds commits after the two every bar's repository has.
  explicit Bar(const std::function<void(zorv_testing::GitRepo&)>& more = {}) {
    git.commit_file("a.txt", "1\n", "fix the parser");
    git.commit_file("a.txt", "2\n", "add a test");
    if (more) more(git);
    // The keymap comes from a default KeymapFile, not from one on the machine, and is in place
    // before the window opens. The key tests below rely on its bindings for enter, shift-enter and
    // escape.
    app().set_global(commands::Keymap::build(commands::KeymapFile()));
    commands::bind_all(app());
    repo = repo::OpenRepo::create(app(), repo::OpenRepo::open(workers, git.path(), {}));
    selection = app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
    search = app().new_entity<search::CommitSearch>(
        [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(repo, selection, cx); });
    bar = app().new_entity<TopBar>([&](TopBar::Cx& cx) { return TopBar(repo, search, cx); });
    // The callback holds its own copy of the bar's handle under the same name, so it doesn't
    // depend on the constructor's scope.
    window.emplace(kit.t.open_view({900, 300}, [bar = bar](frame::Window&, frame::App&) {
      return frame::div().size_full().flex().flex_col().child(bar);
    }));
    // An ASSERT can't stand in a constructor, because it expands to a return statement. A timeout
    // here is recorded as a failure, but the test body still runs.
    EXPECT_TRUE(kit.t.run_until([&] { return repo.read(app()).history_loaded(); }, std::chrono::seconds(20)));
  }
  frame::App& app() { return kit.app(); }
  std::string text() { return bar.read(app()).field().read(app()).text(); }
  void focus() {
    bar.update(app(), [&](TopBar& b, TopBar::Cx& cx) { b.focus_search(window->window(), cx); });
    draw();
  }
  // Replaces the whole text instead of adding to it: after "fix path:", type("other") leaves just
  // "other".
  void type(std::string_view text) {
    bar.read(app()).field().update(app(), [&](TextField& f, TextField::Cx& cx) { f.set_text(text, cx); });
    draw();
  }
  // Tasks and updates run until nothing is pending before the frame is drawn, so bounds_of and
  // shows answer for the state after the last change.
  void draw() {
    kit.t.run_until_parked();
    window->draw();
  }
  bool shows(const frame::ElementId& id) { return window->bounds_of(id).has_value(); }
  // The ASSERT leaves this helper, not the calling test. A missing element is reported with its
  // id, and the test goes on to its next line.
  void click(const frame::ElementId& id) {
    auto b = window->bounds_of(id);
    ASSERT_TRUE(b.has_value()) << id.text();
    window->click(b->center());
    draw();
  }
  // Empty when there is no match status to label, which is how the tests tell that no search is
  // on.
  std::optional<std::string> counter() {
    return search::match_count_label(search.read(app()).match_status(app()));
  }
};

TEST(TopBar, ThePanelOffersChipsDatesAndAuthorsWhileTheFieldHasTheKeyboard) {
  Bar b;
  b.draw();
  EXPECT_FALSE(b.shows("search-panel"));
  b.focus();
  ASSERT_TRUE(b.shows("search-panel"));
  for (uint64_t i = 0; i < 4; ++i) EXPECT_TRUE(b.shows(frame::ElementId("chip", i))) << i;

  // Path appends its term to the trimmed text, and the search starts at once.
  b.type("fix   ");
  b.click(frame::ElementId("chip", 1));
  EXPECT_EQ(b.text(), "fix path:");
  EXPECT_TRUE(b.counter().has_value());
  // Clicking a chip must not take the keyboard from the field, or the panel would close under the
  // pointer.
  EXPECT_TRUE(b.bar.read(b.app()).search_has_focus(b.window->window(), b.app()));

  // Date shows the date chips until the text changes.
  b.click(frame::ElementId("chip", 2));
  EXPECT_TRUE(b.bar.read(b.app()).date_menu_open());
  EXPECT_EQ(b.text(), "fix path:");
  b.click(frame::ElementId("date", 3));
  // The expected year comes from the same helper the chips use, so the test holds in any year. The
  // date is added after "path:" with a space, as a term of its own.
  EXPECT_EQ(b.text(), "fix path: after:" + std::to_string(search::chips::current_year()) + "-01-01");
  EXPECT_FALSE(b.bar.read(b.app()).date_menu_open());
  // Opens the date menu a second time, since picking a date has just closed it, to show that a
  // change of text closes it too.
  b.click(frame::ElementId("chip", 2));
  b.type("other");
  EXPECT_FALSE(b.bar.read(b.app()).date_menu_open());

  // An author term being typed lists the authors seen, starting matches first.
  zorv_git::history::RowDetails seen;
  // For the typed "al", Alice begins with it, Sal merely contains it and Bob has neither. That
  // gives two rows, Alice at 0 and Sal at 1, and nothing at 2.
  for (const char* name : {"Alice", "Sal", "Bob"}) {
    seen.entries.push_back(zorv_git::history::RowDetail{"s", "", name, 0});
  }
  b.type("fix author:");
  // No authors have been noted yet, so the author term alone brings up no row.
  EXPECT_FALSE(b.shows(frame::ElementId("author", 0)));
  b.search.update(b.app(), [&](search::CommitSearch& s, auto&) { s.note_authors(seen, 0, 3); });
  b.type("fix author:al");
  EXPECT_TRUE(b.shows(frame::ElementId("author", 1)));
  EXPECT_FALSE(b.shows(frame::ElementId("author", 2)));
  // The pick replaces the half-typed "al" with the full name and ends with a space, ready for
  // another term.
  b.click(frame::ElementId("author", 1));
  EXPECT_EQ(b.text(), "fix author:Sal ");

  // Without the profiles Mine has no name to use: it is drawn disabled and changes nothing.
  b.type("");
  b.click(frame::ElementId("chip", 3));
  EXPECT_EQ(b.text(), "");
}

// Mine searches for the identity name of the profile the repository belongs to, quoted when it
// holds a space; without such a name it is drawn disabled and changes nothing.
TEST(TopBar, MineSearchesForTheNameOfTheProfileTheRepositoryBelongsTo) {
  // A third commit under another author's name, so that the search by author at the end has
  // exactly one commit to find.
  Bar b([](zorv_testing::GitRepo& git) {
    git.write("b.txt", "3\n");
    git.git({"add", "-A"});
    git.git({"commit", "-q", "--author=Grace Hopper <grace@example.com>", "-m", "tidy up"});
  });
  auto profiles = profiles::Profiles::create(std::nullopt, b.workers, std::nullopt, b.app());
  b.bar.update(b.app(), [&](TopBar& t, TopBar::Cx& cx) { t.set_profiles(profiles, cx); });
  struct Case {
    const char* what;
    std::optional<std::string> name;
    bool listed;  // the repository is recorded as the profile's
    std::string text;
  } cases[] = {
      {"no profile owns the repository", "Grace Hopper", false, ""},
      {"the owner has no name", std::nullopt, true, ""},
      {"the owner's name is empty", "", true, ""},
      {"a name with a space", "Grace Hopper", true, "author:\"Grace Hopper\""},
      {"a name without one", "Grace", true, "author:Grace"},
  };
  // The cases share one bar, and each applies a fresh snapshot over the last. The order matters to
  // the end of the test: the final case leaves "author:Grace" in the field for the search that is
  // checked after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zorv_store::store::Profile owner = zorv_store::store::Profile::personal();
    owner.id = "work";
    owner.identity.name = c.name;
    owner.repos = {b.git.path()};
    auto snapshot = std::make_shared<zorv_store::store::Snapshot>();
    snapshot->profiles = {std::make_shared<const zorv_store::store::Profile>(std::move(owner))};
    // owner.repos names the repository in every case, so the first case shows that this map, not
    // that list, decides which profile the repository belongs to.
    if (c.listed) snapshot->repo_profiles[b.git.path()] = "work";
    profiles.update(b.app(),
                    [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.apply_snapshot(snapshot, pcx); });
    // Clears the term left by the case before. Without this, a disabled chip that changes nothing
    // would leave old text and the comparison with "" would fail.
    b.type("");
    b.focus();
    b.click(frame::ElementId("chip", 3));
    EXPECT_EQ(b.text(), c.text);
  }
  // The term starts the search: one commit of hers.
  EXPECT_TRUE(b.kit.t.run_until([&] { return b.counter() == "1 match"; }, std::chrono::seconds(20))) << *b.counter();
}

TEST(TopBar, KeysStepThroughTheMatchesAndEscapeEndsTheSearch) {
  Bar b;
  b.focus();
  b.type("a");  // both commits hold an "a"
  ASSERT_TRUE(b.kit.t.run_until([&] { return b.counter() == "2 matches"; }, std::chrono::seconds(20)));
  // Nothing is selected among the matches yet, so the first enter lands on match 1 instead of
  // stepping past it.
  b.window->keystrokes("enter");
  b.draw();
  EXPECT_EQ(b.counter(), "1 of 2");
  b.window->keystrokes("enter");
  b.draw();
  EXPECT_EQ(b.counter(), "2 of 2");
  b.window->keystrokes("shift-enter");
  b.draw();
  EXPECT_EQ(b.counter(), "1 of 2");

  // Escape empties the field and goes on to the window.
  bool reached = false;
  // The first window is closed before the same bar is shown in a second one. The new root listens
  // for Dismiss, which shows whether escape travels on past the field.
  b.window.reset();
  auto w = b.kit.t.open_view({900, 300}, [&, bar = b.bar](frame::Window&, frame::App&) {
    return frame::div()
        .size_full()
        .flex()
        .flex_col()
        .on_action<commands::commit_search::Dismiss>([&](const auto&, frame::Window&, frame::App&) { reached = true; })
        .child(bar);
  });
  b.window.emplace(std::move(w));
  // Focus belongs to a window, so the new one needs it set again. The field still holds "a" from
  // before, which gives escape something to clear.
  b.focus();
  b.window->keystrokes("escape");
  b.draw();
  EXPECT_EQ(b.text(), "");
  EXPECT_FALSE(b.counter().has_value());
  EXPECT_TRUE(reached);
}

TEST(TopBar, TheSidebarGapFollowsTheSidebar) {
  Bar b;
  b.draw();
  const float without = b.window->bounds_of("commit-search")->origin.x;
  // Counted right around each change: the repository's own news redraws the bar too.
  int redraws = 0;
  auto counting = b.app().observe(b.bar, [&](const auto&, frame::App&) { ++redraws; });
  b.bar.update(b.app(), [](TopBar& t, TopBar::Cx& cx) { t.set_sidebar_hidden(true, cx); });
  EXPECT_EQ(redraws, 1);
  // Setting the value it already has must not notify, so the count stays at 1.
  b.bar.update(b.app(), [](TopBar& t, TopBar::Cx& cx) { t.set_sidebar_hidden(true, cx); });
  EXPECT_EQ(redraws, 1);
  b.draw();
  // Hiding the sidebar moves the search box 68 pixels to the right of where it was. The draw
  // before this is needed because bounds come from the last frame drawn.
  EXPECT_EQ(b.window->bounds_of("commit-search")->origin.x, without + 60 + 8);
}

}  // namespace
}  // namespace zorv_app::top_bar
