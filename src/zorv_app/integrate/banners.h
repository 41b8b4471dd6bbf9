#pragma once

// What shows that git has an operation in progress: the top bar's banner with its Abort, Skip
// and Continue buttons, the inspector's bisect banner and the one-line progress label of the
// inspector and the commit box. All are rebuilt from the integrate actions on every draw.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "zorv_app/integrate/integrate_actions.h"

namespace zorv_app::integrate {

struct BannerButton {
  std::string label;
  std::string id;
  bool emphasised = false;
  bool disabled = false;
  IntegrateRequest request;
};

struct BannerModel {
  std::string text;
  std::vector<BannerButton> buttons;
};

// "Ready to continue", "1 conflict", "{} conflicts".
std::string conflict_detail(uint64_t conflicts);

// None while nothing is in progress.
std::optional<BannerModel> top_bar_banner_model(const InProgressState& state, bool busy, uint64_t conflicts);
// None unless a bisect is in progress: "Bisecting", the detail and its Abort button.
std::optional<BannerModel> inspector_banner_model(const InProgressState& state, bool busy, uint64_t conflicts);
// "{} · {}" with the operation's label and the detail; the flag tells of conflicts.
std::optional<std::pair<std::string, bool>> progress_label_of(const InProgressState& state, uint64_t conflicts);

// The conflicted files of the repository's latest status.
uint64_t conflict_count(const IntegrateActions& actions, frame::App& app);

std::optional<frame::AnyElement> top_bar_banner(const frame::Entity<IntegrateActions>& actions, frame::App& app);
std::optional<frame::AnyElement> inspector_banner(const frame::Entity<IntegrateActions>& actions, frame::App& app);
std::optional<std::pair<std::string, bool>> progress_label(const frame::Entity<IntegrateActions>& actions,
                                                           frame::App& app);

}  // namespace zorv_app::integrate
