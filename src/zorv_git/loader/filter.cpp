/*
 * Gives a listed ref its role in two steps: whether the filter hides it, then whether the focus
 * makes it a tip regardless.
 */
#include "zorv_git/loader/filter.h"

namespace zorv_git::loader {

RefRole HistoryFilter::ref_role(RefKind kind, std::string_view full_name, const HeadNames& head,
                                bool focus_present) const {
  bool is_hidden = false;
  switch (kind) {
    case RefKind::Head:
      // HEAD is hidden along with its branch; without a branch it is not hidden.
      is_hidden = head.branch && hidden.count(*head.branch) > 0;
      break;
    case RefKind::RemoteBranch:
      is_hidden = hide_remote_branches || hidden.count(std::string(full_name)) > 0;
      break;
    case RefKind::Tag:
      is_hidden = hide_tags || hidden.count(std::string(full_name)) > 0;
      break;
    case RefKind::LocalBranch:
      is_hidden = hidden.count(std::string(full_name)) > 0;
      break;
  }
  const RefRole not_tip = is_hidden ? RefRole::Hidden : RefRole::LabelOnly;
  switch (focus.kind) {
    case HistoryFocus::Kind::CurrentBranch:
      if (kind == RefKind::Head) return RefRole::Tip;
      // The current branch and its upstream are tips even when hidden, for example with remote
      // branches turned off.
      if ((head.branch && full_name == *head.branch) || (head.upstream && full_name == *head.upstream))
        return RefRole::Tip;
      return not_tip;
    case HistoryFocus::Kind::Ref:
      if (focus_present) return full_name == focus.ref ? RefRole::Tip : not_tip;
      // A focused ref missing from the listing falls back to showing every ref that is not hidden.
      break;
    case HistoryFocus::Kind::All:
      break;
  }
  return is_hidden ? RefRole::Hidden : RefRole::Tip;
}

}  // namespace zorv_git::loader
