/*
 * Shows the profiles beside a form for one of them and writes changes to the store. shown_profile
 * picks the profile from the model's snapshot and load_fields copies it into the inputs. Edits,
 * creation, deletion and most repository changes run as worker jobs; when_done brings the answer
 * back to the pane, which then gives the model the store's new snapshot through refresh_model. The
 * selection can change while a job runs, so jobs carry the profile's id instead of asking again
 * which one is shown. Failures end at the field concerned or in error_, drawn under the
 * repositories.
 */
#include "zorv_app/settings/profiles_pane.h"

#include <fmt/format.h>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/profiles/chooser.h"
#include "zorv_app/settings/page_layout.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

using zorv_app::profiles::Profiles;
using zorv_store::store::ProblemSource;
using zorv_store::store::ProfileField;
using zorv_store::store::ProfilePtr;
using zorv_store::store::StoreError;
namespace controls = zorv_ui::components::controls;
namespace fs = std::filesystem;

namespace {

// The room kept below the chooser's notice when the form scrolls it into view.
constexpr float kNoticeMargin = 16;

}  // namespace

namespace profiles {

// For an invalid profile the inner error's own message is taken, without what the enclosing
// StoreError would say; other errors speak for themselves.
std::string error_text(const StoreError& error) {
  if (const auto* invalid = error.as<zorv_store::store::StoreErrorCases::InvalidProfile>()) return invalid->error.message();
  return error.message();
}

std::vector<std::string> problem_lines(const zorv_store::store::Snapshot* snapshot, std::string_view shown_id) {
  std::vector<std::string> lines;
  if (!snapshot) return lines;
  for (const auto& problem : snapshot->problems) {
    bool kind = problem.source == ProblemSource::ProfileFiles || problem.source == ProblemSource::RepoIdentity;
    // A problem that names no profile is skipped, not repeated under each one, and so are problems
    // from other sources. `problem.profile` is tested before it is dereferenced.
    if (!kind || !problem.profile || *problem.profile != shown_id) continue;
    lines.push_back(fmt::format("{}: {}", problem.path.string(), problem.message));
  }
  return lines;
}

}  // namespace profiles

namespace {

// Awaits a job's result and hands it to `apply` inside an update of the pane and its window,
// while both exist.
template <class T, class F>
void when_done(frame::OneshotReceiver<T> receiver, frame::WindowId window, F apply, ProfilesPane::Cx& cx) {
  // The task is detached, so it runs on with no handle kept here. It holds the pane weakly and the
  // window by id, since either may be gone when the answer arrives.
  cx.spawn([receiver = std::move(receiver), window, apply = std::move(apply)](
               frame::WeakEntity<ProfilesPane> weak, frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<T> result = co_await receiver;
      // The channel ended without a value: `apply` is not called, so neither a refresh nor an
      // error message follows.
      if (!result) co_return;
      (void)weak.update(app, [&](ProfilesPane& self, ProfilesPane::Cx& c) {
        // The nested updates give `apply` the pane and the window together. The result is moved
        // into it, so `apply` must run at most once per job.
        c.app().update_window(window, [&](frame::Window& w, frame::App&) { apply(self, std::move(*result), w, c); });
      });
    })
      .detach();
}

// Skips the first character and reads the rest as hexadecimal: "#3366ff" becomes 0x3366ff.
// std::stoul throws when no digits follow, so this is for the fixed swatch list, not for text
// typed by the user.
frame::Hsla swatch_colour(std::string_view text) {
  return frame::rgb(static_cast<uint32_t>(std::stoul(std::string(text.substr(1)), nullptr, 16)));
}

}  // namespace

