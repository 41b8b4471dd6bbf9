/*
 * Builds the block that shows a commit's details, and cuts long bodies into rows so that they can
 * be drawn as a list. commit_details reads the repo, selection and inspection handles and returns
 * a fresh element tree from each call, while ListedBody lives from frame to frame. Its show() has
 * to run with the current value before the object is handed to commit_details, because row() and
 * element() read the offsets that show() stored. body_row_starts decides where the cuts fall, and
 * row() gets a text back from two neighbouring offsets. Label chips and line sums come from
 * commit_labels and line_sums.
 */
#include "zorv_app/details_panel/commit_details.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/text.h"
#include "zorv_app/dates/dates.h"
#include "zorv_app/details_panel/details_model.h"
#include "zorv_base/utf8.h"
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

// Neither shrinks nor wraps its text, so in a wrapping row a chip moves to the next line whole.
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

// The times are not compared: a commit amended later by its own author still counts as committed
// by the author.
bool committed_by_other(const selected_commit::CommitChanges& commit) {
  return commit.committer.name != commit.author.name || commit.committer.email != commit.author.email;
}

// The limit applies to the text before the ellipsis, which adds 3 bytes of UTF-8: 4097 ASCII bytes
// come out as 4096 and the ellipsis, 4099 in all.
std::string shown_summary(std::string_view summary) {
  if (summary.size() <= kShownSummaryBytes) return std::string(summary);
  return std::string(zorv_base::utf8_prefix(summary, kShownSummaryBytes)) + "\u2026";
}

// Each turn of the loop records one start and then moves `at` to the next. "one\ntwo" gives 0 and
// 4; a line of 2050 bytes without spaces, all ASCII, gives 0 and 2048.
std::vector<uint32_t> body_row_starts(std::string_view body) {
  std::vector<uint32_t> starts;
  size_t at = 0;
  // The second condition lets an empty body through once, so the result has at least one row.
  while (at < body.size() || starts.empty()) {
    starts.push_back(static_cast<uint32_t>(at));
    const size_t feed = body.find('\n', at);
    const size_t line_end = feed == std::string_view::npos ? body.size() : feed;
    // What is left of the line fits in one row, a rest of exactly kBodyRowBytes included. Without
    // a line feed it was the last line.
    if (line_end - at <= kBodyRowBytes) {
      if (feed == std::string_view::npos) break;
      at = feed + 1;
      continue;
    }
    const std::string_view piece = zorv_base::utf8_prefix(body.substr(at, line_end - at), kBodyRowBytes);
    const size_t space = piece.rfind(' ');
    // The space stays at the end of the row it closes, so no byte is lost between rows. A space at
    // position 0 is passed over, as it would make a row of that space alone. The minimum of 1
    // keeps the loop moving should the prefix be empty.
    at += space != std::string_view::npos && space > 0 ? space + 1 : std::max<size_t>(piece.size(), 1);
  }
  // A body that ends with a line feed has an empty last line.
  if (!body.empty() && body.back() == '\n') starts.push_back(static_cast<uint32_t>(body.size()));
  return starts;
}

// Meant to be called again with the same commit: the rows and the scroll position then stay as
// they are.
void ListedBody::show(const std::shared_ptr<const selected_commit::CommitDiffState>& value) {
  const selected_commit::CommitChanges* commit = value ? selected_commit::loaded(*value) : nullptr;
  if (!commit || commit->body.size() <= kListedBodyBytes) return clear();
  // clear() leaves id_ as it was, so body_ is tested first: a matching id alone could meet emptied
  // starts_. The size is compared because the kept offsets must lie within the new body.
  if (body_ && id_ == commit->id && body_->size() == commit->body.size()) {
    // The same commit may arrive in another loaded value. The pointer shares ownership of the
    // whole value while pointing at its body, so moving it over lets go of the old value without
    // copying the text.
    body_ = std::shared_ptr<const std::string>(value, &commit->body);
    return;
  }
  body_ = std::shared_ptr<const std::string>(value, &commit->body);
  id_ = commit->id;
  starts_ = body_row_starts(*body_);
  list_.reset(starts_.size());
}

// Gives the memory back as well as emptying the rows: clearing a vector would keep its capacity,
// which own_bytes() counts.
void ListedBody::clear() {
  body_.reset();
  std::vector<uint32_t>().swap(starts_);
  list_.reset(0);
  list_.state().heights.shrink_to_fit();
}

