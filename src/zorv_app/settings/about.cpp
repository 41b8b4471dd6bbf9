/*
 * Builds the About pane: version details with copy and website buttons, above a reader that
 * switches between the licence agreement and the third-party notices. Both texts are split into
 * lines once, in the constructor, the agreement through a small markup parser and the notices as
 * plain lines. Rendering picks the document by shown_ and gives a virtual list a callback that
 * builds rows for the range it asks for. Clicks come back through weak handles, and a change to
 * shown_ or copied_ is followed by notify so the pane is drawn again.
 */
#include "zorv_app/settings/about.h"

#include <fmt/format.h>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/settings/about_texts.h"
#include "zorv_base/log.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

namespace controls = zorv_ui::components::controls;

namespace about {

namespace {

// Calls `line` with every line of the text: split at line feeds, a carriage return before one
// dropped, a last line without a line feed counted.
template <class F>
void each_line(std::string_view text, F line) {
  // Empty text gives no lines, and a final line feed adds no empty line after it: "a\n" gives just
  // "a", while "a\n\n" gives "a" and "".
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    // Without a line feed after it, a carriage return at the very end of the text is kept as part
    // of the line.
    if (!l.empty() && l.back() == '\r' && end != std::string_view::npos) l.remove_suffix(1);
    line(l);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// Turns a small subset of Markdown into display lines, one per source line. Two flags carry over
// from line to line: comment while inside an HTML comment, bold while a ** span is open. The lines
// are views into the text, so the text must outlive them.
std::vector<DocLine> parse_document(std::string_view text) {
  std::vector<DocLine> out;
  bool comment = false;
  bool bold = false;
  each_line(text, [&](std::string_view line) {
    if (comment) {
      // The closing line is dropped whole, including anything after the marker.
      if (line.find("-->") != std::string_view::npos) comment = false;
      return;
    }
    // A comment is recognised only at the start of a line. One that also closes on that line
    // leaves the flag unset, so the next line is read normally.
    if (line.starts_with("<!--")) {
      if (line.find("-->") == std::string_view::npos) comment = true;
      return;
    }
    DocLine doc{line, DocLineKind::Paragraph};
    // Finds the length of the leading run of hashes. "## Terms" gives 2 with a space at index 2,
    // so the text becomes "Terms"; "#tag" has no space there and stays a paragraph.
    size_t hashes = line.find_first_not_of('#');
    if (hashes != 0 && hashes != std::string_view::npos && line[hashes] == ' ') {
      doc = {line.substr(hashes + 1), DocLineKind::Strong};
    } else if (line.size() >= 2 && line.starts_with("- ")) {
      doc = {line.substr(2), DocLineKind::Bullet};
    } else if (line.size() >= 2 && line.starts_with("  ")) {
      doc = {line.substr(2), DocLineKind::Continuation};
    }
    bool closes = false;
    // Bold markers are looked for after the line prefix is gone, so "- **Fees**" is first a bullet
    // holding "**Fees**", then loses both markers and ends up as Strong "Fees".
    if (doc.text.size() >= 2 && doc.text.starts_with("**")) {
      doc.text.remove_prefix(2);
      bold = true;
    }
    if (doc.text.ends_with("**")) {
      doc.text.remove_suffix(2);
      closes = true;
    }
    // An open span overrides whatever kind the prefix gave, also on the middle lines of a span
    // that carry no marker themselves.
    if (bold) doc.kind = DocLineKind::Strong;
    // Leading blank lines are dropped and a run of them shrinks to one: "a", "", "", "b" is stored
    // as "a", "", "b". Skipped comments add nothing, so blanks on both sides of one merge too.
    if (!doc.text.empty() || (!out.empty() && !out.back().text.empty())) out.push_back(doc);
    // Cleared only after the line is stored, so that the line with the closing marker is still
    // Strong.
    if (closes) bold = false;
  });
  return out;
}

// Keeps every blank line and prefix as it stands, unlike parse_document; the result also points
// into the text.
std::vector<DocLine> plain_lines(std::string_view text) {
  std::vector<DocLine> out;
  each_line(text, [&](std::string_view line) { out.push_back({line, DocLineKind::Plain}); });
  return out;
}

std::string version_line() { return fmt::format("Version {} · built {}", kVersion, kBuildDate); }

// This longer form, with system and architecture, goes to the clipboard; version_line is the one
// drawn in the header.
std::string version_description() {
  return fmt::format("Lorvandel {} (built {}, {} {})", kVersion, kBuildDate, kSystem, kArchitecture);
}

}  // namespace about

// The order here is fixed: index 0 is the agreement and 1 the notices, and both the switcher
// labels and the notices test in render rely on it.
AboutPane::AboutPane(Cx&)
    : documents_{Document{"Licence agreement", about::parse_document(about::kAgreement), {}},
                 Document{"Third-party notices", about::plain_lines(about::kNotices), {}}} {}

void AboutPane::show_document(size_t index, Cx& cx) {
  // render indexes documents_ with shown_ unchecked, so a value past the second document must not
  // get through.
  if (index > 1) return;
  shown_ = static_cast<uint8_t>(index);
  cx.notify();
}

void AboutPane::copy_version(Cx& cx) {
  after_copy(cx.app().write_to_clipboard(frame::ClipboardItem::plain(about::version_description())), cx);
}

// copied_ is both the handle of the running timer task and the flag that makes the button read
// "Copied". A refused write leaves it untouched, so the label does not claim a copy that failed.
void AboutPane::after_copy(bool written, Cx& cx) {
  if (!written) {
    ZORV_WARN("zorv_app::settings", "the version was not copied: the clipboard refused it");
    return;
  }
  // A click while "Copied" shows starts the two seconds again.
  copied_ = cx.spawn([](frame::WeakEntity<AboutPane> weak, frame::AsyncApp app) -> frame::Task<void> {
    co_await app.timer(about::kCopiedFor);
    (void)weak.update(app, [](AboutPane& self, Cx& c) {
      // The task ends here; dropping its handle later is harmless.
      auto ending = std::make_shared<std::optional<frame::Task<void>>>(std::move(self.copied_));
      // Moving from an optional leaves it engaged, so without this reset the button would go on
      // reading "Copied".
      self.copied_.reset();
      // This code runs inside the very task whose handle it holds, so the handle is kept alive in
      // the shared pointer and released only in the deferred call.
      c.defer([ending](frame::App&) mutable { ending.reset(); });
      c.notify();
    });
  });
  cx.notify();
}

frame::AnyElement AboutPane::render(frame::Window&, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const Document& doc = documents_[shown_];
  bool notices = shown_ == 1;

  auto tile = frame::div()
                  .w(frame::px(52))
                  .h(frame::px(52))
                  .flex_none()
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(12)
                  .bg(frame::Fill::linear_gradient(180, {theme.brand[0], 0}, {theme.brand[1], 1}))
                  .border(1)
                  .border_color(theme.brand_border)
                  .child(zorv_ui::components::Icon(zorv_ui::IconName::Mark, 38, theme.brand_text));
  auto details = frame::div()
                     .flex()
                     .flex_col()
                     .flex_grow(1)
                     .flex_shrink(1)
                     .flex_basis(frame::px(0))
                     .min_w(frame::px(0))
                     .child(frame::div().text_size(frame::px(15)).font_weight(frame::FontWeight::Semibold).child(
                         frame::text("Lorvandel")))
                     .child(frame::div().text_color(theme.text_muted).child(frame::text(about::version_line())))
                     .child(frame::div().text_size(frame::px(11)).text_color(theme.text_faint).child(
                         frame::text("© The Lorvandel authors. Used under the licence agreement below.")));
  auto buttons = frame::div()
                     .flex()
                     .flex_row()
                     .flex_none()
                     .gap(frame::px(8))
                     .child(controls::Button("about-copy", frame::SharedString(std::string(copied_ ? "Copied" : "Copy version")))
                                .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                  (void)weak.update(app, [](AboutPane& self, Cx& c) { self.copy_version(c); });
                                }))
                     .child(controls::Button("about-website", "Website")
                                .trailing_icon(zorv_ui::IconName::ArrowRight)
                                .on_click([](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                  (void)app.open_url(about::kWebsite);
                                }));
  auto header = frame::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(frame::px(16))
                    .pt(frame::px(8))
                    .pb(frame::px(16))
                    .px(frame::px(20))
                    .child(std::move(tile))
                    .child(std::move(details))
                    .child(std::move(buttons));

