#pragma once

// The offer of a saved crash report at start-up: a sheet saying that a report was saved
// locally and nothing was sent, with its location and message lines, "Show file" (the file
// manager), "Review email…" (a draft with the report in its body) and "Not now". However it
// closes, the report is marked as offered and the folder keeps its ten newest files.

#include <filesystem>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/subscription.h"
#include "zorv_app/crash/offer_texts.h"
#include "zorv_git/workers.h"
#include "zorv_ui/components/sheet.h"

namespace zorv_app::crash {

// The address crash reports are mailed to (a build setting).
std::string_view mail_address();

class CrashOffer {
 public:
  using Cx = frame::Context<CrashOffer>;
  using Sheet = zorv_ui::components::sheet::Sheet;
  using SheetEvent = zorv_ui::components::sheet::SheetEvent;

  CrashOffer(zorv_git::RepoWorkers workers, frame::WindowId window) : workers_(std::move(workers)), window_(window) {}

  void show(CrashReport report, Cx& cx);
  void on_sheet_event(const SheetEvent& event, Cx& cx);
  // After a frame that drew the sheet: the sheet takes the keyboard, once.
  void focus_sheet(frame::Window& window, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);

  const std::optional<CrashReport>& report() const { return report_; }
  const std::optional<frame::Entity<Sheet>>& sheet() const { return sheet_; }
  bool searching() const { return task_.has_value(); }
  void set_task(frame::Task<void> task) { task_ = std::move(task); }

 private:
  void dismiss(Cx& cx);

  zorv_git::RepoWorkers workers_;
  frame::WindowId window_;
  std::optional<CrashReport> report_;
  std::optional<frame::Entity<Sheet>> sheet_;
  std::optional<frame::Subscription> sheet_events_;
  std::optional<frame::FocusHandle> focus_before_;
  bool sheet_focused_ = false;
  std::optional<frame::Task<void>> task_;
};

// The offer of the main window: when `enabled` and there is a crash folder, the newest
// unoffered report is looked for on a worker and offered once found.
frame::Entity<CrashOffer> offer_saved_report(zorv_git::RepoWorkers workers, bool enabled, frame::Window& window,
                                             frame::App& app);
// The same over the reports of `folder` (none: never offers anything).
frame::Entity<CrashOffer> offer_reports_in(const std::optional<std::filesystem::path>& folder,
                                           zorv_git::RepoWorkers workers, bool enabled, frame::Window& window,
                                           frame::App& app);

}  // namespace zorv_app::crash
