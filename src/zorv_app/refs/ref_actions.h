#pragma once

// The branch, tag and stash actions of one open repository. Each takes a request and either
// opens a sheet (names, confirmations, the stash message) or submits an operation to the
// repository's runner; a task follows the operation into the entity's notice and hands the
// outcome back to be worded: a toast, an error line in the sheet that is still open, a
// follow-up sheet, or a failure toast with "Details". Branch and tag actions share one notice.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/refs/outcome.h"
#include "zorv_app/refs/requests.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::refs {

using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationRequest;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::text_field::TextField;

// A checkout or pop came back with conflicts: the first conflicted path.
struct OpenConflict {
  std::string path;
};
// A pop stopped on conflicts.
struct ShowConflicts {};

class TagActions;

// Hands an operation to a runner: the repository's own unless a test gives another.
using Submit = std::function<OperationHandle(OperationRequest)>;

// What a branch operation carries to its outcome.
struct BranchFollowUp {
  std::optional<std::string> force_delete;  // a plain delete's branch
  struct Message {
    std::string text;
  };
  struct Checkout {
    CheckoutTarget target;
    uint64_t changed = 0;
  };
  std::variant<Message, Checkout, CheckoutAndUpdate> then;
};

struct BranchAsk {
  struct Create {
    std::string typed;
    frame::Entity<TextField> field;
    StartPoint at;
  };
  struct Rename {
    std::string old_name;
    std::string typed;
    frame::Entity<TextField> field;
  };
  struct ForceDelete {
    std::string name;
  };
  struct DeleteFromRemote {
    std::string remote, branch;
  };
  struct Failure {};
  std::variant<Create, Rename, ForceDelete, DeleteFromRemote, Failure> kind;
};

// The distinct paths among the status's entries.
uint64_t changed_paths(const zorv_git::status::WorkingStatus* status);
// "'{}' is not a valid branch name" for a typed name git would refuse; none for an empty one.
std::optional<std::string> branch_name_error(const std::string& typed);
// "'{}' is not a valid tag name", "tag '{}' already exists", or none (also for an empty name).
std::optional<std::string> tag_name_error(const std::string& typed, const RefsSnapshot* refs);

class BranchActions {
 public:
  using Cx = frame::Context<BranchActions>;

  static frame::Entity<BranchActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                             frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
                                             Submit submit = {});

  void run(BranchRequest request, Cx& cx);
  // A double click or label press on a ref: checks a branch out unless it is HEAD already.
  void checkout_ref(RefKind kind, const std::string& name, Cx& cx);
  void submit(OperationRequest request, BranchFollowUp follow_up, bool from_sheet, Cx& cx);
  void finish(const OperationHandle::Result& result, const std::string& label, const BranchFollowUp& follow_up,
              bool from_sheet, uint64_t generation, Cx& cx);
  // The switcher of the work-in-progress row's branch chip.
  void open_branch_menu(frame::Point<float> position, frame::Window& window, Cx& cx);
  // The checked-out branch's pull-request entry in the switcher.
  void set_pull_request_item(std::function<MenuItem(const std::string& branch, frame::App& app)> item) {
    pull_request_item_ = std::move(item);
  }

  // The entries of a ref's context menu and the way they run.
  EntryRunner runner() const;
  std::array<std::vector<MenuItem>, 4> ref_menu_entries(RefKind kind, const std::string& name, frame::App& app) const;

  frame::AnyElement render(frame::Window& window, Cx& cx);

  const actions::AskSheet<BranchAsk>& ask() const { return ask_; }
  const frame::Entity<TagActions>& tags() const { return tags_; }
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }

  // ---- The sheets
  void open_ask(frame::Entity<Sheet> sheet, BranchAsk request, std::optional<std::string> error, Cx& cx);
  void close_ask(Cx& cx);
  void answer(const SheetEvent& event, Cx& cx);
  void check_name(Cx& cx);
  void update_buttons(Cx& cx);
  void show_failure(const std::string& label, const std::string& text, Cx& cx);
  // The sheet on screen takes the keyboard.
  void take_focus_now(frame::Window& window, frame::App& app);

 private:
  BranchActions() = default;
  void submit_from_sheet(OperationRequest request, std::string success, Cx& cx);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<Notice> notice_;
  frame::Entity<TagActions> tags_;
  actions::AskSheet<BranchAsk> ask_;
  frame::WindowId window_ = 0;
  zorv_ui::components::menu::MenuAtPointer menu_;
  std::function<MenuItem(const std::string& branch, frame::App& app)> pull_request_item_;
  Submit submit_;
  frame::WeakEntity<BranchActions> weak_;
};

