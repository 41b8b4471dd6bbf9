#include "zorv_app/notice/outcome_text.h"

#include "zorv_app/notice/shown_git_text.h"
#include "zorv_base/utf8.h"

namespace zorv_app::notice {

namespace {
__extension__ using Wide = unsigned __int128;
}  // namespace

std::string outcome_text(const zorv_git::operation::OperationError& error) { return outcome_text(error, nullptr); }

std::string outcome_text(const zorv_git::operation::OperationError& error,
                         const zorv_git::refs_view::RefsSnapshot* refs) {
  if (const auto* git = error.as<zorv_git::operation::OperationError::Git>()) {
    std::string_view trimmed = zorv_base::trim_white_space(git->stderr_text);
    if (!trimmed.empty()) {
      std::string out;
      for (char c : trimmed) {
        if (c == '\t') {
          out += "    ";
        } else {
          out += c;
        }
      }
      return shown_git_text(out, refs);
    }
  }
  return shown_git_text(error.message(), refs);
}

std::string_view reason_line(std::string_view text) {
  std::string_view first;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (const size_t cr = line.rfind('\r'); cr != std::string_view::npos) line.remove_prefix(cr + 1);
    line = zorv_base::trim_white_space(line);
    if (line.empty()) continue;
    if (line.starts_with("fatal:") || line.starts_with("error:")) return line;
    if (first.empty()) first = line;
  }
  return first;
}

std::string progress_text(std::string_view label, const zorv_git::operation::OperationProgress& progress) {
  using Kind = zorv_git::operation::OperationProgress::Kind;
  if (progress.kind == Kind::WaitingForLock) return "Waiting for another Git process…";
  std::string out(label);
  out += "…";
  if (progress.kind == Kind::Phase) {
    uint64_t total = progress.phase.total.value_or(0);
    Wide percent = 100;
    if (total != 0) percent = static_cast<Wide>(progress.phase.current) * 100 / total;
    if (percent > 100) percent = 100;
    out += " " + std::to_string(static_cast<unsigned>(percent)) + "%";
  }
  return out;
}

void report_progress(std::string_view label, const zorv_git::operation::OperationProgress& progress,
                     const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app) {
  using zorv_ui::components::notice::Notice;
  frame::SharedString text(progress_text(label, progress));
  notice.update(app, [&](Notice& n, Notice::Cx& cx) { n.start(std::move(text), cx); });
}

zorv_ui::components::notice::ToastAction cancel_action(zorv_git::cli::CancelSender cancel) {
  return zorv_ui::components::notice::ToastAction(frame::SharedString(std::string_view("Cancel")),
                                                  [cancel = std::move(cancel)](frame::Window&, frame::App&) { cancel.cancel(); });
}

void offer_cancel(const zorv_git::cli::CancelSender& cancel,
                  const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app) {
  using zorv_ui::components::notice::Notice;
  notice.update(app, [&](Notice& n, Notice::Cx& cx) {
    if (n.is_running()) n.set_action(cancel_action(cancel), cx);
  });
}

void withdraw_cancel(const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app) {
  using zorv_ui::components::notice::Notice;
  notice.update(app, [](Notice& n, Notice::Cx& cx) {
    if (n.is_running() && n.action()) n.set_action(std::nullopt, cx);
  });
}

}  // namespace zorv_app::notice
