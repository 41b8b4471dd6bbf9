#include "zorv_app/clone/clone_sheet.h"

#include "frame/follow.h"
#include "frame/platform.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/clone/clone_form.h"
#include "zorv_base/log.h"
#include "zorv_ui/components/input.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::clone {

namespace {

constexpr std::string_view kTarget = "zorv_app::clone";
constexpr std::string_view kUrlPlaceholder = "https://git.example.com/team/project.git";

using zorv_git::operation::CloneError;
using zorv_git::operation::OperationError;
using zorv_ui::components::input::TextInput;
using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::SheetButtonRole;

// What the check-and-start job gives back: the handle of the started clone, nothing when a
// cancel came first (no clone was started), or why the destination was refused.
using JobResult = std::expected<std::optional<OperationHandle>, CloneError>;

}  // namespace

CloneSheet::CloneSheet(frame::Entity<profiles::Profiles> profiles, std::shared_ptr<zorv_git::operation::CommandLog> log,
                       StartClone start)
    : profiles_(std::move(profiles)), log_(std::move(log)), start_(std::move(start)) {}

std::optional<std::string> CloneSheet::status() const { return open_ ? open_->status : std::nullopt; }
std::optional<frame::Entity<CloneSheet::Sheet>> CloneSheet::sheet() const {
  if (!open_) return std::nullopt;
  return open_->sheet;
}
std::optional<frame::Entity<CloneSheet::TextField>> CloneSheet::url_field() const {
  if (!open_) return std::nullopt;
  return open_->url_field;
}
std::optional<frame::Entity<CloneSheet::TextField>> CloneSheet::folder_field() const {
  if (!open_) return std::nullopt;
  return open_->folder_field;
}

void CloneSheet::open(frame::Window& window, Cx& cx) {
  if (open_) return;
  std::optional<std::filesystem::path> parent = profiles_.read(cx.app()).clone_parent();
  std::string folder_text = parent ? parent_text(*parent) : std::string();
  auto url = cx.new_entity<TextField>([](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder(frame::SharedString(kUrlPlaceholder));
    return field;
  });
  auto folder = cx.new_entity<TextField>([&](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_text(folder_text, fcx);
    return field;
  });
  auto weak = cx.weak_entity();
  auto sheet = cx.new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet("Clone a repository", scx.app())
        .input(TextInput(url).label("URL"), scx.app())
        .input(TextInput(folder).label("Clone into").action("Choose…",
                                                             [weak](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                                               (void)weak.update(app, [](CloneSheet& s, Cx& c) { s.choose_folder(c); });
                                                             }),
               scx.app())
        .child([weak](frame::Window&, frame::App& app) -> frame::AnyElement {
          std::optional<std::string> status;
          if (auto s = weak.upgrade()) status = s->read(app).status();
          if (!status) return frame::into_element(frame::div());
          const auto& theme = zorv_ui::theme::Theme::global(app);
          return frame::into_element(frame::div()
                                         .id("clone-status")
                                         .mt(frame::px(8))
                                         .text_size(frame::px(11))
                                         .text_color(theme.text_muted)
                                         .child(frame::text(frame::SharedString(*status))));
        })
        .button(NewSheetButton("clone", "Clone").with_role(SheetButtonRole::Primary).with_disabled(true), scx.app());
  });
  Open state;
  state.follow_text = folder_text;
  state.parent = parent;
  state.sheet = sheet;
  state.url_field = url;
  state.folder_field = folder;
  state.opening = ++openings_;
  state.cancelled = std::make_shared<std::atomic<bool>>(false);
  if (auto focused = window.focused()) state.restore_focus = focused;
  state.window = window.id();
  state.subscriptions.push_back(cx.subscribe<SheetEvent>(sheet, [](CloneSheet& self, const auto&, const SheetEvent& e, Cx& c) {
    if (!self.open_) return;
    c.app().update_window(self.open_->window, [&](frame::Window& w, frame::App&) { self.on_sheet_event(e, w, c); });
  }));
  for (const auto& field : {url, folder}) {
    state.subscriptions.push_back(
        cx.observe(field, [](CloneSheet& self, const frame::Entity<TextField>&, Cx& c) { self.validate(c); }));
  }
  open_ = std::move(state);
  cx.notify();
}

void CloneSheet::close(frame::Window& window, Cx& cx) {
  if (!open_) return;
  Open closing = std::move(*open_);
  open_.reset();
  if (closing.restore_focus && *closing.restore_focus) closing.restore_focus->focus(window);
  cx.notify();
}

