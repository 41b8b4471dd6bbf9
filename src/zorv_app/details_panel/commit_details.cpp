#include "zorv_app/details_panel/commit_details.h"

#include <fmt/format.h>

#include "frame/text.h"
#include "zorv_app/dates/dates.h"
#include "zorv_app/details_panel/details_model.h"
#include "zorv_ui/components/avatar.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/ref_label.h"
#include "zorv_ui/components/shown_name.h"

namespace zorv_app::details_panel {

using zorv_ui::components::shown_lines;
using zorv_ui::components::shown_name;
using zorv_ui::components::avatar::Avatar;
using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::ref_label::RefLabel;

frame::Div chip(const zorv_ui::theme::Theme& theme) {
  return frame::h_flex()
      .flex_none()
      .gap(frame::px(4))
      .h(frame::px(24))
      .px(frame::px(8))
      .rounded(6)
      .bg(theme.control)
      .text_size(frame::px(11))
      .text_color(theme.control_text)
      .whitespace_nowrap();
}

bool committed_by_other(const inspection::CommitChanges& commit) {
  return commit.committer.name != commit.author.name || commit.committer.email != commit.author.email;
}

frame::Div file_counts(std::span<const inspection::ChangedFile> files, bool counted,
                       const zorv_ui::theme::Theme& theme) {
  auto counts = frame::h_flex()
                    .gap(frame::px(8))
                    .text_size(frame::px(11))
                    .text_color(theme.text_faint)
                    .child(frame::text(frame::SharedString(fmt::format("{}", files.size()))));
  if (const std::optional<LineSums> sums = counted ? line_sums(files) : std::nullopt) {
    counts = std::move(counts)
                 .child(frame::text("\u00b7"))
                 .child(frame::div()
                            .text_color(theme.success)
                            .child(frame::text(frame::SharedString(fmt::format("+{}", sums->added)))))
                 .child(frame::div()
                            .text_color(theme.danger)
                            .child(frame::text(frame::SharedString(fmt::format("\u2212{}", sums->removed)))));
  }
  return counts;
}

namespace {

frame::AnyElement mono(std::string text) {
  return frame::into_element(
      frame::div().font_family("Geist Mono").text_size(frame::px(12)).child(frame::text(frame::SharedString(std::move(text)))));
}

}  // namespace

frame::AnyElement commit_details(const inspection::CommitChanges& commit, const DetailsHandles& handles,
                                 const zorv_ui::theme::Theme& theme, frame::App& app) {
  auto block = frame::v_flex().flex_none().gap(frame::px(8)).pt(frame::px(16)).pr(frame::px(20)).pb(frame::px(16)).pl(
      frame::px(20));

  auto who = frame::v_flex()
                 .flex_1()
                 .min_w(frame::px(0))
                 .child(frame::div()
                            .id("commit-author")
                            .font_weight(frame::FontWeight::Semibold)
                            .truncate()
                            .child(frame::text(frame::SharedString(shown_name(commit.author.name)))))
                 .child(frame::div()
                            .id("commit-date")
                            .text_size(frame::px(11))
                            .text_color(theme.text_muted)
                            .truncate()
                            .child(frame::text(frame::SharedString(
                                dates::format_commit_time(commit.author.seconds, commit.author.offset)))));
  block = std::move(block).child(frame::h_flex().gap(frame::px(8)).child(Avatar(commit.author.name)).child(std::move(who)));

  block = std::move(block).child(frame::div()
                                     .id("commit-summary")
                                     .text_size(frame::px(15))
                                     .font_weight(frame::FontWeight::Semibold)
                                     .child(frame::text(frame::SharedString(shown_name(commit.summary)))));
  if (!commit.body.empty()) {
    block = std::move(block).child(frame::div()
                                       .id("commit-body")
                                       .max_h(frame::px(180))
                                       .overflow_y_scroll()
                                       .line_height(frame::px(20))
                                       .text_color(theme.text_muted)
                                       .child(frame::text(shown_lines(frame::SharedString(commit.body)))));
  }

  auto ids = frame::h_flex().flex_wrap().gap(frame::px(8));
  ids = std::move(ids).child(chip(theme).id("commit-id").child(mono(commit.id.short_hex())));
  for (size_t i = 0; i < commit.parents.size(); ++i) {
    ids = std::move(ids).child(chip(theme)
                                   .id(frame::ElementId("commit-parent", i))
                                   .child(frame::text("parent"))
                                   .child(mono(commit.parents[i].short_hex())));
  }
  if (committed_by_other(commit)) {
    ids = std::move(ids).child(
        chip(theme)
            .id("committed-by")
            .child(frame::text(frame::SharedString("committed by " + shown_name(commit.committer.name)))));
  }
  const auto& repo = handles.repo.read(app);
  // A commit may carry thousands of labels, each chip built at every render: past the first
  // ones, a chip counts the others.
  const auto labels = commit_labels(repo.history(), handles.selection.read(app).value(), commit.id, kShownLabels);
  for (const auto& label : labels.shown) {
    ids = std::move(ids).child(RefLabel{.label = frame::SharedString(label.name), .kind = label.kind, .lane = label.lane});
  }
  if (labels.more > 0) {
    ids = std::move(ids).child(RefLabel{.label = frame::SharedString(fmt::format("+{}", labels.more)),
                                        .lane = labels.shown.back().lane});
  }
  block = std::move(block).child(std::move(ids));

  if (commit.parents.size() >= 2) {
    const auto& subject = handles.inspection.read(app).subject();
    const size_t selected = subject ? static_cast<size_t>(subject->parent) : 0;
    std::vector<frame::SharedString> segments;
    for (size_t i = 0; i < commit.parents.size(); ++i) segments.emplace_back(fmt::format("Parent {}", i + 1));
    auto inspection = handles.inspection;
    block = std::move(block).child(
        frame::h_flex()
            .flex_wrap()
            .gap(frame::px(8))
            .child(frame::div()
                       .text_size(frame::px(11))
                       .text_color(theme.text_muted)
                       .child(frame::text("Changes against")))
            .child(frame::div().flex_none().child(
                SegmentedControl("parent", std::move(segments), selected)
                    .on_select([inspection](size_t index, frame::Window&, frame::App& a) {
                      inspection.update(a, [&](inspection::Inspection& i, inspection::Inspection::Cx& icx) {
                        i.choose_parent(index, icx);
                      });
                    }))));
  }
  return frame::into_element(std::move(block));
}

}  // namespace zorv_app::details_panel
