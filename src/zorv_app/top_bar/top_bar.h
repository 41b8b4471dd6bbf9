#pragma once

// TopBar: the bar above a repository's graph. From left to right the sidebar toggle, the
// commit search field with its match counter and its panel of ready-made terms, and the
// new-branch button. Every change of the field's text reaches the repository's CommitSearch
// at once.

#include <optional>
#include <string>
#include <string_view>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/search/chips.h"
#include "zorv_app/search/commit_search.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::top_bar {

inline constexpr float kBarHeight = 52;
inline constexpr size_t kSuggestions = 6;

class TopBar {
 public:
  using Cx = frame::Context<TopBar>;

  TopBar(frame::Entity<repo::OpenRepo> repo, frame::Entity<search::CommitSearch> search, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);
  frame::AnyElement search_field(frame::Window& window, Cx& cx);

  void set_sidebar_hidden(bool hidden, Cx& cx);
  // The repository's integrate actions, whose in-progress banner the bar draws under it.
  void set_integrate(frame::Entity<integrate::IntegrateActions> actions, Cx& cx);
  // The view drawn at the bar's right end (the remote bar).
  void set_trailing(frame::AnyView view, Cx& cx);
  // The profiles model, which says whose name the Mine chip searches for.
  void set_profiles(frame::Entity<profiles::Profiles> profiles, Cx& cx);
  void focus_search(frame::Window& window, Cx& cx);
  bool search_has_focus(const frame::Window& window, frame::App& app) const;

  // The edits behind the panel's pills.
  void append_term(std::string_view term, Cx& cx);
  void apply_chip(search::chips::SearchChip chip, frame::Window& window, Cx& cx);
  void accept_author(std::string_view name, frame::Window& window, Cx& cx);
  // The user's name for this repository: the identity name of the profile it belongs to;
  // none without profiles, an owning profile or a name.
  std::optional<std::string> own_author_name(frame::App& app) const;
  // Empties the field, which ends the search.
  void dismiss(Cx& cx);
  void step(search::Direction direction, Cx& cx);

  const frame::Entity<zorv_ui::text_field::TextField>& field() const { return field_; }
  const frame::Entity<search::CommitSearch>& search() const { return search_; }
  // The reporter that the repository's actions share for their progress and failures.
  const frame::Entity<zorv_ui::components::notice::Notice>& notice() const { return notice_; }
  bool date_menu_open() const { return date_menu_open_; }
  bool sidebar_hidden() const { return sidebar_hidden_; }

 private:
  void set_text(std::string_view text, Cx& cx);
  frame::AnyElement panel(const std::string& text, Cx& cx);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<search::CommitSearch> search_;
  frame::Entity<zorv_ui::text_field::TextField> field_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  std::optional<frame::Entity<integrate::IntegrateActions>> integrate_;
  frame::Subscription integrate_observation_;
  std::optional<frame::AnyView> trailing_;
  std::optional<frame::Entity<profiles::Profiles>> profiles_;
  bool date_menu_open_ = false;
  bool sidebar_hidden_ = false;
  frame::Subscription repo_observer_;
  frame::Subscription search_observer_;
  frame::Subscription field_observer_;
};

}  // namespace zorv_app::top_bar
