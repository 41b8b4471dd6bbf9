// The screen ZORV_SHOW names, opened by the main window right after start-up, and the waits of
// the values that need a loaded repository.

#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/table.h"
#include "zorv_app/diff/pane_model.h"
#include "zorv_app/shell/shell.h"
#include "zorv_app/start/start_screen.h"
#include "zorv_base/log.h"

namespace zorv_app::shell {

namespace {

// Turns the value of ZORV_SHOW into one screen or action on a freshly opened window.
// show_start_screen parses the value and either acts at once or hands a closure to one of the
// waiting methods, which observe the loading data and act when it is ready. The waits share
// start_screen_watch_: starting one clears the list, so a newer wait replaces an older one, and an
// empty list means the wait is over. Each wait also queues a deferred first check, because data
// that is already loaded may send no further notification.
constexpr std::string_view kStartTarget = "zorv_app::shell";

using start::StartScreen;
using K = StartScreen::Kind;

// Leaves a selection that already shows the working changes untouched, so set is not called again
// for the same value.
void select_working_changes(const frame::Entity<graph::Selection>& selection, frame::App& app) {
  selection.update(app, [](graph::Selection& s, frame::Context<graph::Selection>& scx) {
    if (!std::holds_alternative<graph::WorkingChanges>(s.value())) s.set(graph::WorkingChanges{}, scx);
  });
}

}  // namespace

// Runs act at most once, with a window, after the shown repository's history has loaded. If no
// repository is shown, act is dropped without a message. The observer callback receives no window,
// so the window is looked up again through window_id_ when act finally runs.
void Shell::when_history_loaded(std::function<void(Shell&, frame::Window&, Cx&)> act, Cx& cx) {
  const RepoViews* views = shown();
  if (!views) return;
  auto check = [act](Shell& self, Cx& c) {
    // The views are fetched again on each check instead of being captured, since the shown
    // repository may have changed or gone while waiting.
    const RepoViews* v = self.shown();
    if (!v || !v->repo.read(c.app()).history_loaded()) return;
    // Clearing the watch drops this closure: what runs next is a copy.
    auto run = act;
    self.start_screen_watch_.clear();
    ZORV_DEBUG(kStartTarget, "the start-up screen's history is loaded", zorv_base::log::display("window", self.window_id_));
    // Act runs from a deferred call, not inside the observer's own callback, and the weak handle
    // means the queued call does not own the shell.
    c.app().defer([weak = c.weak_entity(), run](frame::App& app) {
      (void)weak.update(app, [&](Shell& s, Cx& sc) {
        app.update_window(s.window_id_, [&](frame::Window& w, frame::App&) { run(s, w, sc); });
      });
    });
  };
  start_screen_watch_.clear();
  start_screen_watch_.push_back(
      cx.observe(views->repo, [check](Shell& self, const frame::Entity<OpenRepo>&, Cx& c) { check(self, c); }));
  // The history may be loaded already.
  cx.defer([weak = cx.weak_entity(), check](frame::App& app) {
    (void)weak.update(app, [&](Shell& self, Cx& c) {
      // An empty list means the observer got there first and has already queued act; checking
      // again here would run it twice.
      if (!self.start_screen_watch_.empty()) check(self, c);
    });
  });
}

void Shell::show_start_screen(std::string_view value, frame::Window& window, Cx& cx) {
  StartScreen screen = start::parse_start_screen(value);
  const RepoViews* views = shown();
  // Run is let through without a repository so that an unknown command id still gets its warning;
  // its own case tests views afterwards. Cases below that use views without a test depend on
  // needs_repository being true for their kind.
  if (start::needs_repository(screen.kind) && !views && screen.kind != K::Run) return;
  switch (screen.kind) {
    case K::Nothing:
      ZORV_WARN(kStartTarget, "ZORV_SHOW names nothing to show", zorv_base::log::display("what", screen.text));
      return;
    case K::CompareWithout:
      ZORV_WARN(kStartTarget, "ZORV_SHOW=compare needs two branches", zorv_base::log::display("what", screen.text));
      return;
    case K::Picker:
      open_picker(window, cx);
      return;
    case K::Profiles: {
      auto show = [](Shell& self, frame::Window& w, Cx& c) {
        self.open_picker(w, c);
        self.picker_.update(c.app(), [](repo_picker::RepoPicker& p, repo_picker::RepoPicker::Cx& pcx) {
          p.show_profile_list(pcx);
        });
      };
      // With no repository there is no history to wait for, so the picker and its profile list
      // open directly.
      if (!views) {
        show(*this, window, cx);
        return;
      }
      when_history_loaded(
          [show](Shell& self, frame::Window& w, Cx& c) {
            if (const RepoViews* v = self.shown()) select_working_changes(v->selection, c.app());
            show(self, w, c);
          },
          cx);
      return;
    }
    case K::OnboardingProfile:
    case K::OnboardingRepos:
      if (onboarding_) {
        auto step = screen.kind == K::OnboardingProfile ? onboarding::OnboardingStep::Profile
                                                        : onboarding::OnboardingStep::Repositories;
        onboarding_->update(cx.app(), [&](onboarding::Onboarding& o, onboarding::Onboarding::Cx& ocx) {
          o.go_to_step(step, window, ocx);
        });
      }
      return;
    case K::OnboardingAddRepo:
      if (onboarding_) {
        onboarding_->update(cx.app(), [&](onboarding::Onboarding& o, onboarding::Onboarding::Cx& ocx) {
          o.go_to_step(onboarding::OnboardingStep::Repositories, window, ocx);
        });
        std::filesystem::path path = screen.text;
        // The text of the value is taken as the path of a single repository, and it is added only
        // after the repositories step has been opened.
        profiles_.update(cx.app(), [&](Profiles& p, Profiles::Cx& pcx) { p.add_repos({path}, pcx); });
      }
      return;
    case K::Settings: {
      open_settings(settings::pane_from_name(screen.text), window, cx);
      return;
    }
    case K::NoSidebar:
      toggle_sidebar(window, cx);
      return;
    case K::NoInspector:
      toggle_inspector(cx);
      return;
    case K::NoPanes:
      toggle_sidebar(window, cx);
      toggle_inspector(cx);
      return;
    case K::CommandLog:
      // The call is a toggle, so the test keeps a log that is already open from being closed.
      if (!command_log_open_) toggle_command_log(cx);
      return;
    case K::Palette:
      when_history_loaded([](Shell& self, frame::Window& w, Cx& c) { self.toggle_palette(w, c); }, cx);
      return;
    case K::Wip:
    case K::Conflict:
      when_history_loaded(
          [conflict = screen.kind == K::Conflict](Shell& self, frame::Window&, Cx& c) {
            const RepoViews* v = self.shown();
            if (!v) return;
            select_working_changes(v->selection, c.app());
            if (conflict) v->conflicts.update(c.app(), [](conflicts::ConflictActions& a, auto& acx) { a.open_first_conflict(acx); });
          },
          cx);
      return;
    case K::Diff:
    case K::Split:
    case K::Blame:
    case K::History:
    case K::Select:
      show_diff_screen(screen.kind, cx);
      return;
    case K::Menu:
    case K::RefMenu:
      show_menu_screen(screen.kind == K::RefMenu, cx);
      return;
    case K::Notice:
    case K::LongNotice: {
      // Notice gives exactly "Fetching origin… 42%", while LongNotice puts long_notice_prefix() in
      // front of the same text.
      std::string running = (screen.kind == K::LongNotice ? start::long_notice_prefix() : std::string()) + "Fetching origin… 42%";
      views->top_bar.read(cx.app()).notice().update(cx.app(), [&](auto& n, auto& ncx) {
        n.succeed(frame::SharedString("Fetched origin"), ncx);
        n.start(frame::SharedString(running), ncx);
      });
      return;
    }
    case K::CommitFailed:
    case K::CommitOutput: {
      bool output = screen.kind == K::CommitOutput;
      // Unlike Wip, this does not wait for the history: the selection and the sample commit are
      // both set during this call.
      select_working_changes(views->selection, cx.app());
      views->staging.commit_box.update(cx.app(), [&](commit_box::CommitBox& b, commit_box::CommitBox::Cx& bcx) {
        b.show_sample_commit(output, window, bcx);
      });
      return;
    }
    case K::Run: {
      const commands::Command* command = commands::command_by_id(screen.text);
      if (!command) {
        ZORV_WARN(kStartTarget, "ZORV_SHOW=run names no command", zorv_base::log::display("id", screen.text));
        return;
      }
      if (!views) return;
      run_start_command(command->make_action, cx);
      return;
    }
    case K::Compare: {
      // The name serves both as the named target and as the side's second field. Both sides are
      // built now and moved into the closure, which outlives screen.
      auto side = [](const std::string& name) {
        return explore::CompareSide{explore::CompareTarget{explore::CompareTarget::Named{name}}, name};
      };
      when_history_loaded(
          [a = side(screen.text), b = side(screen.second)](Shell& self, frame::Window&, Cx& c) {
            if (const RepoViews* v = self.shown())
              v->explore.update(c.app(), [&](explore::Explore& e, explore::Explore::Cx& ecx) { e.open_compare(a, b, ecx); });
          },
          cx);
      return;
    }
  }
}

// Waits in two stages: first for the history, then, if the window is not active yet, for its
// activation. The action is made by make() only when it is sent.
void Shell::run_start_command(frame::Action (*make)(), Cx& cx) {
  when_history_loaded(
      [make](Shell& self, frame::Window& w, Cx& c) {
        // Before the window is first active nothing holds the keyboard, and an action sent
        // from nowhere reaches none of the window's handlers: the command waits for it.
        auto send = [make](Shell& s, frame::Window& win, Cx& sc) {
          // Focus is moved to the shell only when nothing holds it, so an existing focus still
          // decides where the action goes.
          if (!win.focused()) s.focus_.focus(win);
          win.dispatch_action(make(), sc.app());
        };
        if (w.is_window_active()) {
          send(self, w, c);
          return;
        }
        // The history wait has emptied the list by now, so this watch is its only entry unless
        // another wait began meanwhile. Keeping it there lets a later wait cancel the command.
        self.start_screen_watch_.push_back(w.observe_activation(
            [weak = c.weak_entity(), send](frame::Window& win, frame::App& app) {
              // A change that leaves the window inactive is ignored and the watch stays.
              if (!win.is_window_active()) return;
              (void)weak.update(app, [&](Shell& s, Cx& sc) {
                if (s.start_screen_watch_.empty()) return;
                auto once = send;  // clearing the watch drops this closure
                s.start_screen_watch_.clear();
                once(s, win, sc);
              });
            }));
      },
      cx);
}

// Drives the diff kinds through a step that can be run repeatedly: each run goes as far as the
// loaded data allows and returns, and the next change of the repository or the inspection runs it
// again. Select ends once a commit is selected; the others end once a file is open.
void Shell::show_diff_screen(start::StartScreen::Kind kind, Cx& cx) {
  const RepoViews* views = shown();
  if (!views) return;
  auto step = [kind_given = kind](Shell& self, Cx& c) {
    // The stack copy is needed because clearing the watch below can destroy the closure that holds
    // kind_given, while kind is still read after that.
    const auto kind = kind_given;
    const RepoViews* v = self.shown();
    if (!v) return;
    const OpenRepo& repo = v->repo.read(c.app());
    const zorv_git::loader::History* history = repo.history();
    if (!history) return;
    // Only an empty selection is filled in, so later runs do not select the head again. If
    // something is already selected, no file is opened from here and the step waits until one is.
    if (std::holds_alternative<std::monostate>(v->selection.read(c.app()).value())) {
      // With 3 rows, a head row of 2 is accepted and 3 is not; in that case the watches stay and a
      // later change tries again.
      if (!history->head_row || *history->head_row >= history->rows.size()) return;
      auto id = history->id_of(history->rows[*history->head_row]);
      if (!id) return;
      graph::SelectedCommit selected{history->load_number, *id, *history->head_row};
      v->selection.update(c.app(), [&](graph::Selection& s, frame::Context<graph::Selection>& scx) { s.set(selected, scx); });
      v->inspection.update(c.app(), [&](selected_commit::Inspection& in, selected_commit::Inspection::Cx& icx) {
        // The inspection is turned to the new selection first, so that the first file is asked of
        // that commit.
        in.follow_selection(icx);
        if (kind != K::Select) in.open_first_file(icx);
      });
    }
    if (kind == K::Select) {
      self.start_screen_watch_.clear();
      return;
    }
    if (!v->centre_state(c.app()).file_open) return;
    // The wait ends before the pane is changed, so notifications from the changes below cannot
    // start the step again. Diff needs nothing more after this.
    self.start_screen_watch_.clear();
    if (kind == K::Split) {
      v->diff.update(c.app(), [](diff::DiffPane& d, diff::DiffPane::Cx& dcx) { d.set_arrangement(diff::DiffArrangement::Split, dcx); });
    }
    if (kind == K::Blame || kind == K::History) {
      const selected_commit::Inspection& inspected = v->inspection.read(c.app());
      const auto* open = inspected.open();
      // The watches are already gone here, so a missing file or subject ends the attempt without a
      // retry.
      if (!open || !inspected.subject()) return;
      // Commit and path are copied out so that the update below does not rely on references into
      // the inspection.
      const zorv_git::Oid commit = inspected.subject()->id;
      const std::string path = open->file.path;
      v->explore.update(c.app(), [&](explore::Explore& e, explore::Explore::Cx& ecx) {
        if (kind == K::Blame) {
          e.open_blame(commit, path, std::nullopt, ecx);
        } else {
          e.open_history(commit, path, std::nullopt, ecx);
        }
      });
    }
  };
  start_screen_watch_.clear();
  start_screen_watch_.push_back(cx.observe(views->repo, [step](Shell& self, const auto&, Cx& c) { step(self, c); }));
  // The inspection is watched as well as the repository, because the file opens after the history
  // has loaded.
  start_screen_watch_.push_back(cx.observe(views->inspection, [step](Shell& self, const auto&, Cx& c) { step(self, c); }));
  cx.defer([weak = cx.weak_entity(), step](frame::App& app) {
    (void)weak.update(app, [&](Shell& self, Cx& c) {
      if (!self.start_screen_watch_.empty()) step(self, c);
    });
  });
}

// Opens a menu in the graph once the refs are loaded, retrying on each change of the repository or
// the refs until show_ref_menu returns true.
void Shell::show_menu_screen(bool ref_menu, Cx& cx) {
  const RepoViews* views = shown();
  if (!views) return;
  auto step = [ref_menu_given = ref_menu](Shell& self, Cx& c) {
    const bool ref_menu = ref_menu_given;
    const RepoViews* v = self.shown();
    if (!v || !v->refs.read(c.app()).loaded()) return;
    c.app().update_window(self.window_id_, [&](frame::Window& w, frame::App& app) {
      bool loaded = false;
      v->graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx& gcx) { loaded = g.show_ref_menu(ref_menu, w, gcx); });
      // A false result keeps the watches, so the next change tries again. Clearing comes last,
      // after the captured values have been used.
      if (loaded) self.start_screen_watch_.clear();
    });
  };
  start_screen_watch_.clear();
  start_screen_watch_.push_back(cx.observe(views->repo, [step](Shell& self, const auto&, Cx& c) { step(self, c); }));
  start_screen_watch_.push_back(cx.observe(views->refs, [step](Shell& self, const auto&, Cx& c) { step(self, c); }));
  cx.defer([weak = cx.weak_entity(), step](frame::App& app) {
    (void)weak.update(app, [&](Shell& self, Cx& c) {
      if (!self.start_screen_watch_.empty()) step(self, c);
    });
  });
}

}  // namespace zorv_app::shell
