#pragma once

// The pull-request page of a local branch on the hosting site: the branch menus' entry, or why
// there is none, and opening the page in the browser with its result in a notice.

#include <optional>
#include <string>

#include "frame/app.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_git/operation/view_jobs/view_jobs.h"
#include "zorv_git/refs_view/pull_request.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::pull_request {

using zorv_git::operation::BrowserOpener;
using zorv_git::operation::PullRequestOutcome;
using zorv_git::refs_view::PullRequestTarget;
using zorv_git::refs_view::PullRequestTargetError;

// "Open pull request for {} in browser".
std::string menu_label(const std::string& branch);
// Why the entry is disabled, and what the notice says when the page is asked for anyway.
std::string menu_reason(const PullRequestTargetError& error);
std::string failure_text(const PullRequestTargetError& error);

std::expected<PullRequestTarget, PullRequestTargetError> target_of(const zorv_git::refs_view::RefsSnapshot& refs,
                                                                    const std::string& branch);

// Nothing when a page can be made (the menu adds its enabled entry), else the disabled entry.
std::optional<zorv_ui::components::menu::MenuItem> menu_entry(const zorv_git::refs_view::RefsSnapshot& refs,
                                                              const std::string& branch);

struct PageTexts {
  std::string opened;          // "Opened {} on GitHub"
  std::string default_branch;  // "{} is the default branch of {}: …"
};
PageTexts page_texts(const PullRequestTarget& target);

// Words the page job's answer in the notice; a browser that did not start is also logged.
void report(const PullRequestOutcome& outcome, const PageTexts& texts,
            const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app);

// Opens the branch's compare page on a repository worker; the notice tells how it went.
void open_page(const frame::Entity<sidebar::RepoRefs>& refs, const frame::Entity<repo::OpenRepo>& repo,
               const frame::Entity<zorv_ui::components::notice::Notice>& notice, const std::string& branch,
               frame::App& app, BrowserOpener opener = {});

// The branch menus' entry: `menu_entry`'s disabled one, else the entry that opens the page.
zorv_ui::components::menu::MenuItem page_item(const frame::Entity<sidebar::RepoRefs>& refs,
                                              const frame::Entity<repo::OpenRepo>& repo,
                                              const frame::Entity<zorv_ui::components::notice::Notice>& notice,
                                              const std::string& branch, frame::App& app);

}  // namespace zorv_app::pull_request
