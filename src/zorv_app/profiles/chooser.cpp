/*
 * Turns one asynchronous folder prompt into at most one of two callbacks, and builds the text and
 * the element for the case where it fails. choose_folders starts the prompt and leaves a detached
 * task waiting for it. The task owns the callbacks, so what they capture lives until the prompt
 * ends. No state is kept between calls.
 */
#include "zorv_app/profiles/chooser.h"

#include <optional>
#include <utility>

#include "frame/app.h"
#include "frame/div.h"
#include "frame/text.h"
#include "zorv_base/log.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::profiles {

namespace {

constexpr std::string_view kChooserTarget = "zorv_app::profiles";

}  // namespace

// Works byte by byte, which suits UTF-8 because a space byte never occurs inside a longer
// character. Each replacement adds one byte: "zorv <folder>" grows from 13 to 14, and the reserve
// leaves room for four spaces.
std::string unbroken_command(std::string_view command) {
  std::string out;
  out.reserve(command.size() + 4);
  for (char c : command) {
    if (c == ' ') {
      out += "\u00A0";
    } else {
      out += c;
    }
  }
  return out;
}

std::string chooser_failed_notice(const frame::DesktopError& error) {
  return "The folder chooser could not be opened (" + error.message() +
         "). Open a repository by naming its folder on the command line: " + unbroken_command("zorv <folder>");
}

void choose_folders(FolderChoice choice, frame::App& app) {
  frame::PathPromptOptions options;
  options.files = false;
  options.directories = true;
  options.multiple = true;
  options.accept_label = frame::SharedString("Add");
  auto answer = app.prompt_for_paths(options);
  app.spawn([answer = std::move(answer), choice = std::move(choice)](frame::AsyncApp cx) mutable -> frame::Task<void> {
       std::optional<frame::PathPromptResult> result = co_await answer;
       // The answer has three layers: nothing at all when the prompt went away, then an error,
       // then the folders, which are absent when the user cancelled.
       if (!result) co_return;
       if (!*result) {
         ZORV_WARN(kChooserTarget, "the folder picker could not be opened",
                   zorv_base::log::display("error", result->error()));
         if (choice.failed) choice.failed(chooser_failed_notice(result->error()), cx.app());
         co_return;
       }
       std::vector<std::filesystem::path> folders;
       // A cancelled prompt leaves the list empty, and the callback still runs with it.
       if (const auto& chosen = **result) folders.assign(chosen->begin(), chosen->end());
       if (choice.chosen) choice.chosen(std::move(folders), cx.app());
     })
      .detach();
}

frame::AnyElement chooser_notice(std::string_view text, frame::App& app) {
  const auto& theme = zorv_ui::theme::Theme::global(app);
  return frame::into_element(
      frame::div()
          .id("chooser-notice")
          .flex()
          .flex_row()
          .items_start()
          .gap(frame::px(8))
          .text_color(theme.text)
          .child(frame::div()
                     .flex_none()
                     .pt(frame::px(2))
                     .child(zorv_ui::components::Icon(zorv_ui::IconName::Alert, 15, theme.warning)))
          .child(frame::div().flex_1().min_w(frame::px(0)).child(frame::text(frame::SharedString(std::string(text))))));
}

}  // namespace zorv_app::profiles