ProfilesPane::ProfilesPane(frame::Entity<Profiles> profiles, frame::Window& window, Cx& cx)
    : profiles_(std::move(profiles)), window_(window.id()) {
  // A field's index is its position in kFields and is cast to ProfileField throughout the pane, so
  // kFields must keep the order of that enum; otherwise an input would load and write another
  // field's value.
  for (size_t i = 0; i < profiles::kFields.size(); ++i) {
    fields_.push_back(SettingsField::create(static_cast<uint8_t>(i), profiles::kFields[i].placeholder, window, cx,
                                            [](ProfilesPane& self, uint8_t index, frame::Window& w, Cx& c) {
                                              self.commit_field(static_cast<ProfileField>(index), w, c);
                                            }));
  }
  // A change of the model may come from elsewhere, even while the user types, so the fields are
  // loaded without a reset. The callback is given no window and finds it by the stored id.
  observing_ = cx.observe(profiles_, [](ProfilesPane& self, const auto&, Cx& c) {
    c.app().update_window(self.window_, [&](frame::Window& w, frame::App&) { self.load_fields(false, w, c); });
  });
  load_fields(true, window, cx);
}

// Tries the selected profile, then the active one, then the first in the snapshot. Null therefore
// means that there is no snapshot or that it holds no profile.
ProfilePtr ProfilesPane::shown_profile(frame::App& app) const {
  const Profiles& model = profiles_.read(app);
  const auto& snapshot = model.snapshot();
  if (!snapshot || snapshot->profiles.empty()) return nullptr;
  auto find = [&](std::string_view id) -> ProfilePtr {
    for (const auto& p : snapshot->profiles) {
      if (p->id == id) return p;
    }
    return nullptr;
  };
  // An id that is no longer found is passed over but not cleared. With "b" selected, "b" gone and
  // "a" active, "a" is shown; should "b" come back, it is shown again.
  if (selected_) {
    if (auto p = find(*selected_)) return p;
  }
  if (model.active_profile()) {
    if (auto p = find(*model.active_profile())) return p;
  }
  return snapshot->profiles.front();
}

// The pointer leads into fields_ and must not be kept across a change to that vector; the job
// callbacks look the field up again for this reason.
SettingsField* ProfilesPane::field_of(ProfileField field) {
  for (auto& f : fields_) {
    if (f.index() == static_cast<uint8_t>(field)) return &f;
  }
  return nullptr;
}

// With `reset` the inputs are overwritten and their errors cleared, as needed when another profile
// is shown. Without it the stored value goes to show_stored, which is also told about the window.
// With no profile shown the stored value is absent, and a reset empties the inputs.
void ProfilesPane::load_fields(bool reset, frame::Window& window, Cx& cx) {
  ProfilePtr shown = shown_profile(cx.app());
  for (auto& f : fields_) {
    std::optional<std::string> stored;
    if (shown) stored = shown->field_text(static_cast<ProfileField>(f.index()));
    if (reset) {
      f.set_error(std::nullopt);
      f.set_text(stored.value_or(""), cx.app());
    } else {
      f.show_stored(stored, window, cx.app());
    }
  }
  cx.notify();
}

// Handles the first field found being edited and stops. True means that there was one, not that
// something was written: commit_field may find the text unchanged or have no store.
bool ProfilesPane::commit_editing(frame::Window& window, Cx& cx) {
  for (const auto& f : fields_) {
    if (!f.is_editing(window, cx.app())) continue;
    commit_field(static_cast<ProfileField>(f.index()), window, cx);
    return true;
  }
  return false;
}

void ProfilesPane::select_profile(std::string id, frame::Window& window, Cx& cx) {
  // Must come before selected_ changes: commit_field takes the target from shown_profile and the
  // text from the input, and both still belong to the old profile here. Later, the old text would
  // be written to the new profile.
  commit_editing(window, cx);
  selected_ = std::move(id);
  // The error and the delete question belong to the profile being left, so neither may be carried
  // over to the next one.
  error_.reset();
  confirm_delete_.reset();
  load_fields(true, window, cx);
}

// Worker jobs write to the store directly, past the model. This hands the model the store's
// current snapshot, which shown_profile and render read; without a store it does nothing.
void ProfilesPane::refresh_model(Cx& cx) {
  profiles_.update(cx.app(), [](Profiles& p, Profiles::Cx& pcx) {
    if (p.store()) p.apply_snapshot(p.store()->snapshot(), pcx);
  });
}