struct TagAsk {
  struct Create {
    std::string typed;
    frame::Entity<TextField> name;
    frame::Entity<TextField> message;
    std::optional<Oid> target;
  };
  struct Delete {
    std::string name;
  };
  struct DeleteFromRemote {
    std::string name, remote;
  };
  struct Failure {};
  std::variant<Create, Delete, DeleteFromRemote, Failure> kind;
};

class TagActions {
 public:
  using Cx = frame::Context<TagActions>;

  TagActions(frame::Entity<repo::OpenRepo> repo, frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
             Submit submit = {})
      : repo_(std::move(repo)), refs_(std::move(refs)), notice_(std::move(notice)), submit_(std::move(submit)) {}

  void run(TagRequest request, Cx& cx);
  void answer(const SheetEvent& event, Cx& cx);
  void check_name(Cx& cx);
  void submit(OperationRequest request, std::string success, bool from_sheet, Cx& cx);
  void finish(const OperationHandle::Result& result, const std::string& label, const std::string& success,
              bool from_sheet, uint64_t generation, Cx& cx);
  void show_failure(const std::string& label, const std::string& text, Cx& cx);
  void open_ask(frame::Entity<Sheet> sheet, TagAsk request, std::optional<std::string> error,
                std::vector<frame::Subscription> more, Cx& cx);
  void close_ask(Cx& cx);
  void take_focus_now(frame::Window& window, frame::App& app);

  frame::AnyElement render(frame::Window& window, Cx& cx);
  const actions::AskSheet<TagAsk>& ask() const { return ask_; }

 private:
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<Notice> notice_;
  actions::AskSheet<TagAsk> ask_;
  frame::WindowId window_ = 0;
  Submit submit_;
};

namespace stash {
struct Stash {};
struct Apply {
  Oid id;
};
struct Pop {
  Oid id;
};
struct Drop {
  Oid id;
};
}  // namespace stash
using StashRequest = std::variant<stash::Stash, stash::Apply, stash::Pop, stash::Drop>;

struct StashAsk {
  struct Stash {
    frame::Entity<TextField> message;
    std::shared_ptr<bool> include_untracked;
  };
  struct Drop {
    Oid id;
  };
  struct Failure {};
  std::variant<Stash, Drop, Failure> kind;
};

class StashActions {
 public:
  using Cx = frame::Context<StashActions>;

  StashActions(frame::Entity<repo::OpenRepo> repo, frame::Entity<sidebar::RepoRefs> refs, frame::Entity<Notice> notice,
               Cx& cx, Submit submit = {})
      : repo_(std::move(repo)),
        refs_(std::move(refs)),
        notice_(std::move(notice)),
        self_(cx.weak_entity()),
        submit_(std::move(submit)) {}

  void run(StashRequest request, Cx& cx);
  void answer(const SheetEvent& event, Cx& cx);
  void submit(OperationRequest request, std::string success, Cx& cx);
  void finish(const OperationHandle::Result& result, const std::string& label, const std::string& success, Cx& cx);
  void show_failure(const std::string& title, const std::string& text, Cx& cx);
  void open_ask(frame::Entity<Sheet> sheet, StashAsk request, Cx& cx);
  void close_ask(Cx& cx);
  void take_focus_now(frame::Window& window, frame::App& app);

  // "Apply stash", "Pop stash", "Drop stash…".
  std::vector<MenuItem> stash_menu_items(const Oid& id, frame::App& app) const;

  frame::AnyElement render(frame::Window& window, Cx& cx);
  const actions::AskSheet<StashAsk>& ask() const { return ask_; }

 private:
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<Notice> notice_;
  actions::AskSheet<StashAsk> ask_;
  frame::WindowId window_ = 0;
  frame::WeakEntity<StashActions> self_;
  Submit submit_;
};

}  // namespace zorv_app::refs
