/*
 * Sorts a failed git command into a kind by looking for known phrases in its standard error.
 * classify_git_failure takes the text out of an operation error and hands it to classify_stderr,
 * which walks kRules from top to bottom; the first rule with a phrase in the text decides.
 */
#include "zorv_git/cli/classify.h"

#include <initializer_list>

namespace zorv_git::cli {

namespace {

struct Rule {
  std::initializer_list<std::string_view> literals;
  GitFailureKind kind;
};

// Order matters where one text holds several literals.
const Rule kRules[] = {
    {{"(stale info)"}, GitFailureKind::StaleInfo},
    {{"[remote rejected]"}, GitFailureKind::RemoteRejected},
    {{"(fetch first)", "(non-fast-forward)"}, GitFailureKind::Rejected},
    {{"Need to specify how to reconcile divergent branches", "Not possible to fast-forward"},
     GitFailureKind::Divergent},
    {{"There is no tracking information for the current branch", "has no upstream branch"}, GitFailureKind::NoUpstream},
    {{"Your local changes to the following files would be overwritten",
      "untracked working tree files would be overwritten", "cannot pull with rebase", "Please commit or stash them"},
     GitFailureKind::LocalChanges},
    {{"could not read Username", "could not read Password", "terminal prompts disabled", "Authentication failed",
      "Permission denied (", "returned error: 401", "returned error: 403"},
     GitFailureKind::Authentication},
    {{"Could not resolve host", "Connection refused", "Connection timed out", "Operation timed out",
      "Network is unreachable", "No route to host", "unable to access", "does not appear to be a git repository",
      "Could not read from remote repository"},
     GitFailureKind::Network},
};

}  // namespace

GitFailureKind classify_stderr(std::string_view stderr_text) {
  // A text with both "Permission denied (publickey)" and "Could not read from remote repository"
  // is Authentication, because that rule stands before Network.
  for (const Rule& rule : kRules) {
    for (std::string_view literal : rule.literals) {
      if (stderr_text.find(literal) != std::string_view::npos) return rule.kind;
    }
  }
  return GitFailureKind::Other;
}

std::optional<GitFailureKind> classify_git_failure(const operation::OperationError& error) {
  const auto* git = error.as<operation::OperationError::Git>();
  // No value means the error is not of the Git kind; a Git error without a known phrase gives
  // Other instead.
  if (git == nullptr) return std::nullopt;
  return classify_stderr(git->stderr_text);
}

}  // namespace zorv_git::cli
