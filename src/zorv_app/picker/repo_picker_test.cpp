/*
 * Drives the picker in a headless window over a model holding two profiles, and checks what its
 * rows, selection, events and the model say after each step. Fixture wires model, picker and
 * window together; act and type change the picker or its filter, let pending work settle and draw.
 * Jobs for the workers queue in the fixture's pool and run only when a step empties it, so a test
 * decides when probe results arrive. The last test replays a chain of changes and compares the
 * picker's rows with rows built afresh from the model.
 */
#include "zorv_app/picker/repo_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "frame/headless/headless.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/open_in/known_apps.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::repo_picker {
namespace {

using T = PickerTarget;
using zorv_store::profile::Profile;

// Home lists its repositories out of alphabetical order, so a test can tell the picker's sorted
// rows from the profile's own order: row 1 is beta, while the profile's second entry is alpha.
std::shared_ptr<const profiles::Snapshot> two_profiles() {
  auto snapshot = std::make_shared<profiles::Snapshot>();
  Profile home;
  home.id = "home";
  home.name = "Home";
  home.repos = {"/r/gamma", "/r/alpha", "/r/beta"};
  Profile work;
  work.id = "work";
  work.name = "Work";
  work.repos = {"/w/one"};
  snapshot->profiles = {std::make_shared<Profile>(home), std::make_shared<Profile>(work)};
  snapshot->ui.active_profile = "home";
  return snapshot;
}

// Lambdas handed to the picker, its subscription and the window capture the fixture's address, so
// it must stay where it was built. Members are destroyed in reverse order: subscription, window
// and entities go before the kit whose app they live in.
struct Fixture {
  zorv_ui::testing::KitApp kit;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  std::optional<frame::Entity<profiles::Profiles>> profiles;
  std::optional<frame::Entity<RepoPicker>> picker;
  std::optional<frame::headless::TestWindow> window;
  std::vector<RepoPickerEvent> events;
  frame::Subscription subscription;

  Fixture() {
    frame::App& app = kit.app();
    // Applying a snapshot reloads the keymap, so it is installed before the model gets one. Its
    // workers come from a separate channel whose receiver ends with this statement; the fixture's
    // pool holds none of its jobs.
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
    // Without a store the model gets its snapshot only from the call below, and the changes it
    // sends to the store are dropped.
    profiles = profiles::Profiles::create(std::nullopt, pool.first, std::nullopt, app);
    profiles->update(app, [](profiles::Profiles& p, profiles::Profiles::Cx& cx) { p.apply_snapshot(two_profiles(), cx); });
    picker = app.new_entity<RepoPicker>([this](RepoPicker::Cx& cx) { return RepoPicker(*profiles, cx); });
    subscription = app.subscribe<RepoPickerEvent>(
        *picker, [this](const auto&, const RepoPickerEvent& e, frame::App&) { events.push_back(e); });
    window.emplace(kit.t.open_view({900, 700}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().child(*picker);
    }));
  }
  frame::App& app() { return kit.app(); }
  const RepoPicker& get() { return picker->read(app()); }
  template <class F>
  void act(F fn) {
    frame::Window& w = window->window();
    picker->update(app(), [&](RepoPicker& p, RepoPicker::Cx& cx) { fn(p, w, cx); });
    // Tasks and notifications that the call caused finish before the draw, so the checks see
    // settled state and the picker's render has run on it as well.
    kit.t.run_until_parked();
    window->draw();
  }
  // The text is set on the field itself rather than through the picker, so the rows change only if
  // the picker follows its filter.
  void type(std::string text) {
    get().filter().update(app(), [&](auto& f, auto& fcx) { f.set_text(text, fcx); });
    kit.t.run_until_parked();
    window->draw();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& r : get().rows()) out.push_back(r.name);
    return out;
  }
};

TEST(RepoPicker, OpensFiltersMovesAndWraps) {
  Fixture f;
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); });
  ASSERT_TRUE(f.get().is_open());
  EXPECT_EQ(f.names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(f.get().selection(), T::repo(0));
  f.act([](RepoPicker& p, frame::Window&, RepoPicker::Cx& cx) { p.move_selection(false, cx); });
  // The switcher stands just before the first row. One more step back wraps round to the last
  // target, the clone item.
  EXPECT_EQ(f.get().selection(), T::switcher());
  f.act([](RepoPicker& p, frame::Window&, RepoPicker::Cx& cx) { p.move_selection(false, cx); });
  EXPECT_EQ(f.get().selection(), T::clone());

  f.type("ga");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"gamma"}));
  EXPECT_EQ(f.get().selection(), T::repo(0));
  f.type("zzz");
  EXPECT_TRUE(f.names().empty());
  // With no row left to highlight, the default falls on the add item; clearing the filter brings
  // it back to the first row.
  EXPECT_EQ(f.get().selection(), T::add());
  f.type("");
  EXPECT_EQ(f.names().size(), 3u);
  EXPECT_EQ(f.get().selection(), T::repo(0));
}

TEST(RepoPicker, SwitchesProfilesFromItsListAndEscapeClosesTheListFirst) {
  Fixture f;
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); });
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::switcher(), w, cx); });
  EXPECT_TRUE(f.get().profile_list_open());
  // Nine targets: two are profiles and three are home's repositories, beside the single ones such
  // as the switcher, add and clone.
  EXPECT_EQ(f.get().targets(f.app()).size(), 1u + 2 + 1 + 3 + 2);
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.escape(w, cx); });
  EXPECT_FALSE(f.get().profile_list_open());
  EXPECT_TRUE(f.get().is_open());
  EXPECT_EQ(f.get().selection(), T::switcher());

  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::switcher(), w, cx); });
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::profile(1), w, cx); });
  EXPECT_TRUE(f.get().is_open());
  EXPECT_EQ(f.profiles->read(f.app()).active_profile(), std::optional<std::string>("work"));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"one"}));
  // After a switch, closing hands the keyboard to the window instead of the old element.
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.escape(w, cx); });
  EXPECT_FALSE(f.get().is_open());
  // A single event for the whole test: neither closing the profile list nor switching profiles
  // counts as dismissing the picker.
  EXPECT_EQ(f.events, (std::vector<RepoPickerEvent>{RepoPickerEvent::Dismissed}));
}