void ProfilesPane::commit_field(ProfileField field, frame::Window&, Cx& cx) {
  SettingsField* entry = field_of(field);
  ProfilePtr shown = shown_profile(cx.app());
  if (!entry || !shown) return;
  std::optional<std::string> text = entry->text(cx.app());
  // Text equal to the stored value needs no job, but it does clear the error: after a rejected
  // value, typing the old one back removes the message. Both sides are optionals, so an absent
  // value and an empty string count as different.
  if (text == shown->field_text(field)) {
    entry->set_error(std::nullopt);
    cx.notify();
    return;
  }
  const Profiles& model = profiles_.read(cx.app());
  if (!model.store()) return;
  // The answer may come after another profile is shown: it is tagged with the profile it is for.
  std::string id = shown->id;
  // Kept for the error message: by the time the answer comes another profile may be shown, and the
  // failed one may no longer be in the snapshot.
  std::string name = shown->name;
  // The job owns copies of the store handle, the id and the text, so the worker does not touch the
  // model, the pane or the field pointer. An empty answer means success, a string is the error to
  // show.
  auto answer = actions::on_workers<std::optional<std::string>>(
      model.workers(), [store = *model.store(), id, field, text]() -> std::optional<std::string> {
        auto written = store.set_profile_field(id, field, text);
        if (written) return std::nullopt;
        return profiles::error_text(written.error());
      });
  when_done(std::move(answer), window_,
            [id, name, field](ProfilesPane& self, std::optional<std::string> result, frame::Window&, Cx& c) {
              // If the same profile is still shown, the result goes to its field, and a success
              // clears the error there. Otherwise a failure goes to error_ with the profile's name
              // in front, and a success leaves no trace in the form.
              ProfilePtr now = self.shown_profile(c.app());
              if (now && now->id == id) {
                if (SettingsField* e = self.field_of(field)) e->set_error(std::move(result));
              } else if (result) {
                self.error_ = fmt::format("{}: {}", name, *result);
              }
              self.refresh_model(c);
              c.notify();
            },
            cx);
}

void ProfilesPane::choose_accent(std::string_view text, frame::Window& window, Cx& cx) {
  // commit_field reads the value from the input, so the swatch's text has to be put there first. A
  // click then takes the same path, with the same checks and errors, as a typed colour.
  if (SettingsField* accent = field_of(ProfileField::Accent)) accent->set_text(text, cx.app());
  commit_field(ProfileField::Accent, window, cx);
}

void ProfilesPane::new_profile(frame::Window&, Cx& cx) {
  const Profiles& model = profiles_.read(cx.app());
  if (!model.store()) return;
  using Result = std::expected<std::string, std::string>;
  // Both sides of the result are strings: the value is the new profile's id, the error a message
  // ready to be shown.
  auto answer = actions::on_workers<Result>(model.workers(), [store = *model.store()]() -> Result {
    auto created = store.create_profile("New profile");
    if (!created) return std::unexpected(profiles::error_text(created.error()));
    return *created;
  });
  when_done(std::move(answer), window_,
            [](ProfilesPane& self, Result result, frame::Window& w, Cx& c) {
              // The model needs the new profile before it is selected. Otherwise shown_profile
              // would not find the id and would fall back to the active or first profile, whose
              // values would fill the form.
              self.refresh_model(c);
              if (result) {
                // Goes through select_profile so that a field still being edited is committed to
                // the profile it belongs to before the form changes.
                self.select_profile(std::move(*result), w, c);
              } else {
                self.error_ = std::move(result.error());
              }
              c.notify();
            },
            cx);
}

void ProfilesPane::ask_delete(Cx& cx) {
  // Remembers the id, not just that a question is open: render compares it with the shown profile,
  // so the question cannot turn into one about another profile.
  if (ProfilePtr shown = shown_profile(cx.app())) confirm_delete_ = shown->id;
  cx.notify();
}

void ProfilesPane::cancel_delete(Cx& cx) {
  confirm_delete_.reset();
  cx.notify();
}

