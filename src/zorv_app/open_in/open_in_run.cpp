/*
 * Opens a repository, or one file in it, in an outside program or the file manager, and builds the
 * repository menu that offers this. A request reads its settings from the profiles model, hands
 * copies to a worker that plans and starts the program, then resumes in a coroutine that reports
 * the result. Menu entries and open_repo_folder end in the same run call and differ in whether
 * they pass a notice. Entities cross the wait as weak handles, so a pending request keeps neither
 * the notice nor the model alive.
 */
#include "zorv_app/open_in/open_in_run.h"

#include <fmt/format.h>

#include "zorv_app/actions/worker_job.h"
#include "zorv_app/open_in/commands.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_base/log.h"

namespace zorv_app::open_in {

namespace {

constexpr std::string_view kTarget = "zorv_app::open_in";

using MenuItem = zorv_ui::components::menu::MenuItem;

// The plan and the start, on a worker thread.
std::expected<OpenInPlan, OpenInError> plan_and_start(OpenInKind kind, std::optional<std::string> command,
                                                      const std::filesystem::path& path,
                                                      const std::filesystem::path& folder) {
  auto planned = plan(kind, command, path, folder, SystemEnv());
  if (!planned) return planned;
  if (auto started = spawn_detached(*planned); !started) {
    // std::get throws if the plan is not a Launch, so this branch relies on spawn_detached failing
    // for Launch plans alone.
    const auto& launch = std::get<Launch>(*planned);
    return std::unexpected(OpenInError{OpenInError::Kind::NotStarted, launch.label, started.error()});
  }
  return planned;
}

}  // namespace

std::string failure_message(const std::string& target, const OpenInError& error) {
  return fmt::format("Could not open {}: {}", target, error.message());
}

void run(OpenInKind kind, const std::filesystem::path& repo, const std::optional<std::string>& file,
         const frame::Entity<profiles::Profiles>& profiles, std::optional<frame::Entity<Notice>> notice,
         frame::App& app) {
  const profiles::Profiles& model = profiles.read(app);
  // The command is picked before the job starts because the worker gets copies and never reads the
  // model. The file manager has no configured command, so plan receives nullopt for it.
  OpenInCommands commands = model.open_in_commands(repo);
  std::optional<std::string> command = kind == OpenInKind::Editor     ? commands.editor
                                       : kind == OpenInKind::Terminal ? commands.terminal
                                                                      : std::nullopt;
  // With repo /w/app and file src/a.c the path is /w/app/src/a.c, while messages name just
  // src/a.c. The / operator drops repo when the file is absolute, so the file has to be relative.
  std::filesystem::path path = file ? repo / *file : repo;
  std::string target = file ? *file : repo::display_name(repo);
  auto answer = actions::on_workers<std::expected<OpenInPlan, OpenInError>>(
      model.workers(), [kind, command, path, repo] { return plan_and_start(kind, command, path, repo); });
  // An empty optional means the caller gave no notice; a set one whose upgrade fails means the
  // notice has since been destroyed. The coroutine treats the two cases differently.
  std::optional<frame::WeakEntity<Notice>> weak_notice;
  if (notice) weak_notice = notice->downgrade();
  app.spawn([answer = std::move(answer), target, weak_notice, weak_profiles = profiles.downgrade()](
                frame::AsyncApp async) mutable -> frame::Task<void> {
       auto outcome = co_await answer;
       // A job that never ran ends the request without a word.
       if (!outcome) co_return;
       frame::App& app = async.app();
       std::optional<frame::Entity<Notice>> shown;
       // A notice that is gone ends the request here, ahead of any logging or reveal; the profiles
       // model does not stand in for it.
       if (weak_notice) {
         shown = weak_notice->upgrade();
         if (!shown) co_return;
       }
       if (!*outcome) {
         const OpenInError& error = outcome->error();
         ZORV_WARN(kTarget, "could not open in an external app", zorv_base::log::display("error", error.message()),
                   zorv_base::log::display("target", target));
         std::string message = failure_message(target, error);
         if (shown) {
           shown->update(app, [&](Notice& n, Notice::Cx& ncx) { n.fail(frame::SharedString(message), ncx); });
         } else {
           (void)weak_profiles.update(app, [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
             p.set_notice(std::move(message), pcx);
           });
         }
         co_return;
       }
       // A Reveal plan is carried out here because it needs the App, which the worker does not
       // have. It reports no success.
       if (const auto* reveal = std::get_if<Reveal>(&**outcome)) {
         (void)app.reveal_path(reveal->path.string());
         co_return;
       }
       const auto& launch = std::get<Launch>(**outcome);
       if (shown) {
         std::string message = fmt::format("Opened {} in {}", target, launch.label);
         shown->update(app, [&](Notice& n, Notice::Cx& ncx) { n.succeed(frame::SharedString(message), ncx); });
       }
     }).detach();
}

std::optional<std::vector<MenuItem>> repo_menu_items(const frame::Entity<profiles::Profiles>& profiles,
                                                     const std::filesystem::path& repo, bool listed,
                                                     frame::App& app) {
  const profiles::Profiles& model = profiles.read(app);
  const auto& snapshot = model.snapshot();
  // The check for an empty list also guards the front() call below, which needs at least one
  // profile.
  if (!snapshot || snapshot->profiles.empty()) return std::nullopt;
  auto profile = model.active();
  if (!profile) profile = snapshot->profiles.front();
  std::vector<MenuItem> items;
  if (!model.unusable(repo)) {
    struct Entry {
      std::string_view label;
      OpenInKind kind;
    };
    for (Entry e : {Entry{"Open in editor", OpenInKind::Editor}, Entry{"Open in terminal", OpenInKind::Terminal},
                    Entry{"Show in file manager", OpenInKind::FileManager}}) {
      // The callback holds its own copies of the entity handle and the path, since it runs long
      // after this function has returned. Without a notice, failures go to the profiles model.
      items.push_back(MenuItem::make_action(frame::SharedString(e.label),
                                            [profiles, repo, kind = e.kind](frame::Window&, frame::App& a) {
                                              run(kind, repo, std::nullopt, profiles, std::nullopt, a);
                                            }));
    }
  }
  if (listed) {
    if (!items.empty()) items.push_back(MenuItem::separator());
    items.push_back(MenuItem::make_action(frame::SharedString(fmt::format("Remove from {}", profile->name)),
                                          [profiles, repo](frame::Window&, frame::App& a) {
                                            profiles.update(a, [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
                                              p.remove_repo(repo, pcx);
                                            });
                                          }));
  } else if (!model.has_repo(repo) && !model.unusable(repo)) {
    if (!items.empty()) items.push_back(MenuItem::separator());
    items.push_back(MenuItem::make_action(frame::SharedString(fmt::format("Add to {}", profile->name)),
                                          [profiles, repo](frame::Window&, frame::App& a) {
                                            profiles.update(a, [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
                                              p.add_repos({repo}, pcx);
                                            });
                                          }));
  }
  // Reached with no items when the repository is unusable and not listed; the caller then gets
  // nullopt, not an empty menu.
  if (items.empty()) return std::nullopt;
  return items;
}

void open_repo_folder(const OpenInContext& context, OpenInKind kind, const std::optional<std::string>& file,
                      frame::App& app) {
  std::filesystem::path repo = context.repo.read(app).path();
  run(kind, repo, file, context.profiles, context.notice, app);
}

}  // namespace zorv_app::open_in
