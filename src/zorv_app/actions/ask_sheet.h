#pragma once

// The one open question of an actions entity: a modal sheet with the request its confirmation
// carries out. An ask takes the keyboard once it is on screen and gives it back when it
// closes; its generation tells a late answer to an ask that was closed or replaced meanwhile,
// which then stays out of the sheet on screen. SheetHost is the simpler form for owners whose
// sheets carry no request, error or busy state.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/app.h"
#include "frame/div.h"
#include "frame/entity.h"
#include "frame/focus.h"
#include "frame/window.h"
#include "zorv_ui/components/sheet.h"

namespace zorv_app::actions {

using zorv_ui::components::sheet::Sheet;

namespace detail {
// Gives the keyboard to the sheet: its first field, else its default button.
inline void focus_sheet(const frame::Entity<Sheet>& sheet, frame::Window& window, frame::App& app) {
  sheet.update(app, [&](Sheet& s, Sheet::Cx&) { s.initial_focus(window); });
}
inline void give_back(const std::optional<frame::FocusHandle>& to, frame::Window& window) {
  if (to && *to && !to->is_focused(window)) to->focus(window);
}
}  // namespace detail

template <class R>
class AskSheet {
 public:
  struct Open {
    std::vector<frame::Subscription> subscriptions;
    R request;
    std::optional<frame::FocusHandle> focus_back;
    std::optional<std::string> error;
    frame::Entity<Sheet> sheet;
    uint64_t generation = 0;
    bool busy = false;
    bool focus_taken = false;
  };

  const std::optional<Open>& ask() const { return open_; }
  std::optional<Open>& ask() { return open_; }
  uint64_t opened() const { return opened_; }

  // Replaces an open ask; the focus it took is given back later to where it was before the
  // first ask of a chain.
  void open(frame::Entity<Sheet> sheet, R request, std::optional<std::string> error,
            std::vector<frame::Subscription> subscriptions, frame::App& app) {
    if (error)
      sheet.update(app, [&](Sheet& s, Sheet::Cx& cx) { s.set_error(frame::SharedString(*error), cx); });
    std::optional<frame::FocusHandle> back;
    if (open_ && open_->focus_taken) back = std::move(open_->focus_back);
    open_.reset();
    open_.emplace(Open{std::move(subscriptions), std::move(request), std::move(back), std::move(error),
                       std::move(sheet), opened_, false, false});
    ++opened_;
  }

  // Run once the owner's render has put the sheet on screen.
  void take_focus(frame::Window& window, frame::App& app) {
    if (!open_ || open_->focus_taken) return;
    if (!open_->focus_back) {
      frame::FocusHandle now = window.focused();
      if (now) open_->focus_back = std::move(now);
    }
    open_->focus_taken = true;
    detail::focus_sheet(open_->sheet, window, app);
  }

  // A failure shown inside the open sheet, which can then be confirmed again; `details` is
  // the whole answer the line was taken from.
  void show_error(std::string text, frame::App& app, std::optional<std::string> details = std::nullopt) {
    if (!open_) return;
    open_->busy = false;
    open_->error = text;
    open_->sheet.update(app, [&](Sheet& s, Sheet::Cx& cx) {
      s.set_error(frame::SharedString(text), cx,
                  details ? std::optional(frame::SharedString(std::move(*details))) : std::nullopt);
    });
  }

  // The owner starts carrying out a confirmation: the ask's generation, or nothing while an
  // earlier confirmation is still running.
  std::optional<uint64_t> begin_confirm() {
    if (!open_ || open_->busy) return std::nullopt;
    open_->busy = true;
    return open_->generation;
  }
  // A failure of the work started for `generation`: shown in the sheet when that ask is still
  // the open one; false when it was closed or replaced, and the owner reports it elsewhere.
  bool show_error_of(uint64_t generation, std::string text, frame::App& app) {
    if (!open_ || open_->generation != generation) return false;
    show_error(std::move(text), app);
    return true;
  }

  void close(frame::Window& window) {
    if (!open_) return;
    Open closing = std::move(*open_);
    open_.reset();
    if (closing.focus_taken) detail::give_back(closing.focus_back, window);
  }

  // Covers the owner's area; empty while no ask is open.
  frame::AnyElement render_over() const {
    auto over = frame::div().absolute().inset(frame::px(0));
    if (!open_) return frame::into_element(frame::div());
    return frame::into_element(std::move(over).child(open_->sheet));
  }

 private:
  std::optional<Open> open_;
  uint64_t opened_ = 0;
};

// A sheet of an owner that keeps no request with it; made whole when it opens.
struct SheetHost {
  std::optional<frame::FocusHandle> focus_back;
  frame::Entity<Sheet> sheet;
  frame::Subscription subscription;
  bool focus_taken = false;

  void take_focus(frame::Window& window, frame::App& app) {
    if (focus_taken) return;
    frame::FocusHandle now = window.focused();
    focus_back = now ? std::optional(std::move(now)) : std::nullopt;
    focus_taken = true;
    detail::focus_sheet(sheet, window, app);
  }
  // Gives the keyboard back; the host is dropped afterwards.
  void close(frame::Window& window) {
    if (focus_taken) detail::give_back(focus_back, window);
    focus_back.reset();
  }
};

}  // namespace zorv_app::actions
