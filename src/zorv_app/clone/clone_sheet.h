#pragma once

// The clone sheet: a URL, a destination folder that follows the URL until the user types one,
// the status line of a running clone, Cancel and Clone. Pressing Clone checks the destination
// and starts the clone on a repository worker; a finished clone joins the active profile.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/subscription.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_git/operation/remotes/clone.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::clone {

using zorv_git::operation::CloneRequest;
using zorv_git::operation::OperationHandle;

// Starts the checked clone (on the worker thread that checked it).
using StartClone = std::function<OperationHandle(const CloneRequest&)>;

class CloneSheet {
 public:
  using Cx = frame::Context<CloneSheet>;
  using Sheet = zorv_ui::components::sheet::Sheet;
  using SheetEvent = zorv_ui::components::sheet::SheetEvent;
  using TextField = zorv_ui::text_field::TextField;

  // `start` defaults to running `git clone` on a runner of its own with the command log.
  CloneSheet(frame::Entity<profiles::Profiles> profiles, std::shared_ptr<zorv_git::operation::CommandLog> log,
             StartClone start = {});

  void open(frame::Window& window, Cx& cx);
  void close(frame::Window& window, Cx& cx);
  void validate(Cx& cx);
  void choose_folder(Cx& cx);
  void folder_chosen(const std::filesystem::path& folder, Cx& cx);
  void on_sheet_event(const SheetEvent& event, frame::Window& window, Cx& cx);

  bool is_open() const { return open_.has_value(); }
  // Checking the folder or cloning: the form is locked and Clone does nothing.
  bool busy() const { return open_ && (open_->checking || open_->running); }
  std::optional<std::string> status() const;
  std::optional<frame::Entity<Sheet>> sheet() const;
  std::optional<frame::Entity<TextField>> url_field() const;
  std::optional<frame::Entity<TextField>> folder_field() const;

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  struct Running {
    zorv_git::cli::CancelSender cancel;
  };
  struct Open {
    std::optional<Running> running;
    bool checking = false;
    // Set by a cancel while checking: the job then starts no clone.
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::string follow_text;
    // The two texts the last validation saw: a field also notifies when only its caret
    // blinks, and that must not clear an error shown since.
    std::optional<std::pair<std::string, std::string>> validated;
    std::optional<std::filesystem::path> parent;
    std::optional<std::string> status;
    frame::Entity<Sheet> sheet;
    frame::Entity<TextField> url_field;
    frame::Entity<TextField> folder_field;
    bool cancel_requested = false;
    bool focus_given = false;
    std::optional<frame::FocusHandle> restore_focus;
    std::vector<frame::Subscription> subscriptions;
    uint64_t opening = 0;
    frame::WindowId window = 0;
  };

  void confirm(frame::Window& window, Cx& cx);
  void clone_started(uint64_t opening, OperationHandle handle, Cx& cx);
  void show_progress(uint64_t opening, const zorv_git::operation::OperationProgress& progress, Cx& cx);
  void finish(uint64_t opening, const OperationHandle::Result& outcome, frame::Window& window, Cx& cx);
  void show_error(uint64_t opening, std::string text, Cx& cx);
  void set_status(std::optional<std::string> status, Cx& cx);

  frame::Entity<profiles::Profiles> profiles_;
  std::shared_ptr<zorv_git::operation::CommandLog> log_;
  StartClone start_;
  std::optional<Open> open_;
  uint64_t openings_ = 0;
  std::string submitted_url_;
};

}  // namespace zorv_app::clone
