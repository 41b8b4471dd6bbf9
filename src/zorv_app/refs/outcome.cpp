/*
 * Words the result of a checkout, with or without an update from a remote branch, as a message for
 * the user, and sorts the end of a stash command into a StashEnd. The checkout texts turn on what
 * became of the local changes carried along: reapplied, conflicted or nothing needed. stash_end
 * has to search git's output for English phrases, so it depends on git's wording and language. The
 * functions keep no state and work from their arguments alone.
 */
#include "zorv_app/refs/outcome.h"

#include <fmt/format.h>

namespace zorv_app::refs {

namespace {
using Kind = AutostashOutcome::Kind;

// The branch a checkout lands on: a remote branch's own name, else the target's label.
std::string landing(const CheckoutTarget& target) {
  return target.kind == CheckoutTarget::Kind::Remote ? target.name : target.label();
}
}  // namespace

// Adds a plain "s", so it suits only nouns with a regular plural: 0 gives "0 files", 1 gives "1
// file", 2 gives "2 files".
std::string count_text(uint64_t n, std::string_view noun) {
  return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

std::string checkout_text(const CheckoutTarget& target, uint64_t changed, const std::optional<AutostashOutcome>& carry) {
  const std::string onto = landing(target);
  // Conflicts come before the count of changed files, since the user must learn that the changes
  // are also in a stash.
  if (carry && carry->kind == Kind::Conflicted) {
    // Without paths to count, the text avoids saying "conflicts in 0 files".
    if (carry->paths.empty())
      return fmt::format("Moved onto {}. Some changes could not be applied; they are kept in a stash.", onto);
    return fmt::format("Moved onto {} with conflicts in {}. Your changes are also kept in a stash.", onto,
                       count_text(carry->paths.size(), "file"));
  }
  if (changed == 0) {
    if (target.kind == CheckoutTarget::Kind::Commit)
      return fmt::format("HEAD detached at {}: new commits will be on no branch", target.label());
    return fmt::format("Checked out {}", target.label());
  }
  // Whether the index was kept matters only after changes were reapplied; the other kinds have no
  // lost staging to report.
  const bool unstaged = carry && carry->kind == Kind::Reapplied && !carry->index_kept;
  return fmt::format("Moved {} onto {}{}", count_text(changed, "changed file"), onto,
                     unstaged ? " (staged changes are now unstaged)" : "");
}

std::string checkout_and_update_text(const CheckoutAndUpdate& asked, const std::optional<AutostashOutcome>& carry,
                                     const std::optional<std::pair<uint32_t, uint32_t>>& ahead_behind) {
  const std::string head = asked.was_current ? asked.local : fmt::format("Checked out {}", asked.local);
  std::string text = head;
  if (ahead_behind) {
    const auto [ahead, behind] = *ahead_behind;
    const std::string& r = asked.remote_branch;
    // Both counts are tested together first, so the branches below deal with one side only. With
    // local "main", not current before, and remote "origin/main", 0 ahead and 3 behind gives
    // "Checked out main: fast-forwarded 3 commits from origin/main"; 2 ahead and 3 behind takes
    // this branch instead.
    if (ahead > 0 && behind > 0) {
      text = fmt::format("{}: diverged from {} ({} ahead, {} behind). Pull, or drag {} onto {}, to merge or rebase", head,
                         r, ahead, behind, r, asked.local);
    } else if (behind > 0) {
      // Filled when the remote branch used is not the local one's upstream, so the user sees that
      // the two differ; otherwise it stays empty.
      std::string suffix;
      if (asked.upstream.kind == UpstreamThen::Kind::Other)
        suffix = fmt::format(" ({} tracks {})", asked.local, asked.upstream.name);
      else if (asked.upstream.kind == UpstreamThen::Kind::None)
        suffix = fmt::format(" ({} has no upstream)", asked.local);
      text = fmt::format("{}: fast-forwarded {} from {}{}", head, count_text(behind, "commit"), r, suffix);
    } else if (ahead > 0) {
      text = fmt::format("{}: {} ahead of {}, not pushed", head, count_text(ahead, "commit"), r);
    } else {
      text = fmt::format("{}: up to date with {}", head, r);
    }
  }
  if (!carry) return text;
  switch (carry->kind) {
    case Kind::NothingNeeded:
    case Kind::Reapplied:
      // With no changed files there is nothing to tell, even if the kind is Reapplied.
      if (asked.changed == 0) return text;
      text += fmt::format(". Carried {} along", count_text(asked.changed, "changed file"));
      if (carry->kind == Kind::Reapplied && !carry->index_kept) text += " (staged changes are now unstaged)";
      return text;
    case Kind::Conflicted:
      if (carry->paths.empty()) return text + ". Some changes could not be applied; they are kept in a stash.";
      return text + fmt::format(". Conflicts in {}; your changes are also kept in a stash.",
                                count_text(carry->paths.size(), "file"));
  }
  // Each case above returns, so this serves only a kind that none of them names.
  return text;
}

StashEnd stash_end(const zorv_git::operation::OperationHandle::Result& result) {
  using zorv_git::operation::OperationError;
  if (result) {
    const auto& out = **result;
    // git ends with success when there is nothing to stash, so its message is the one sign of it.
    // Both streams are searched.
    const std::string_view nothing = "No local changes to save";
    if (out.stdout_text.find(nothing) != std::string::npos || out.stderr_text.find(nothing) != std::string::npos)
      return StashEnd::NothingToStash;
    return StashEnd::Done;
  }
  const OperationError& error = *result.error();
  if (error.as<OperationError::Cancelled>()) return StashEnd::Cancelled;
  if (const auto* git = error.as<OperationError::Git>()) {
    const std::string& err = git->stderr_text;
    // Tested before the exit code, so this phrase settles the matter even beside an "error:" line.
    if (err.find("stash entry is kept") != std::string::npos) return StashEnd::StoppedOnConflicts;
    // Exit code 1 without an "error:" or "fatal:" line also counts as stopping on conflicts. The
    // same code with "error:" in the text, or a code such as 128, falls through to Failed.
    if (git->exit_code == 1 && err.find("error:") == std::string::npos && err.find("fatal:") == std::string::npos)
      return StashEnd::StoppedOnConflicts;
  }
  return StashEnd::Failed;
}

}  // namespace zorv_app::refs