// The view points into the body and is valid while body_ holds it. A row past the end gives an
// empty text, and so does the last row of a body ending in a line feed, whose start equals the
// body's size.
std::string_view ListedBody::row(size_t row) const {
  if (!body_ || row >= starts_.size()) return {};
  const size_t end = row + 1 < starts_.size() ? starts_[row + 1] : body_->size();
  std::string_view text = std::string_view(*body_).substr(starts_[row], end - starts_[row]);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

size_t ListedBody::own_bytes() const {
  return starts_.capacity() * sizeof(uint32_t) + list_.state().heights.capacity() * sizeof(float);
}

// The row callback holds a bare pointer to this object, which therefore has to stay alive and in
// place until the element has been laid out.
frame::AnyElement ListedBody::element() const {
  // The rows are made while this frame is laid out, when the body is still this one.
  return frame::into_element(
      frame::list(list_, [self = this](size_t row, frame::Window&, frame::App&) {
        // The minimum height matches the line height of the body in commit_details, so an empty
        // line still takes up a row.
        return frame::into_element(
            frame::div().min_h(frame::px(20)).child(frame::text(shown_lines(frame::SharedString(self->row(row))))));
      }).size_full());
}

frame::Div file_counts(std::span<const selected_commit::ChangedFile> files, bool counted,
                       const zorv_ui::theme::Theme& theme) {
  auto counts = frame::h_flex()
                    .gap(frame::px(8))
                    .text_size(frame::px(11))
                    .text_color(theme.text_faint)
                    .child(frame::text(frame::SharedString(fmt::format("{}", files.size()))));
  // Two cases leave the file count alone: the lines are not counted yet, or line_sums finds no
  // file with counts.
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

// Of `listed` only shown() is asked, not which commit it holds, so the caller must have given it
// this same commit through show().
frame::AnyElement commit_details(const selected_commit::CommitChanges& commit, const DetailsHandles& handles,
                                 const zorv_ui::theme::Theme& theme, frame::App& app, const ListedBody* listed) {
  auto block = frame::v_flex().flex_none().gap(frame::px(8)).pt(frame::px(16)).pr(frame::px(20)).pb(frame::px(16)).pl(
      frame::px(20));

  // The zero minimum width lets the column shrink below the width of its texts, which truncate()
  // needs to cut a long name.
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

  block =
      std::move(block).child(frame::div()
                                 .id("commit-summary")
                                 .text_size(frame::px(15))
                                 .font_weight(frame::FontWeight::Semibold)
                                 .child(frame::text(frame::SharedString(shown_name(shown_summary(commit.summary))))));
  if (!commit.body.empty()) {
    auto body = frame::div().id("commit-body").line_height(frame::px(20)).text_color(theme.text_muted);
    // The list fills its parent, so it needs a definite height; the plain text below may be
    // shorter than the same 180 pixels and scrolls beyond them.
    if (listed && listed->shown()) {
      body = std::move(body).h(frame::px(180)).child(listed->element());
    } else {
      body = std::move(body)
                 .max_h(frame::px(180))
                 .overflow_y_scroll()
                 .child(frame::text(shown_lines(frame::SharedString(commit.body))));
    }
    block = std::move(block).child(std::move(body));
  }

  auto ids = frame::h_flex().flex_wrap().gap(frame::px(8));
  ids = std::move(ids).child(chip(theme).id("commit-id").child(mono(commit.id.short_hex())));
  // The index is part of the element id, which keeps the chips of a merge's parents apart.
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
  // back() is valid here: labels are counted in `more` only once `shown` holds kShownLabels of
  // them, which is not zero. 103 labels give 100 chips and "+3", drawn in the lane of the last
  // one.
  if (labels.more > 0) {
    ids = std::move(ids).child(RefLabel{.label = frame::SharedString(fmt::format("+{}", labels.more)),
                                        .lane = labels.shown.back().lane});
  }
  block = std::move(block).child(std::move(ids));

  if (commit.parents.size() >= 2) {
    const auto& subject = handles.inspection.read(app).subject();
    // The parent is an index from 0 while the segments are numbered from 1: index 1 selects
    // "Parent 2". Without a subject the first parent is marked.
    const size_t selected = subject ? static_cast<size_t>(subject->parent) : 0;
    std::vector<frame::SharedString> segments;
    for (size_t i = 0; i < commit.parents.size(); ++i) segments.emplace_back(fmt::format("Parent {}", i + 1));
    // The handler runs after this function has returned, so it captures its own copy of the handle
    // and not the `handles` reference.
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
                      // Segments were added in the order of commit.parents, so the segment's index
                      // is the parent's index and passes on unchanged.
                      inspection.update(a, [&](selected_commit::Inspection& i, selected_commit::Inspection::Cx& icx) {
                        i.choose_parent(index, icx);
                      });
                    }))));
  }
  return frame::into_element(std::move(block));
}

}  // namespace zorv_app::details_panel
