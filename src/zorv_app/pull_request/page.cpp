/*
 * Decides from the loaded refs whether a branch has a pull-request page, builds the menu entry
 * from that, and opens the page when asked. The menu and open_page both go through target_of, so
 * the branch is judged again, on the refs of that moment, when the entry is chosen. The opening
 * itself runs on the repository's workers; a task on the app then waits for the outcome and hands
 * it to report, which words it in the notice.
 */
#include "zorv_app/pull_request/page.h"

#include <fmt/format.h>

#include "zorv_app/actions/worker_job.h"
#include "zorv_app/pull_request/open_in_browser.h"
#include "zorv_base/log.h"

namespace zorv_app::pull_request {

namespace {

constexpr std::string_view kTarget = "zorv_app::actions::pull_request";
using Cases = zorv_git::refs_view::PullRequestTargetErrorCases;
using zorv_ui::components::notice::Notice;

}  // namespace

std::string menu_label(const std::string& branch) { return fmt::format("Open pull request for {} in browser", branch); }

// The last case is reached by elimination and its pointer is used unchecked, so a new kind of
// error needs its own test above that line.
std::string menu_reason(const PullRequestTargetError& error) {
  if (const auto* e = error.as<Cases::NotALocalBranch>()) return fmt::format("{} is not a local branch", e->name);
  if (error.as<Cases::NoUpstream>()) return "No upstream: push the branch first";
  return fmt::format("{} is not a GitHub remote", error.as<Cases::NotOnHostingSite>()->remote);
}

// Names the branch when the upstream is missing, which the menu's reason leaves out: for "alone"
// it gives "alone has no upstream: push it first". The other cases share the menu's words.
std::string failure_text(const PullRequestTargetError& error) {
  if (const auto* e = error.as<Cases::NoUpstream>()) return fmt::format("{} has no upstream: push it first", e->branch);
  return menu_reason(error);
}

std::expected<PullRequestTarget, PullRequestTargetError> target_of(const zorv_git::refs_view::RefsSnapshot& refs,
                                                                    const std::string& branch) {
  // Just the names, upstreams and remote addresses are passed on, so the answer depends on nothing
  // else in the snapshot.
  std::vector<zorv_git::refs_view::BranchUpstream> branches;
  for (const auto& b : refs.branches) branches.push_back({b.name, b.upstream});
  std::vector<zorv_git::refs_view::RemoteUrl> remotes;
  for (const auto& r : refs.remotes) remotes.push_back({r.name, r.url});
  return zorv_git::refs_view::pull_request_target(branches, remotes, branch);
}

std::optional<zorv_ui::components::menu::MenuItem> menu_entry(const zorv_git::refs_view::RefsSnapshot& refs,
                                                              const std::string& branch) {
  auto target = target_of(refs, branch);
  if (target) return std::nullopt;
  auto item = zorv_ui::components::menu::MenuItem::make_action(frame::SharedString(menu_label(branch)));
  // The label stays that of the enabled entry; the reason goes in the detail.
  item.disabled = true;
  item.detail = frame::SharedString(menu_reason(target.error()));
  return item;
}

zorv_ui::components::menu::MenuItem page_item(const frame::Entity<sidebar::RepoRefs>& refs,
                                              const frame::Entity<repo::OpenRepo>& repo,
                                              const frame::Entity<zorv_ui::components::notice::Notice>& notice,
                                              const std::string& branch, frame::App& app) {
  const sidebar::RepoRefs& read = refs.read(app);
  // Before the refs are loaded there is nothing to judge the branch by, so the entry is offered
  // enabled and open_page decides when it is chosen.
  if (read.loaded()) {
    if (auto disabled = menu_entry(read.snapshot(), branch)) return std::move(*disabled);
  }
  // The callback keeps its own copies of the entities and the branch name, since it runs after
  // this call's references may be gone.
  return zorv_ui::components::menu::MenuItem::make_action(
      frame::SharedString(menu_label(branch)),
      [refs, repo, notice, branch](frame::Window&, frame::App& a) { open_page(refs, repo, notice, branch, a); });
}

// Both texts are made before the job runs, because its outcome alone tells which one applies.
PageTexts page_texts(const PullRequestTarget& target) {
  return {fmt::format("Opened {} on GitHub", target.branch),
          fmt::format("{} is the default branch of {}: a pull request goes into it, not from it", target.branch,
                      target.remote)};
}

void report(const PullRequestOutcome& outcome, const PageTexts& texts, const frame::Entity<Notice>& notice,
            frame::App& app) {
  using Code = PullRequestOutcome::Code;
  std::string text;
  // Failure is the starting point, so a branch with nothing to compare is shown as a failure too,
  // though without a log entry.
  bool failed = true;
  switch (outcome.code) {
    case Code::Opened:
      text = texts.opened;
      failed = false;
      break;
    case Code::NothingToCompare:
      text = texts.default_branch;
      break;
    case Code::Failed: {
      // A failed outcome may come without an error, so the pointer is tested before its message is
      // read.
      const std::string error = outcome.error ? outcome.error->message() : std::string("no error was given");
      ZORV_WARN(kTarget, "the browser could not be opened", zorv_base::log::field("error", error),
                zorv_base::log::field("opener", std::string("xdg-open")));
      text = fmt::format("Could not open the browser ({}: {})", "xdg-open", error);
      break;
    }
  }
  notice.update(app, [&](Notice& n, Notice::Cx& ncx) {
    if (failed) {
      n.fail(frame::SharedString(text), ncx);
    } else {
      n.succeed(frame::SharedString(text), ncx);
    }
  });
}

void open_page(const frame::Entity<sidebar::RepoRefs>& refs, const frame::Entity<repo::OpenRepo>& repo,
               const frame::Entity<Notice>& notice, const std::string& branch, frame::App& app, BrowserOpener opener) {
  const sidebar::RepoRefs& held = refs.read(app);
  // Refs that are not loaded yet count as an unknown branch, so asking for "main" that early tells
  // the user "main is not a local branch".
  auto target = held.loaded() ? target_of(held.snapshot(), branch)
                              : std::unexpected(PullRequestTargetError(Cases::NotALocalBranch{branch}));
  if (!target) {
    const std::string text = failure_text(target.error());
    notice.update(app, [&](Notice& n, Notice::Cx& ncx) { n.fail(frame::SharedString(text), ncx); });
    return;
  }
  // An empty opener stands for the real one. The lambda fits its two parameters to a call with the
  // address alone, leaving the thread starter at its default.
  if (!opener) opener = [](const std::string& url) { return open_in_browser(url); };
  // Copied out here, so that the job on the worker holds plain values and reads no app entity.
  const std::filesystem::path path = repo.read(app).path();
  PageTexts texts = page_texts(*target);
  auto answer = actions::on_workers<PullRequestOutcome>(
      repo.read(app).model()->workers(),
      [target = *target, path, opener = std::move(opener)] { return zorv_git::operation::open_pull_request(target, path, opener); });
  // The task owns the answer and the texts, as it goes on after this call has returned. It holds
  // the notice weakly, so a running job does not keep the notice alive.
  app.spawn([answer = std::move(answer), texts, weak = notice.downgrade()](frame::AsyncApp async) mutable
                -> frame::Task<void> {
       std::optional<PullRequestOutcome> outcome = co_await answer;
       // A notice that is gone ends the task quietly.
       std::optional<frame::Entity<Notice>> shown = weak.upgrade();
       // An answer that brings no outcome ends the task the same way, leaving the notice as it
       // was.
       if (!outcome || !shown) co_return;
       report(*outcome, texts, *shown, async.app());
     }).detach();
}

}  // namespace zorv_app::pull_request