void CloneSheet::validate(Cx& cx) {
  if (!open_ || busy()) return;
  std::pair<std::string, std::string> texts{open_->url_field.read(cx.app()).text(),
                                            open_->folder_field.read(cx.app()).text()};
  if (texts == open_->validated) return;
  open_->validated = texts;
  std::string url = trimmed(texts.first);
  const std::string& folder = texts.second;
  if (folder == open_->follow_text && open_->parent) {
    std::string candidate = followed_folder(url, *open_->parent);
    if (candidate != folder) {
      open_->follow_text = candidate;
      open_->folder_field.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(candidate, fcx); });
      return;
    }
  }
  FormCheck check = clone::validate(url, folder);
  open_->sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    s.set_error(check.error ? std::optional(frame::SharedString(*check.error)) : std::nullopt, scx);
    s.set_enabled("clone", check.valid);
    scx.notify();
  });
}

void CloneSheet::choose_folder(Cx& cx) {
  frame::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = false;
  options.accept_label = frame::SharedString("Choose");
  auto answer = cx.app().prompt_for_paths(options);
  cx.spawn([answer = std::move(answer)](frame::WeakEntity<CloneSheet> weak, frame::AsyncApp app) mutable
               -> frame::Task<void> {
      std::optional<frame::PathPromptResult> result = co_await answer;
      if (!result) co_return;
      if (!*result) {
        ZORV_WARN(kTarget, "the folder picker could not be opened", zorv_base::log::display("error", result->error()));
        co_return;
      }
      const auto& chosen = **result;
      if (!chosen || chosen->empty()) co_return;
      std::filesystem::path first = chosen->front();
      (void)weak.update(app, [&](CloneSheet& self, Cx& c) { self.folder_chosen(first, c); });
    })
      .detach();
}

void CloneSheet::folder_chosen(const std::filesystem::path& folder, Cx& cx) {
  if (!open_ || busy()) return;
  std::string url = trimmed(open_->url_field.read(cx.app()).text());
  std::string text = followed_folder(url, folder);
  open_->parent = folder;
  open_->follow_text = text;
  open_->folder_field.update(cx.app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(text, fcx); });
}

void CloneSheet::set_status(std::optional<std::string> status, Cx& cx) {
  open_->status = std::move(status);
  open_->sheet.update(cx.app(), [](Sheet&, Sheet::Cx& scx) { scx.notify(); });
  cx.notify();
}

void CloneSheet::on_sheet_event(const SheetEvent& event, frame::Window& window, Cx& cx) {
  if (!open_) return;
  if (event.kind == SheetEvent::Pressed) {
    if (event.id.view() == "clone") confirm(window, cx);
    return;
  }
  if (open_->running) {
    if (open_->cancel_requested) return;
    open_->running->cancel.cancel();
    open_->cancel_requested = true;
    set_status(std::string(kCancelling), cx);
    return;
  }
  // Cancelled while the folder is checked: the job starts no clone, and a clone that started
  // meanwhile is stopped when its handle arrives.
  if (open_->checking) open_->cancelled->store(true);
  close(window, cx);
}

