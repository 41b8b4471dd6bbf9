/*
 * Edits the open-in commands against the store's snapshot and shows the config folder and leftover
 * problems below them. Stored values reach the fields at construction and again when the profiles
 * entity notifies; typed text goes back through commit(), which sends a change only if it differs
 * from the snapshot. Blur, Enter and a picked app all end in commit(). The field index ties it
 * together: it selects the row in kFields, the slot in stored_open_in() and the key of the change,
 * so those orders must agree.
 */
#include "zorv_app/settings/general.h"

#include <fmt/format.h>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/settings/page_layout.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

using zorv_app::profiles::Profiles;
using zorv_store::store::OpenInChange;
using zorv_store::store::ProblemSource;

namespace general {

std::array<std::optional<std::string>, 3> stored_open_in(const Profiles& profiles) {
  const auto& snapshot = profiles.snapshot();
  if (!snapshot) return {};
  const auto& open_in = snapshot->settings.open_in;
  return {open_in.editor, open_in.terminal, open_in.merge_tool};
}

std::vector<std::string> problem_lines(const zorv_store::store::Snapshot* snapshot) {
  std::vector<std::string> lines;
  if (!snapshot) return lines;
  for (const auto& problem : snapshot->problems) {
    // Only these two sources can be left out. A settings-file problem is shown here even when it
    // names a listed profile, and so is a profile problem whose id is not in the snapshot, since
    // no listed profile would show it.
    bool profile_kind = problem.source == ProblemSource::ProfileFiles || problem.source == ProblemSource::RepoIdentity;
    if (profile_kind && problem.profile) {
      bool listed = false;
      for (const auto& p : snapshot->profiles) listed = listed || p->id == *problem.profile;
      if (listed) continue;
    }
    lines.push_back(fmt::format("{}: {}", problem.path.string(), problem.message));
  }
  return lines;
}

}  // namespace general

GeneralPane::GeneralPane(frame::Entity<Profiles> profiles, frame::Window& window, Cx& cx)
    : profiles_(std::move(profiles)) {
  for (uint8_t i = 0; i < general::kFields.size(); ++i) {
    fields_.push_back(SettingsField::create(i, general::kFields[i].placeholder, window, cx,
                                            [](GeneralPane& self, uint8_t index, frame::Window& w, Cx& c) {
                                              self.commit(index, w, c);
                                            }));
  }
  // An observer is handed no window, yet show_stored() needs one to ask about the focus, so the
  // window is looked up again by its id.
  observing_ = cx.observe(profiles_, [id = window.id()](GeneralPane& self, const auto&, Cx& c) {
    c.app().update_window(id, [&](frame::Window& w, frame::App&) { self.show_stored(w, c); });
  });
  // The PATH lookups touch the disk: on a worker, answered once.
  auto found = actions::on_workers<std::vector<open_in::InstalledApp>>(
      profiles_.read(cx.app()).workers(), [] { return open_in::detect_installed(open_in::SystemEnv{}); });
  // The task holds the pane weakly, so a lookup still running does not keep a closed pane alive.
  cx.spawn([found = std::move(found)](frame::WeakEntity<GeneralPane> weak, frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<std::vector<open_in::InstalledApp>> apps = co_await found;
      // Without an answer installed_ stays empty and the rows show no app buttons.
      if (!apps) co_return;
      (void)weak.update(app, [&](GeneralPane& self, Cx& c) {
        self.installed_ = std::move(*apps);
        c.notify();
      });
    })
      .detach();
  // The observer reports only later changes, so the values already in the snapshot are put in
  // here.
  show_stored(window, cx);
}

void GeneralPane::show_stored(frame::Window& window, Cx& cx) {
  auto stored = general::stored_open_in(profiles_.read(cx.app()));
  for (auto& field : fields_) field.show_stored(stored[field.index()], window, cx.app());
  // Notifies even when no field changed, because render() also reads the problems and the config
  // folder from the profiles.
  cx.notify();
}

void GeneralPane::commit(uint8_t index, frame::Window&, Cx& cx) {
  if (index >= fields_.size()) return;
  std::optional<std::string> text = fields_[index].text(cx.app());
  const Profiles& profiles = profiles_.read(cx.app());
  // Both sides are optional, so leaving an unset field blank sends nothing.
  if (text == general::stored_open_in(profiles)[index]) return;
  if (!profiles.store()) return;
  // The cast needs the enumerators of Key in the order editor, terminal, merge tool. A cleared
  // field is sent as nullopt, which takes the key out of the file.
  profiles.store()->save_settings(OpenInChange{static_cast<OpenInChange::Key>(index), std::move(text)});
}