void ProfilesPane::delete_profile(std::string id, frame::Window&, Cx& cx) {
  // The question is withdrawn when the job starts, not when it ends, so the next draw no longer
  // offers the Delete button while the store is at work.
  confirm_delete_.reset();
  cx.notify();
  const Profiles& model = profiles_.read(cx.app());
  if (!model.store()) return;
  auto answer = actions::on_workers<std::optional<std::string>>(
      model.workers(), [store = *model.store(), id = std::move(id)]() -> std::optional<std::string> {
        auto deleted = store.delete_profile(id);
        if (deleted) return std::nullopt;
        return profiles::error_text(deleted.error());
      });
  when_done(std::move(answer), window_,
            [](ProfilesPane& self, std::optional<std::string> result, frame::Window& w, Cx& c) {
              // Comes before the fields are loaded, because the old snapshot still holds the
              // deleted profile and shown_profile could pick it again.
              self.refresh_model(c);
              if (!result) {
                // With no selection the form falls back to the active or first profile, and the
                // reset below replaces the deleted one's texts. After a failure the selection and
                // the inputs stay as they are.
                self.selected_.reset();
                self.error_.reset();
                self.load_fields(true, w, c);
              } else {
                self.error_ = std::move(result);
              }
              c.notify();
            },
            cx);
}

// Takes the answers of both repository jobs. An empty list is a success and clears the earlier
// error; otherwise the messages become lines of one string, which repos_group splits again.
void ProfilesPane::take_list_result(std::vector<std::string> errors, Cx& cx) {
  if (errors.empty()) {
    error_.reset();
  } else {
    std::string joined;
    // The line break goes in front of each message but the first, so "a" and "b" become "a\nb"
    // with no trailing break that would later be drawn as an empty line.
    for (size_t i = 0; i < errors.size(); ++i) joined += (i ? "\n" : "") + errors[i];
    error_ = std::move(joined);
  }
  // Needed even when there are errors, since some folders of the same job may have been added. It
  // runs before refresh_probes so that the probes start from the changed list.
  refresh_model(cx);
  profiles_.update(cx.app(), [](Profiles& p, Profiles::Cx& pcx) { p.refresh_probes(pcx); });
  cx.notify();
}

void ProfilesPane::remove_repo(fs::path path, frame::Window&, Cx& cx) {
  const Profiles& model = profiles_.read(cx.app());
  ProfilePtr shown = shown_profile(cx.app());
  // Works out the active profile as shown_profile does, but without the selection: the one the
  // model names, or else the first in the snapshot.
  ProfilePtr active;
  if (model.snapshot() && !model.snapshot()->profiles.empty()) {
    if (model.active_profile()) {
      for (const auto& p : model.snapshot()->profiles) {
        if (p->id == *model.active_profile()) active = p;
      }
    }
    if (!active) active = model.snapshot()->profiles.front();
  }
  // The active profile's repositories are removed by the model itself, those of other profiles by
  // a job on the store. With "a" and "b" and "b" active, removing from "b" takes the first way and
  // from "a" the second. Without any profile the model gets the request too.
  if ((shown && active && shown->id == active->id) || (!shown && !active)) {
    profiles_.update(cx.app(), [&](Profiles& p, Profiles::Cx& pcx) { p.remove_repo(path, pcx); });
    return;
  }
  if (!model.store() || !shown) return;
  auto answer = actions::on_workers<std::vector<std::string>>(
      model.workers(), [store = *model.store(), id = shown->id, path = std::move(path)]() -> std::vector<std::string> {
        // Answers with a list of at most one message so that take_list_result can serve this job
        // and add_folders alike.
        auto removed = store.remove_repo(id, path);
        if (removed) return {};
        return {removed.error().message()};
      });
  when_done(std::move(answer), window_,
            [](ProfilesPane& self, std::vector<std::string> errors, frame::Window&, Cx& c) {
              self.take_list_result(std::move(errors), c);
            },
            cx);
}

