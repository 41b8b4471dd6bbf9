#pragma once

// UndoActions: takes back the last operation of one open repository. It keeps its own copy of
// the runner's last record and whether that record can still be undone, checked again on a
// worker after every new record and every refresh of the repository; only the check started
// by the latest refresh may change the answer. The undo itself runs on the same runner as
// every other operation.

#include <cstdint>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_git/refresh/refresher.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::undo {

using zorv_git::operation::UndoRecord;
using zorv_git::operation::UndoRefusal;

class UndoActions {
 public:
  using Cx = frame::Context<UndoActions>;
  using RefreshReader = zorv_git::refresh::ResultReader<zorv_git::refresh::RefreshState>;

  // `refresh` replaces the repository's own change watcher as the signal to check again.
  static frame::Entity<UndoActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                           frame::Entity<zorv_ui::components::notice::Notice> notice,
                                           std::optional<RefreshReader> refresh = std::nullopt);

  // Takes back the last operation, or says why not.
  void undo(Cx& cx);
  // The graph menus' entry.
  static zorv_ui::components::menu::MenuItem menu_item(const frame::Entity<UndoActions>& self, frame::App& app);

  const std::optional<UndoRecord>& record() const { return record_; }
  const std::optional<UndoRefusal>& refusal() const { return refusal_; }
  bool running() const { return running_; }
  uint64_t generation() const { return generation_; }

  // ---- Steps the tasks run.
  void take_record(std::optional<UndoRecord> record, Cx& cx);
  void refresh(Cx& cx);
  void take_check(std::optional<UndoRefusal> answer, uint64_t generation, Cx& cx);
  void finish_undo(const std::string& label, const zorv_git::operation::OperationHandle::Result& result, Cx& cx);

 private:
  UndoActions() = default;
  void report_failure(const std::string& text, Cx& cx);

  std::optional<UndoRecord> record_;
  std::optional<UndoRefusal> refusal_;
  frame::Task<void> record_watcher_;
  frame::Task<void> refresh_watcher_;
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  uint64_t generation_ = 0;
  bool running_ = false;
};

// "Undo {} failed: {}" with the line of git's answer that says why (notice::reason_line);
// "Undo {} failed" when git said nothing.
std::string undo_failure_text(const std::string& label, const zorv_git::operation::OperationError& error);

}  // namespace zorv_app::undo