bool GeneralPane::commit_editing(frame::Window& window, Cx& cx) {
  for (const auto& field : fields_) {
    if (!field.is_editing(window, cx.app())) continue;
    commit(field.index(), window, cx);
    // True says that a field was being edited, not that a save was sent: commit() may find the
    // text unchanged.
    return true;
  }
  return false;
}

void GeneralPane::choose_app(uint8_t index, std::string_view id, frame::Window& window, Cx& cx) {
  if (index >= fields_.size()) return;
  // The text goes in first because commit() reads it back from the field. Unlike show_stored(),
  // set_text() also replaces the text of a field that has the focus or shows an error.
  fields_[index].set_text(id, cx.app());
  commit(index, window, cx);
}

frame::AnyElement GeneralPane::render(frame::Window&, Cx& cx) {
  namespace controls = zorv_ui::components::controls;
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const Profiles& profiles = profiles_.read(cx.app());

  Group open_in{"Open in", "An app's name, or a command with {path}.", {}};
  for (const auto& field : fields_) {
    const auto& row = general::kFields[field.index()];
    auto control = frame::div().w(frame::px(340)).flex().flex_col().gap(frame::px(8)).child(field.render());
    // The merge tool, index 2, gets Terminal here too, without effect: the loop below skips every
    // index above 1.
    const auto kind = field.index() == 0 ? open_in::OpenInKind::Editor : open_in::OpenInKind::Terminal;
    auto apps = frame::div().flex().flex_row().flex_wrap().items_center().gap(frame::px(8)).text_size(frame::px(11));
    bool any = false;
    for (const auto& found : installed_) {
      if (field.index() > 1 || found.kind != kind || !found.app) continue;
      // The label is added with the first match only, and `any` later decides whether the line of
      // apps is attached at all.
      if (!any) apps = std::move(apps).child(frame::div().text_color(theme.text_muted).child(frame::text("Installed:")));
      any = true;
      // The click handler runs after this render, so it captures its own copies of the id and
      // index instead of references to loop variables.
      std::string id(found.app->id);
      uint8_t index = field.index();
      apps = std::move(apps).child(
          controls::Button(frame::ElementId(frame::SharedString(fmt::format("{}-{}", row.label, id))),
                           frame::SharedString(std::string(found.app->label)))
              .size(controls::ButtonSize::Small)
              .on_click(cx.listener([index, id](GeneralPane& self, const frame::ClickEvent&, frame::Window& w, Cx& c) {
                self.choose_app(index, id, w, c);
              })));
    }
    if (any) control = std::move(control).child(std::move(apps));
    open_in.rows.push_back(layout::row(row.label, row.description, frame::into_element(std::move(control)), cx.app()));
  }

  Group files{"Files", "TOML files; edits are picked up at once.", {}};
  // Without a store there is no folder to show, and the group holds at most the problems.
  if (profiles.store()) {
    std::string folder = profiles.store()->config_dir().string();
    auto control = frame::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(frame::px(12))
                       .child(frame::div().text_size(frame::px(12)).font_family("Geist Mono").child(frame::text(folder)))
                       .child(controls::Button("reveal-config", "Show in file manager")
                                  .size(controls::ButtonSize::Medium)
                                  .on_click([folder](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                    (void)app.reveal_path(folder);
                                  }));
    files.rows.push_back(layout::row("Config folder", "", frame::into_element(std::move(control)), cx.app()));
  }
  auto lines = general::problem_lines(profiles.snapshot().get());
  if (!lines.empty()) {
    auto problems = frame::div().flex().flex_col().py(frame::px(12)).px(frame::px(16)).text_color(theme.danger);
    for (auto& line : lines) problems = std::move(problems).child(frame::div().child(frame::text(std::move(line))));
    files.rows.push_back(frame::into_element(std::move(problems)));
  }

  auto body = layout::body()
                  .child(layout::header("General", "The apps files open in, and where Lorvandel keeps its own.", cx.app()))
                  .child(std::move(open_in).render(cx.app()))
                  .child(std::move(files).render(cx.app()));
  return frame::into_element(layout::pane("settings-general")
                                 .on_key_down(cx.listener([](GeneralPane& self, const frame::KeyDownEvent& e,
                                                             frame::Window& w, Cx& c) {
                                   // Enter saves without moving the focus; the blur that follows
                                   // later runs commit() again, which compares with the snapshot
                                   // of that moment.
                                   if (e.keystroke.key == "enter") self.commit_editing(w, c);
                                 }))
                                 .child(std::move(body)));
}

}  // namespace zorv_app::settings