// The chooser answers later through one of two callbacks, each holding the pane weakly because it
// may be closed in the meantime.
void ProfilesPane::add_repos(Cx& cx) {
  zorv_app::profiles::FolderChoice choice;
  choice.chosen = [weak = cx.weak_entity()](std::vector<fs::path> folders, frame::App& app) {
    (void)weak.update(app, [&](ProfilesPane& self, Cx& c) {
      // An answer from the chooser makes an earlier notice out of date, even if no folder was
      // picked; in that case no job is started.
      self.chooser_notice_.reset();
      c.notify();
      if (!folders.empty()) self.add_folders(std::move(folders), c);
    });
  };
  choice.failed = [weak = cx.weak_entity()](std::string notice, frame::App& app) {
    (void)weak.update(app, [&](ProfilesPane& self, Cx& c) {
      self.chooser_notice_ = std::move(notice);
      // The notice lies under the Add button and may be below the visible part of the form, so the
      // next render is asked to scroll to it.
      self.revealing_notice_ = true;
      c.notify();
    });
  };
  zorv_app::profiles::choose_folders(std::move(choice), cx.app());
}

// Takes two renders. The first finds no bounds for a notice that has not been drawn yet and leaves
// the flag set; the next one finds them and scrolls. The flag is then cleared, so later renders do
// not pull the form back when the user scrolls away.
void ProfilesPane::reveal_chooser_notice(frame::Window& window) {
  if (!revealing_notice_) return;
  // Drawn once first, so that the last frame tells where it lies.
  auto notice = window.element_bounds("chooser-notice");
  if (!notice) {
    // Without this request nothing need cause another render, and the notice could stay out of
    // view.
    window.on_next_frame([](frame::Window& w, frame::App&) { w.refresh(); });
    return;
  }
  revealing_notice_ = false;
  const frame::Bounds box = form_scroll_.bounds();
  // How far the notice and its margin reach past the form's lower edge. A notice ending at 620 in
  // a form ending at 600 gives 620 + 16 - 600 = 36, which is added to the offset; one ending at
  // 500 gives -84 and nothing moves.
  const float below = notice->bottom() + kNoticeMargin - box.bottom();
  if (below > 0) form_scroll_.set_offset({form_scroll_.offset().x, form_scroll_.offset().y + below});
}

void ProfilesPane::add_folders(std::vector<fs::path> folders, Cx& cx) {
  const Profiles& model = profiles_.read(cx.app());
  ProfilePtr shown = shown_profile(cx.app());
  if (!model.store() || !shown) return;
  auto answer = actions::on_workers<std::vector<std::string>>(
      model.workers(),
      [store = *model.store(), id = shown->id, folders = std::move(folders)]() -> std::vector<std::string> {
        std::vector<std::string> errors;
        // A failure does not end the loop: the remaining folders are still tried, and the answer
        // lists just those that could not be added.
        for (const auto& folder : folders) {
          auto added = store.add_repo(id, folder);
          if (!added) errors.push_back(fmt::format("Could not add {}: {}", folder.string(), added.error().message()));
        }
        return errors;
      });
  when_done(std::move(answer), window_,
            [](ProfilesPane& self, std::vector<std::string> errors, frame::Window&, Cx& c) {
              self.take_list_result(std::move(errors), c);
            },
            cx);
}

