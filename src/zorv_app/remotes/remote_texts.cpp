#include "zorv_app/remotes/remote_texts.h"

#include <fmt/format.h>

#include "zorv_base/utf8.h"
#include "zorv_git/cli/classify.h"

namespace zorv_app::remotes {

namespace {

using zorv_git::cli::GitFailureKind;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationProgress;

__extension__ using Wide = unsigned __int128;

const zorv_git::refs_view::BranchEntry* checked_out(const zorv_git::refs_view::RefsSnapshot* refs) {
  if (!refs) return nullptr;
  for (const auto& branch : refs->branches) {
    if (branch.is_head) return &branch;
  }
  return nullptr;
}

bool blank(std::string_view text) { return zorv_base::trim_white_space(text).empty(); }

}  // namespace

std::string_view operation_name(RemoteKind kind) {
  switch (kind) {
    case RemoteKind::Fetch: return "Fetch";
    case RemoteKind::Pull: return "Pull";
    case RemoteKind::Push: return "Push";
    case RemoteKind::ForcePush: return "Force push";
  }
  return "Fetch";
}

std::string progress_text(std::string_view label, const OperationProgress& progress) {
  if (progress.kind == OperationProgress::Kind::WaitingForLock) return "Waiting for another Git process…";
  if (progress.kind != OperationProgress::Kind::Phase) return std::string(label);
  const auto& phase = progress.phase;
  if (!phase.total) return fmt::format("{} {} {}", label, phase.phase, phase.current);
  Wide percent = 100;
  if (*phase.total != 0) percent = static_cast<Wide>(phase.current) * 100 / *phase.total;
  if (percent > 100) percent = 100;
  return fmt::format("{} {} {}%", label, phase.phase, static_cast<unsigned>(percent));
}

std::string success_text(RemoteKind kind, const zorv_git::operation::OperationOutput& output,
                         std::string_view success_label) {
  switch (kind) {
    case RemoteKind::Pull:
      if (output.stdout_text.find("up to date") != std::string::npos) return "Already up to date";
      break;
    case RemoteKind::Push:
    case RemoteKind::ForcePush:
      if (output.stderr_text.find("Everything up-to-date") != std::string::npos) return "Everything up-to-date";
      break;
    case RemoteKind::Fetch:
      break;
  }
  return std::string(success_label);
}

FailureDetails failure_details(RemoteKind kind, const OperationError& error) {
  const std::string_view name = operation_name(kind);
  FailureDetails out;
  if (const auto* git = error.as<OperationError::Git>()) {
    out.details = git->stderr_text;
  } else {
    out.details = error.message();
  }
  std::optional<GitFailureKind> failure = zorv_git::cli::classify_git_failure(error);
  if (!failure) {
    out.title = fmt::format("{} failed", name);
    out.message = error.as<OperationError::NotStarted>() ? "Git could not be started. Is it installed?"
                                                          : "The operation ended without a result.";
    return out;
  }
  switch (*failure) {
    case GitFailureKind::Rejected:
      out.title = "Push rejected";
      out.message =
          "The remote branch has commits that your branch does not have. Pull them in first, then push again.";
      break;
    case GitFailureKind::StaleInfo:
      out.title = "Force push rejected";
      out.message =
          "The remote branch has moved since your last fetch, so nothing was overwritten. Fetch, look at what is "
          "new, and decide again.";
      break;
    case GitFailureKind::RemoteRejected:
      out.title = "Push declined by the remote";
      out.message = "The remote refused the push. Its answer is below.";
      break;
    case GitFailureKind::Divergent:
      out.title = "Pull needs a decision";
      out.message =
          "Your branch and its upstream have diverged, and your Git configuration (pull.rebase, pull.ff) does not "
          "allow reconciling them. Nothing was changed.";
      break;
    case GitFailureKind::NoUpstream:
      out.title = fmt::format("{}: no upstream branch", name);
      out.message =
          "The checked-out branch does not track a branch on a remote yet. Push it once to set its upstream.";
      break;
    case GitFailureKind::LocalChanges:
      out.title = fmt::format("{}: uncommitted changes are in the way", name);
      out.message = "Git will not overwrite your uncommitted changes. Commit or stash them, then try again.";
      break;
    case GitFailureKind::Authentication:
      out.title = fmt::format("{} failed: Git could not sign in", name);
      out.message =
          "Git could not get a credential for the remote. Lorvandel never asks for or stores credentials: Git "
          "uses your credential helpers and SSH agent, as it does in your terminal.";
      break;
    case GitFailureKind::Network:
      out.title = fmt::format("{} failed: the remote could not be reached", name);
      out.message = "You may be offline, or the remote's address may be wrong.";
      break;
    case GitFailureKind::Other:
      out.title = fmt::format("{} failed", name);
      out.message = "Git's answer is below.";
      break;
  }
  return out;
}

std::string conflicts_text(RemoteKind kind) {
  return fmt::format("{} stopped on conflicts: resolve them, then press Continue", operation_name(kind));
}

std::vector<std::string> answer_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    // A progress line rewrites itself after each carriage return: its last visible state stays.
    while (true) {
      size_t cr = line.rfind('\r');
      std::string_view piece = cr == std::string_view::npos ? line : line.substr(cr + 1);
      if (!blank(piece)) {
        lines.emplace_back(piece);
        break;
      }
      if (cr == std::string_view::npos) break;
      line = line.substr(0, cr);
    }
  }
  if (lines.size() <= kAnswerLines) return lines;
  std::vector<std::string> out;
  out.reserve(kAnswerLines + 1);
  out.emplace_back("…");
  out.insert(out.end(), std::make_move_iterator(lines.end() - kAnswerLines), std::make_move_iterator(lines.end()));
  return out;
}

