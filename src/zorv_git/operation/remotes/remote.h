#pragma once

// The builders of the operations that exchange commits or refs with a remote, and of adding
// a remote.

#include <string>

#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// "Add remote {}".
OperationRequest add_remote(const std::string& remote, const std::string& url);
// "Fetch" from every remote.
OperationRequest fetch_all();
// "Pull": the current branch's upstream fetched and reconciled as configured.
OperationRequest pull();

// A push of a local branch to a remote.
struct BranchPush {
  std::string branch;
  std::string remote;
  bool has_upstream = false;  // without one, the branch is pushed by name and tracked
};

// "Push {} to {}", or "Force push {} to {}" with a lease on the remote-tracking ref.
OperationRequest push(const BranchPush& push, bool force);
// "Delete {}/{}": the branch on the remote.
OperationRequest delete_remote_branch(const std::string& remote, const std::string& branch);
// "Push tag {} to {}".
OperationRequest push_tag(const std::string& remote, const std::string& tag);
// "Delete tag {} from {}".
OperationRequest delete_remote_tag(const std::string& remote, const std::string& tag);

}  // namespace zorv_git::operation