namespace {

// The list of profiles left of the form, the shown one marked, over the New profile button.
frame::Div profile_list(const Profiles& model, const ProfilePtr& shown, const std::string& shown_id,
                        const zorv_ui::theme::Theme& theme, frame::WindowId window, ProfilesPane::Cx& cx) {
  using Cx = ProfilesPane::Cx;
  auto rows = frame::div().flex().flex_col().gap(frame::px(2)).flex_1().min_h(frame::px(0));
  // The list follows the model's sorted order, while shown_profile falls back to the first profile
  // of the snapshot, so the marked row need not be the top one.
  auto sorted = model.sorted();
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto& p = sorted[i];
    bool marked = shown && p->id == shown_id;
    // The click handler keeps its own copy of the id, since a new snapshot may replace the profile
    // before the click. The dot's colour is packed from three channels, each widened before the
    // shift: 0x33, 0x66 and 0xff give 0x3366ff.
    auto row = frame::div()
                   .id(frame::ElementId("settings-profile", i))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(frame::px(8))
                   .h(frame::px(28))
                   .px(frame::px(8))
                   .rounded(8)
                   .cursor_pointer()
                   .on_click(cx.listener([id = p->id](ProfilesPane& self, const frame::ClickEvent&, frame::Window& w,
                                                      Cx& c) { self.select_profile(id, w, c); }))
                   .child(frame::div()
                              .w(frame::px(8))
                              .h(frame::px(8))
                              .rounded_full()
                              .bg(frame::rgb((uint32_t(p->accent.red) << 16) | (uint32_t(p->accent.green) << 8) |
                                             p->accent.blue)))
                   .child(frame::div().truncate().child(frame::text(p->name)));
    // The marked row gets no hover style, which would otherwise replace its selection colour under
    // the pointer.
    if (marked) {
      row = std::move(row).bg(theme.row_selected).font_weight(frame::FontWeight::Semibold);
    } else {
      row = std::move(row).hover([bg = theme.row_hover](frame::StyleRefinement s) { return std::move(s).bg(bg); });
    }
    rows = std::move(rows).child(std::move(row));
  }
  return frame::div()
      .flex()
      .flex_col()
      .flex_none()
      .w(frame::px(190))
      .h_full()
      .p(frame::px(8))
      .gap(frame::px(8))
      .border_r(1)
      .border_r_color(theme.border)
      .child(std::move(rows))
      .child(controls::Button("new-profile", "New profile")
                 .on_click([weak = cx.weak_entity(), id = window](const frame::ClickEvent&, frame::Window& w,
                                                                  frame::App& app) {
                   (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.new_profile(w, c); });
                   (void)id;
                 }));
}

// The input of a profile field, none when the pane has no field for it.
frame::AnyElement field_input(const std::vector<SettingsField>& fields, ProfileField field) {
  const SettingsField* f = nullptr;
  for (const auto& e : fields) {
    if (e.index() == static_cast<uint8_t>(field)) f = &e;
  }
  return f ? f->render() : frame::AnyElement();
}

// A form row: the field's label, `description` and its input.
frame::AnyElement field_row(const std::vector<SettingsField>& fields, ProfileField field, std::string_view description,
                            frame::App& app) {
  auto control = frame::div().w(frame::px(340)).child(field_input(fields, field));
  // The label is found by the enum's value, which relies on the same order of kFields as the
  // constructor does.
  return layout::row(profiles::kFields[static_cast<size_t>(field)].label, description,
                     frame::into_element(std::move(control)), app);
}

// The accent input followed by the swatches that fill it in.
frame::Div accent_swatches(const std::vector<SettingsField>& fields, const zorv_ui::theme::Theme& theme,
                           ProfilesPane::Cx& cx) {
  auto swatches = frame::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(frame::px(8))
                      .child(frame::div().w(frame::px(340)).child(field_input(fields, ProfileField::Accent)));
  for (size_t i = 0; i < profiles::kAccentSwatches.size(); ++i) {
    // The handler captures this view, not a copy of the text, so the swatch table has to outlive
    // the elements drawn from it.
    std::string_view text = profiles::kAccentSwatches[i];
    swatches = std::move(swatches).child(
        frame::div()
            .id(frame::ElementId("accent", i))
            .w(frame::px(20))
            .h(frame::px(20))
            .flex_none()
            .rounded_full()
            .border(1)
            .border_color(theme.border)
            .bg(swatch_colour(text))
            .cursor_pointer()
            .on_click(cx.listener([text](ProfilesPane& self, const frame::ClickEvent&, frame::Window& w,
                                         ProfilesPane::Cx& c) { self.choose_accent(text, w, c); })));
  }
  return swatches;
}