TEST(RepoPicker, OpensARowOrHandsAddAndCloneToTheWindow) {
  Fixture f;
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); });
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open_row(8, w, cx); });  // no ninth row
  EXPECT_TRUE(f.get().is_open());
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open_row(1, w, cx); });
  EXPECT_FALSE(f.get().is_open());
  // An index counts the sorted rows, so row 1 is beta.
  EXPECT_EQ(f.profiles->read(f.app()).current_repo(), std::optional<std::filesystem::path>("/r/beta"));

  // The current repository is marked; the default highlight passes it over.
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); });
  EXPECT_TRUE(f.get().rows()[1].current);
  EXPECT_EQ(f.get().selection(), T::repo(0));
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::add(), w, cx); });
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); });
  f.act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::clone(), w, cx); });
  EXPECT_FALSE(f.get().is_open());
  // Other events may lie between these, so the list is not compared whole: add was asked for once,
  // and clone came last.
  EXPECT_EQ(std::count(f.events.begin(), f.events.end(), RepoPickerEvent::AddRequested), 1);
  EXPECT_EQ(f.events.back(), RepoPickerEvent::CloneRequested);
}

// The picker keeps its sorted rows between keystrokes; after every change of a source, and
// every keystroke after it, its rows are those built directly from the model as it is.
TEST(RepoPicker, RowsKeptBetweenKeystrokesMatchTheDirectArrangement) {
  Fixture f;
  using Step = std::function<void(Fixture&)>;
  auto act = [](auto fn) -> Step {
    return [fn](Fixture& x) { x.act(fn); };
  };
  // Changes the model behind the picker's back, without calling the picker or drawing, so its rows
  // follow only if it observes the model.
  auto on_model = [](auto fn) -> Step {
    return [fn](Fixture& x) {
      x.profiles->update(x.app(), [&](profiles::Profiles& p, profiles::Profiles::Cx& cx) { fn(p, cx); });
      x.kit.t.run_until_parked();
    };
  };
  auto typed = [](std::string text) -> Step { return [text](Fixture& x) { x.type(text); }; };
  auto with_alphabet = [] {
    // The copied snapshot still shares its profiles, so home is copied, changed and put back under
    // a new pointer instead of being edited in place.
    auto snapshot = std::make_shared<profiles::Snapshot>(*two_profiles());
    Profile home = *snapshot->profiles[0];
    home.repos.push_back("/r/alphabet");
    snapshot->profiles[0] = std::make_shared<Profile>(home);
    return std::shared_ptr<const profiles::Snapshot>(snapshot);
  };
  // The cases run in order on one fixture and each builds on the state before it, so moving one
  // changes what the later ones test. For example, alpine is current but in no profile, so the
  // probe jobs skip it and it stays current when the missing folders are reported.
  struct Case {
    const char* what;
    Step step;
  } cases[] = {
      {"opened", act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.open({}, w, cx); })},
      {"a typed", typed("a")},
      {"a repository added while filtered",
       on_model([&](profiles::Profiles& p, profiles::Profiles::Cx& cx) { p.apply_snapshot(with_alphabet(), cx); })},
      {"al typed", typed("al")},
      {"a current repository outside the profile",
       on_model([](profiles::Profiles& p, profiles::Profiles::Cx& cx) { p.set_current_repo("/elsewhere/alpine", cx); })},
      {"alp typed", typed("alp")},
      {"probes arrived (every folder is missing)", [](Fixture& x) {
         x.pool.second.run_until_idle();
         x.kit.t.run_until_parked();
       }},
      {"emptied", typed("")},
      {"another profile chosen",
       act([](RepoPicker& p, frame::Window& w, RepoPicker::Cx& cx) { p.activate(T::profile(1), w, cx); })},
      {"o typed", typed("o")},
      {"switched back by the model",
       on_model([](profiles::Profiles& p, profiles::Profiles::Cx& cx) { p.switch_profile("home", cx); })},
      {"a typed again", typed("a")},
  };
  for (const auto& c : cases) {
    c.step(f);
    const profiles::Profiles& model = f.profiles->read(f.app());
    // The expected rows come from the model's present state and the filter's present text, with
    // nothing kept from an earlier step.
    RowContext context;
    context.current = model.current_repo();
    context.probe = [&model](const std::filesystem::path& p) { return model.probe_of(p); };
    context.home = open_in::home_folder();
    auto active = model.active();
    std::string query = f.get().filter().read(f.app()).text();
    ASSERT_TRUE(f.get().is_open()) << c.what;
    EXPECT_EQ(f.get().rows().to_vector(), arrange_rows(active->repos, context, query)) << c.what;
  }
  // The steps reached what they meant to: the added row, the extra current row, the probes.
  f.type("");
  // Alpine has no row any more: switching to the other profile and back replaced the current
  // repository.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"alpha", "alphabet", "beta", "gamma"}));
  // The probe result outlives both profile switches, because the model keeps its probes by path
  // and not by profile.
  EXPECT_EQ(f.get().rows()[0].detail, std::optional<std::string>("Folder not found"));
}

}  // namespace
}  // namespace zorv_app::repo_picker