BranchCounts branch_counts(const zorv_git::refs_view::RefsSnapshot* refs) {
  const auto* branch = checked_out(refs);
  if (!branch || !branch->upstream || !branch->ahead_behind) return {};
  return {branch->ahead_behind->ahead, branch->ahead_behind->behind};
}

OperationLabels push_labels(const PushTarget& target, bool force, uint32_t ahead) {
  if (force) {
    return {fmt::format("Force pushing {} to {}…", target.branch, target.remote),
            fmt::format("Force pushed {} to {}", target.branch, target.remote)};
  }
  OperationLabels out{fmt::format("Pushing {} to {}…", target.branch, target.remote), {}};
  if (!target.upstream || ahead == 0) {
    out.success = fmt::format("Pushed {} to {}", target.branch, target.remote);
  } else if (ahead == 1) {
    out.success = fmt::format("Pushed 1 commit to {}", target.remote);
  } else {
    out.success = fmt::format("Pushed {} commits to {}", ahead, target.remote);
  }
  return out;
}

std::string pull_success_label(const zorv_git::refs_view::RefsSnapshot* refs) {
  const auto* branch = checked_out(refs);
  if (!branch || !branch->upstream) return "Pulled";
  return "Pulled " + *branch->upstream;
}

std::optional<FailureDetails> push_target_failure(RemoteKind kind, const zorv_git::operation::PushTargetError& error) {
  using Cases = zorv_git::operation::PushTargetErrorCases;
  if (error.as<Cases::NoRemote>()) return std::nullopt;
  const std::string_view name = operation_name(kind);
  if (error.as<Cases::Detached>()) {
    return FailureDetails{fmt::format("{}: no branch is checked out", name),
                          "HEAD is detached, so there is no branch to push. Check out a branch first.",
                          error.message()};
  }
  return FailureDetails{fmt::format("{} failed", name), "The repository could not be read.", error.message()};
}

SheetTexts set_upstream_texts(const PushTarget& target) {
  return {fmt::format("Push {} to {}?", target.branch, target.remote),
          fmt::format("{0} has no upstream branch yet. Pushing it creates {0} on {1} and sets that as its upstream.",
                      target.branch, target.remote)};
}

std::string loss_sentence(const PushTarget& target, uint32_t behind) {
  if (!target.upstream || behind == 0) return {};
  if (behind == 1)
    return fmt::format("{} has 1 commit that {} does not. It will be lost. ", *target.upstream, target.branch);
  return fmt::format("{} has {} commits that {} does not. They will be lost. ", *target.upstream, behind,
                     target.branch);
}

SheetTexts force_push_texts(const PushTarget& target, uint32_t behind) {
  return {fmt::format("Force push {} to {}?", target.branch, target.remote),
          fmt::format("This replaces {0} on {1} with your local {0}. {2}Git is asked with --force-with-lease, so it "
                      "refuses if {1} has moved since your last fetch.",
                      target.branch, target.remote, loss_sentence(target, behind))};
}

bool add_remote_ready(std::string_view name, std::string_view url) { return !blank(name) && !blank(url); }

std::string add_remote_details(const OperationError& error) {
  if (const auto* git = error.as<OperationError::Git>()) {
    if (!blank(git->stderr_text)) {
      std::string_view text = git->stderr_text;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                               text.back() == '\r' || text.back() == '\f' || text.back() == '\v'))
        text.remove_suffix(1);
      return std::string(text);
    }
  }
  return error.message();
}

std::array<BarButton, 3> bar_buttons(std::optional<RemoteKind> running, BranchCounts counts) {
  // A force push runs under the Push button.
  std::optional<RemoteKind> owner = running;
  if (owner == RemoteKind::ForcePush) owner = RemoteKind::Push;
  auto button = [&](RemoteKind kind, std::string_view id, std::string_view label, uint32_t count) {
    BarButton out{kind, id, label};
    if (owner == kind) {
      out.cancel = true;
      out.label = "Cancel";
      return out;
    }
    out.enabled = !running;
    out.count = count;
    return out;
  };
  return {button(RemoteKind::Fetch, "fetch", "Fetch", 0), button(RemoteKind::Pull, "pull", "Pull", counts.behind),
          button(RemoteKind::Push, "push", "Push", counts.ahead)};
}

}  // namespace zorv_app::remotes