// The Repositories group: the shown profile's repositories, each with its Remove button, then
// the Add button with the chooser's notice and the last change's errors under it.
Group repos_group(const ProfilePtr& shown, const std::optional<std::string>& chooser_notice,
                  const std::optional<std::string>& error, const zorv_ui::theme::Theme& theme, ProfilesPane::Cx& cx) {
  using Cx = ProfilesPane::Cx;
  Group repos{"Repositories", "Removing a repo leaves its folder alone.", {}};
  if (shown) {
    for (size_t i = 0; i < shown->repos.size(); ++i) {
      // Copied into the handler so that Remove acts on this path, not on a position in a list that
      // may have changed since it was drawn.
      fs::path path = shown->repos[i];
      repos.rows.push_back(frame::into_element(
          frame::div()
              .flex()
              .flex_row()
              .items_center()
              .gap(frame::px(12))
              .py(frame::px(8))
              .px(frame::px(16))
              .child(frame::div()
                         .flex_1()
                         .min_w(frame::px(0))
                         .truncate()
                         .text_size(frame::px(12))
                         .font_family("Geist Mono")
                         .child(frame::text(path.string())))
              .child(controls::Button(frame::ElementId("remove-repo", i), "Remove")
                         .size(controls::ButtonSize::Small)
                         .on_click([weak = cx.weak_entity(), path](const frame::ClickEvent&, frame::Window& w,
                                                                   frame::App& app) {
                           (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.remove_repo(path, w, c); });
                         }))));
    }
  }
  auto add =
      frame::div()
          .flex()
          .flex_col()
          .gap(frame::px(8))
          .py(frame::px(12))
          .px(frame::px(16))
          .child(controls::Button("add-repo", "Add a repository…")
                     .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                       (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.add_repos(c); });
                     }));
  // reveal_chooser_notice looks the drawn notice up under the id "chooser-notice"; if the element
  // did not carry it, the form would never scroll to it.
  if (chooser_notice) add = std::move(add).child(zorv_app::profiles::chooser_notice(*chooser_notice, cx.app()));
  if (error) {
    auto lines = frame::div().flex().flex_col().text_size(frame::px(12)).text_color(theme.danger);
    std::string_view rest = *error;
    // Draws one line per pass. At the last line find returns npos, for which substr takes all that
    // is left, so "a\nb" gives two lines and a message without a break gives one.
    while (true) {
      size_t nl = rest.find('\n');
      lines = std::move(lines).child(frame::div().child(frame::text(std::string(rest.substr(0, nl)))));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    add = std::move(add).child(std::move(lines));
  }
  // Added whether or not a profile is shown, so the group has at least this row; with no profile,
  // add_folders ignores the chosen folders.
  repos.rows.push_back(frame::into_element(std::move(add)));
  return repos;
}

// The group that deletes the shown profile, asking first (`confirming`); the only profile
// cannot be deleted.
Group danger_group(const Profiles& model, const zorv_store::store::Profile& shown, bool confirming,
                   ProfilesPane::Cx& cx) {
  using Cx = ProfilesPane::Cx;
  // A missing snapshot counts as one profile, which leaves the Delete button disabled.
  size_t count = model.snapshot() ? model.snapshot()->profiles.size() : 1;
  Group danger{"", "", {}};
  if (confirming) {
    // The Delete button carries the id of the profile its question names, so the deletion does not
    // depend on what is shown when the click is handled.
    auto buttons =
        frame::div()
            .flex()
            .flex_row()
            .gap(frame::px(8))
            .child(controls::Button("cancel-delete-profile", "Cancel")
                       .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                         (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.cancel_delete(c); });
                       }))
            .child(controls::Button("confirm-delete-profile", "Delete")
                       .style(controls::ButtonStyle::Danger)
                       .on_click([weak = cx.weak_entity(), id = shown.id](const frame::ClickEvent&, frame::Window& w,
                                                                          frame::App& app) {
                         (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.delete_profile(id, w, c); });
                       }));
    danger.rows.push_back(layout::row(fmt::format("Delete {}?", shown.name),
                                      "Its file is removed. Its repositories stay where they are.",
                                      frame::into_element(std::move(buttons)), cx.app()));
  } else {
    // This button just opens the question through ask_delete; the deletion itself starts from the
    // confirming branch above.
    auto button = controls::Button("delete-profile", "Delete…")
                      .disabled(count < 2)
                      .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                        (void)weak.update(app, [&](ProfilesPane& self, Cx& c) { self.ask_delete(c); });
                      });
    danger.rows.push_back(
        layout::row("Delete this profile",
                    count >= 2 ? "Its repositories stay where they are." : "The only profile cannot be deleted.",
                    frame::into_element(std::move(button)), cx.app()));
  }
  return danger;
}

}  // namespace

