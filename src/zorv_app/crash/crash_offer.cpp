/*
 * Finds a saved report on a worker, offers it in a sheet and, once the sheet closes, retires the
 * folder's reports on a worker. offer_reports_in starts the search and passes its result to show,
 * which builds the sheet and subscribes to its events. render defers focus_sheet until the frame
 * is done, and on_sheet_event ends in dismiss unless the file was merely shown. report_ and sheet_
 * are set and cleared together.
 */
#include "zorv_app/crash/crash_offer.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/overlay.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/crash/crash.h"
#include "zorv_ui/theme/theme.h"

#ifndef ZORV_CRASH_REPORT_ADDRESS
// Used only when the build does not define an address itself.
#define ZORV_CRASH_REPORT_ADDRESS "crash-reports@lorvandel.io"
#endif

namespace zorv_app::crash {

namespace {

using zorv_ui::components::sheet::NewSheetButton;
using zorv_ui::components::sheet::SheetButtonRole;

constexpr std::string_view kProductName = "Lorvandel";
// Above the window's content and its menus, below the window's prompts.
constexpr int kOverlayPriority = 4;

}  // namespace

std::string_view mail_address() { return ZORV_CRASH_REPORT_ADDRESS; }

void CrashOffer::show(CrashReport report, Cx& cx) {
  // The subscription goes first, so that no event of an earlier sheet arrives while it is being
  // replaced.
  sheet_events_.reset();
  sheet_.reset();
  report_.reset();
  // The content builder keeps its own copy of this text, because report is moved into report_
  // further down.
  const std::string details = detail_block(report.text);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet(frame::SharedString(fmt::format("{} ran into a problem last time", kProductName)), scx.app())
        .message("A crash report was saved locally. Nothing has been sent.")
        .child([details](frame::Window&, frame::App& app) {
          const auto& theme = zorv_ui::theme::Theme::global(app);
          return frame::div()
              .id("crash-details")
              .w_full()
              .p(frame::px(8))
              .rounded(6)
              .bg(theme.panel_alt)
              .font_family("Geist Mono")
              .text_size(frame::px(12))
              .text_color(theme.text_muted)
              .child(frame::text(frame::SharedString(details)));
        })
        .cancel_label("Not now")
        .button(NewSheetButton("reveal", "Show file").with_role(SheetButtonRole::Secondary), scx.app())
        .button(NewSheetButton("email", "Review email…").with_role(SheetButtonRole::Primary), scx.app());
  });
  // A new sheet takes the focus afresh, so what was remembered for an earlier one is dropped.
  focus_before_.reset();
  sheet_focused_ = false;
  sheet_events_ = cx.subscribe<SheetEvent>(
      sheet, [](CrashOffer& self, const frame::Entity<Sheet>&, const SheetEvent& event, Cx& scx) {
        self.on_sheet_event(event, scx);
      });
  report_ = std::move(report);
  sheet_ = std::move(sheet);
  cx.notify();
}

void CrashOffer::on_sheet_event(const SheetEvent& event, Cx& cx) {
  // An event that arrives after dismiss finds no report and is ignored.
  if (!report_) return;
  // Showing the file leaves the sheet open and the report unretired; the other events, the e-mail
  // button's included, go on to dismiss.
  if (event.kind == SheetEvent::Pressed && event.id.view() == "reveal") {
    (void)cx.app().reveal_path(report_->path.string());
    return;
  }
  if (event.kind == SheetEvent::Pressed && event.id.view() == "email") {
    (void)cx.app().open_url(mail_link(mail_address(), *report_));
  }
  dismiss(cx);
}

void CrashOffer::dismiss(Cx& cx) {
  std::optional<CrashReport> report = std::move(report_);
  // A moved-from optional still holds a value, so it has to be reset for report_ to read as empty.
  report_.reset();
  sheet_events_.reset();
  sheet_.reset();
  if (focus_before_ && *focus_before_) {
    frame::FocusHandle back = *focus_before_;
    cx.app().update_window(window_, [&](frame::Window& w, frame::App&) { back.focus(w); });
  }
  focus_before_.reset();
  cx.notify();
  // The task captures just the folder, so it does not depend on this object while it runs on the
  // worker.
  if (report && report->path.has_parent_path()) {
    (void)workers_.send(zorv_git::Task([folder = report->path.parent_path()] { retire_reports(folder); }));
  }
}

void CrashOffer::focus_sheet(frame::Window& window, Cx& cx) {
  // Several frames may each have deferred a call before the first one runs, and the sheet may have
  // closed since.
  if (!sheet_ || sheet_focused_) return;
  // Read before initial_focus moves the focus, so that dismiss can give it back.
  frame::FocusHandle now = window.focused();
  focus_before_.reset();
  if (now) focus_before_ = std::move(now);
  sheet_focused_ = true;
  sheet_->update(cx.app(), [&](Sheet& s, Sheet::Cx&) { s.initial_focus(window); });
  cx.notify();
}

frame::AnyElement CrashOffer::render(frame::Window& window, Cx& cx) {
  if (!report_ || !sheet_) return frame::into_element(frame::div());
  if (!sheet_focused_) {
    // The weak handle turns the deferred call into nothing if the offer is gone by then.
    window.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](CrashOffer& o, Cx& c) { o.focus_sheet(w, c); });
    });
  }
  return frame::into_element(
      frame::deferred(frame::div().id("crash-offer").absolute().inset(frame::px(0)).child(*sheet_))
          .priority(kOverlayPriority));
}

frame::Entity<CrashOffer> offer_saved_report(zorv_git::RepoWorkers workers, bool enabled, frame::Window& window,
                                             frame::App& app) {
  return offer_reports_in(folder(), std::move(workers), enabled, window, app);
}

frame::Entity<CrashOffer> offer_reports_in(const std::optional<std::filesystem::path>& folder,
                                           zorv_git::RepoWorkers workers, bool enabled, frame::Window& window,
                                           frame::App& app) {
  auto offer = app.new_entity<CrashOffer>(
      [&](CrashOffer::Cx&) { return CrashOffer(workers, window.id()); });
  // The entity is returned even with nothing to look for; it then renders an empty element, so the
  // caller needs no special case.
  if (!enabled || !folder) return offer;
  auto found = actions::on_workers<std::optional<CrashReport>>(workers, [dir = *folder] { return find_latest_report(dir); });
  offer.update(app, [&](CrashOffer& o, CrashOffer::Cx& cx) {
    // The offer owns this task, so the task holds it weakly; a strong handle would make the two
    // keep each other alive.
    o.set_task(cx.spawn([found = std::move(found)](frame::WeakEntity<CrashOffer> weak,
                                                    frame::AsyncApp async) mutable -> frame::Task<void> {
      // The outer optional is empty when the worker gave no result, the inner one when there is no
      // report to offer.
      std::optional<std::optional<CrashReport>> report = co_await found;
      if (!report || !*report) co_return;
      (void)weak.update(async, [&](CrashOffer& self, CrashOffer::Cx& c) { self.show(std::move(**report), c); });
    }));
  });
  return offer;
}

}  // namespace zorv_app::crash