  // The third argument marks the selected segment, so the control follows shown_ and keeps no
  // choice of its own here.
  auto switcher = frame::div().flex().flex_row().px(frame::px(20)).pb(frame::px(12)).child(
      controls::SegmentedControl("about-text", {"Licence agreement", "Third-party notices"}, shown_)
          .on_select([weak = cx.weak_entity()](size_t index, frame::Window&, frame::App& app) {
            (void)weak.update(app, [&](AboutPane& self, Cx& c) { self.show_document(index, c); });
          }));

  // The callback leaves this function with the list, so it captures no references to locals. It
  // keeps the document index by value, so its rows belong to the document whose line count the
  // list was given, even if shown_ changes.
  auto rows = [weak = cx.weak_entity(), which = shown_](frame::RowRange range, frame::Window&, frame::App& app) {
    frame::Elements out;
    (void)weak.update(app, [&](AboutPane& self, Cx& c) {
      const auto& lines = self.documents_[which].lines;
      // The end is exclusive and may equal the line count. An empty or overlong range yields no
      // rows instead of reading past the lines.
      if (range.start >= range.end || range.end > lines.size()) return;
      const auto& t = zorv_ui::theme::Theme::global(c.app());
      for (size_t i = range.start; i < range.end; ++i) {
        const about::DocLine& line = lines[i];
        // The height of 20 is the same number handed to virtual_list below, so change the two
        // together. Text does not wrap, since a second line would not fit the row.
        auto row = frame::div().flex().flex_row().h(frame::px(20)).px(frame::px(20)).whitespace_nowrap().overflow_hidden();
        std::string text(line.text);
        switch (line.kind) {
          case about::DocLineKind::Strong:
            row = std::move(row).child(
                frame::div().font_weight(frame::FontWeight::Semibold).text_color(t.text).child(frame::text(text)));
            break;
          case about::DocLineKind::Bullet:
          // A continuation gets the same 16 pixel column as a bullet but with nothing in it, so
          // its text lines up under the bullet's text.
          case about::DocLineKind::Continuation:
            row = std::move(row)
                      .child(frame::div().w(frame::px(16)).flex_none().child(frame::text(
                          frame::SharedString(std::string(line.kind == about::DocLineKind::Bullet ? "•" : "")))))
                      .child(frame::text(text));
            break;
          // Paragraph and Plain lines take the colour and font set on the reader.
          default:
            row = std::move(row).child(frame::text(text));
        }
        out.push_back(frame::into_element(std::move(row)));
      }
    });
    return out;
  };
  // The title serves as the element id, which keeps the two documents' lists distinct, and each
  // passes its own list member.
  auto list = zorv_ui::components::virtual_list::virtual_list(
                  frame::ElementId(frame::SharedString(std::string(doc.title))), doc.list, doc.lines.size(), 20,
                  std::move(rows))
                  .size_full();
  // Takes the height left under the header and switcher. The zero minimum lets it become shorter
  // than its content, which a flex item would otherwise refuse.
  auto reader = frame::div()
                    .flex()
                    .flex_col()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(frame::px(0))
                    .min_h(frame::px(0))
                    .border_t(1)
                    .border_t_color(theme.border)
                    .pt(frame::px(12))
                    .text_color(theme.text_muted);
  if (notices) reader = std::move(reader).font_family("Geist Mono").text_size(frame::px(12));
  reader = std::move(reader).child(std::move(list));

  return frame::into_element(frame::div()
                                 .id("about-pane")
                                 .flex()
                                 .flex_col()
                                 .size_full()
                                 .child(std::move(header))
                                 .child(std::move(switcher))
                                 .child(std::move(reader)));
}

}  // namespace zorv_app::settings