void CloneSheet::confirm(frame::Window& window, Cx& cx) {
  // Checking counts as busy: a second confirm starts nothing.
  if (!open_ || busy()) return;
  std::string url = trimmed(open_->url_field.read(cx.app()).text());
  std::string folder = trimmed(open_->folder_field.read(cx.app()).text());
  if (!clone::validate(url, folder).valid) return;
  open_->sheet.update(cx.app(), [](Sheet& s, Sheet::Cx& scx) {
    s.set_error(std::nullopt, scx);
    s.set_enabled("clone", false);
    scx.notify();
  });
  open_->checking = true;
  submitted_url_ = url;
  set_status(std::string(kChecking), cx);
  const profiles::Profiles& model = profiles_.read(cx.app());
  StartClone start = start_;
  if (!start) {
    start = [workers = model.workers(), log = log_](const CloneRequest& request) {
      return zorv_git::operation::clone(request, workers, log);
    };
  }
  auto cancelled = open_->cancelled;
  auto answer = actions::on_workers<JobResult>(
      model.workers(), [url, folder, start = std::move(start), cancelled]() -> JobResult {
        auto request = zorv_git::operation::check_clone(url, folder);
        if (!request) return std::unexpected(request.error());
        if (cancelled->load()) return std::optional<OperationHandle>();
        OperationHandle handle = start(*request);
        if (cancelled->load()) handle.cancel.cancel();
        return std::optional<OperationHandle>(std::move(handle));
      });
  uint64_t opening = open_->opening;
  frame::WindowId window_id = window.id();
  cx.spawn([answer = std::move(answer), opening, window_id](frame::WeakEntity<CloneSheet> weak,
                                                            frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<JobResult> result = co_await answer;
      if (!result) {
        (void)weak.update(app, [&](CloneSheet& self, Cx& c) { self.show_error(opening, std::string(kNotStarted), c); });
        co_return;
      }
      if (!*result) {
        std::string text = result->error().message();
        (void)weak.update(app, [&](CloneSheet& self, Cx& c) { self.show_error(opening, text, c); });
        co_return;
      }
      if (!**result) co_return;  // cancelled before anything started
      OperationHandle handle = std::move(***result);
      bool following = false;
      (void)weak.update(app, [&](CloneSheet& self, Cx& c) {
        following = self.open_ && self.open_->opening == opening && !self.open_->cancelled->load();
        if (following) self.clone_started(opening, handle, c);
      });
      if (!following) {
        handle.cancel.cancel();
        co_return;
      }
      auto show = [&](CloneSheet& self, Cx& c, auto progress) { self.show_progress(opening, *progress, c); };
      frame::Task<bool> progress = frame::follow_newer(weak, app, handle.progress, frame::non_null, show);
      const bool closed = co_await progress;
      if (!closed) co_return;
      OperationHandle::Result outcome = co_await actions::final_result(handle);
      app.app().update_window(window_id, [&](frame::Window& w, frame::App& a) {
        (void)weak.update(a, [&](CloneSheet& self, Cx& c) { self.finish(opening, outcome, w, c); });
      });
    })
      .detach();
}

void CloneSheet::clone_started(uint64_t opening, OperationHandle handle, Cx& cx) {
  if (!open_ || open_->opening != opening) return;
  open_->checking = false;
  open_->running = Running{handle.cancel};
  set_status(std::string(kCloning), cx);
}

void CloneSheet::show_progress(uint64_t opening, const zorv_git::operation::OperationProgress& progress, Cx& cx) {
  if (!open_ || open_->opening != opening || open_->cancel_requested) return;
  set_status(progress_text(progress), cx);
}

void CloneSheet::finish(uint64_t opening, const OperationHandle::Result& outcome, frame::Window& window, Cx& cx) {
  if (!open_ || open_->opening != opening) return;
  open_->running.reset();
  if (outcome) {
    std::filesystem::path destination = trimmed(open_->folder_field.read(cx.app()).text());
    close(window, cx);
    profiles_.update(cx.app(), [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
      if (destination.has_parent_path() && destination.parent_path() != destination) {
        p.remember_clone_parent(destination.parent_path());
      }
      p.add_repos({destination}, pcx);
    });
    return;
  }
  const OperationError& error = *outcome.error();
  if (open_->cancel_requested || error.as<OperationError::Cancelled>()) {
    close(window, cx);
    return;
  }
  if (const auto* git = error.as<OperationError::Git>()) {
    show_error(opening, git_failure_text(git->stderr_text, submitted_url_), cx);
    return;
  }
  show_error(opening, error.message(), cx);
}

void CloneSheet::show_error(uint64_t opening, std::string text, Cx& cx) {
  if (!open_ || open_->opening != opening) return;
  open_->running.reset();
  open_->checking = false;
  open_->cancel_requested = false;
  open_->status.reset();
  // The error stands for the texts as they are now; only an edit after it clears it.
  open_->validated.emplace(open_->url_field.read(cx.app()).text(), open_->folder_field.read(cx.app()).text());
  open_->sheet.update(cx.app(), [&](Sheet& s, Sheet::Cx& scx) {
    s.set_error(frame::SharedString(text), scx);
    s.set_enabled("clone", true);
    scx.notify();
  });
  cx.notify();
}

frame::AnyElement CloneSheet::render(frame::Window& window, Cx& cx) {
  if (!open_) return frame::into_element(frame::div());
  if (!open_->focus_given) {
    open_->focus_given = true;
    window.defer(cx.app(), [sheet = open_->sheet](frame::Window& w, frame::App& app) {
      sheet.update(app, [&](Sheet& s, Sheet::Cx&) { s.initial_focus(w); });
    });
  }
  return frame::into_element(frame::div().id("clone-sheet").absolute().inset(frame::px(0)).child(open_->sheet));
}

}  // namespace zorv_app::clone