frame::AnyElement ProfilesPane::render(frame::Window& window, Cx& cx) {
  // Runs before the form is built, so that an offset set here already applies to this frame. The
  // bounds it reads are those of the previous frame.
  reveal_chooser_notice(window);
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const Profiles& model = profiles_.read(cx.app());
  ProfilePtr shown = shown_profile(cx.app());
  std::string shown_id = shown ? shown->id : std::string();
  auto list = profile_list(model, shown, shown_id, theme, window_, cx);

  auto body = layout::body().child(
      layout::header("Profiles", "A profile is an identity and the repositories that use it.", cx.app()));
  if (shown) {
    // Problems found in this profile's files or its repositories' identity go above the groups,
    // apart from error_, which reports the last change made here.
    auto problems = profiles::problem_lines(model.snapshot().get(), shown_id);
    if (!problems.empty()) {
      auto block = frame::div().flex().flex_col().text_size(frame::px(12)).text_color(theme.danger);
      for (auto& line : problems) block = std::move(block).child(frame::div().child(frame::text(std::move(line))));
      body = std::move(body).child(std::move(block));
    }
  }

  auto swatches = accent_swatches(fields_, theme, cx);
  // The groups of inputs are drawn even when no profile is shown; the inputs are then empty and
  // commit_field returns without writing.
  Group profile_group{"Profile", "", {}};
  profile_group.rows.push_back(field_row(fields_, ProfileField::Name, "", cx.app()));
  profile_group.rows.push_back(layout::row("Accent", "Tints the profile's badge and its repo icons.",
                                           frame::into_element(std::move(swatches)), cx.app()));
  Group identity{"Identity", "Written to .git/config of this profile's repos. Empty keeps Git's.", {}};
  // This order sets the rows on the page. Tab goes by fields() instead, so moving an entry here
  // does not move its Tab stop.
  for (auto f : {ProfileField::IdentityName, ProfileField::IdentityEmail, ProfileField::IdentitySigningKey,
                 ProfileField::IdentitySshCommand}) {
    identity.rows.push_back(field_row(fields_, f, "", cx.app()));
  }
  Group open_in{"Open in", "Overrides General.", {}};
  for (auto f : {ProfileField::OpenInEditor, ProfileField::OpenInTerminal, ProfileField::OpenInMergeTool}) {
    open_in.rows.push_back(field_row(fields_, f, "", cx.app()));
  }
  Group repos = repos_group(shown, chooser_notice_, error_, theme, cx);

  body = std::move(body)
             .child(std::move(profile_group).render(cx.app()))
             .child(std::move(identity).render(cx.app()))
             .child(std::move(open_in).render(cx.app()))
             .child(std::move(repos).render(cx.app()));
  if (shown) {
    // Comparing the ids hides the question when another profile becomes shown without
    // select_profile, for instance after a change of the active one.
    const bool confirming = confirm_delete_ && *confirm_delete_ == shown_id;
    body = std::move(body).child(danger_group(model, *shown, confirming, cx).render(cx.app()));
  }

  // The form scrolls by itself, so the profile list and its button stay in place. form_scroll_ is
  // tied to this element because reveal_chooser_notice reads its bounds and moves its offset.
  auto form = frame::div()
                  .id("settings-profile-form")
                  .flex_1()
                  .min_w(frame::px(0))
                  .h_full()
                  .overflow_y_scroll()
                  .track_scroll(form_scroll_)
                  .flex()
                  .flex_col()
                  .items_center()
                  .px(frame::px(20))
                  .pb(frame::px(32))
                  .on_key_down(cx.listener([](ProfilesPane& self, const frame::KeyDownEvent& e, frame::Window& w, Cx& c) {
                    // One handler on the form serves all the inputs: commit_editing finds the
                    // field being edited, and with none, Enter writes nothing.
                    if (e.keystroke.key == "enter") self.commit_editing(w, c);
                  }))
                  .child(std::move(body));
  return frame::into_element(
      frame::div().id("settings-profiles").flex().flex_row().size_full().child(std::move(list)).child(std::move(form)));
}

}  // namespace zorv_app::settings
