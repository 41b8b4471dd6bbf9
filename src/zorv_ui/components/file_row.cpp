/*
 * Builds the row of a file or folder: indent guides, icon, name, change figures, a status letter
 * or folder count, and an overlay with actions. In-flow children are appended in the order they
 * appear from left to right. The guides, trailing cells and overlay react to one hover group that
 * the row opens under kFileRowGroup: while the row is hovered the cells give way to the actions.
 * Names and change kinds are turned into icons, letters and colours by small lookup functions that
 * need no state.
 */
#include "zorv_ui/components/file_row.h"

#include <array>
#include <string>
#include <utility>

#include "fmt/format.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/tooltip.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {

namespace {

struct IconEntry {
  std::string_view key;
  IconName::Value icon;
};

// Whole file names, searched before the extensions. This catches names without a usable extension,
// such as "Makefile" or ".gitignore", and "go.sum", whose ending is not in the other table.
constexpr std::array<IconEntry, 16> kNames{{
    {".gitignore", IconName::FileGit},   {".gitattributes", IconName::FileGit}, {".gitmodules", IconName::FileGit},
    {".gitkeep", IconName::FileGit},     {".mailmap", IconName::FileGit},       {"license", IconName::FileText},
    {"licence", IconName::FileText},     {"readme", IconName::FileText},        {"notice", IconName::FileText},
    {"authors", IconName::FileText},     {"makefile", IconName::FileShell},     {"justfile", IconName::FileShell},
    {"dockerfile", IconName::FileShell}, {".env", IconName::Sliders},           {".editorconfig", IconName::Sliders},
    {"go.sum", IconName::FileLock},
}};

// Keys have no leading dot. The array size must match the list: a larger one would add entries
// with an empty key, and a name that ends in a dot would match those.
constexpr std::array<IconEntry, 64> kExtensions{{
    {"rs", IconName::FileRust},       {"toml", IconName::FileToml},     {"md", IconName::FileMarkdown},
    {"mdx", IconName::FileMarkdown},  {"json", IconName::FileJson},     {"jsonc", IconName::FileJson},
    {"yaml", IconName::FileYaml},     {"yml", IconName::FileYaml},      {"js", IconName::FileJs},
    {"mjs", IconName::FileJs},        {"cjs", IconName::FileJs},        {"jsx", IconName::FileJs},
    {"ts", IconName::FileTs},         {"mts", IconName::FileTs},        {"tsx", IconName::FileTs},
    {"html", IconName::FileCode},     {"htm", IconName::FileCode},      {"xml", IconName::FileCode},
    {"vue", IconName::FileCode},      {"svelte", IconName::FileCode},   {"swift", IconName::FileCode},
    {"php", IconName::FileCode},      {"cs", IconName::FileCode},       {"zig", IconName::FileCode},
    {"lua", IconName::FileCode},      {"css", IconName::FileCss},       {"scss", IconName::FileCss},
    {"less", IconName::FileCss},      {"py", IconName::FilePython},     {"go", IconName::FileGo},
    {"sh", IconName::FileShell},      {"bash", IconName::FileShell},    {"zsh", IconName::FileShell},
    {"fish", IconName::FileShell},    {"png", IconName::FileImage},     {"jpg", IconName::FileImage},
    {"jpeg", IconName::FileImage},    {"gif", IconName::FileImage},     {"webp", IconName::FileImage},
    {"svg", IconName::FileImage},     {"ico", IconName::FileImage},     {"icns", IconName::FileImage},
    {"lock", IconName::FileLock},     {"c", IconName::FileC},           {"h", IconName::FileC},
    {"cc", IconName::FileC},          {"cpp", IconName::FileC},         {"hpp", IconName::FileC},
    {"m", IconName::FileC},           {"txt", IconName::FileText},      {"sql", IconName::FileDatabase},
    {"db", IconName::FileDatabase},   {"sqlite", IconName::FileDatabase}, {"zip", IconName::FileArchive},
    {"tar", IconName::FileArchive},   {"gz", IconName::FileArchive},    {"tgz", IconName::FileArchive},
    {"rb", IconName::FileRuby},       {"java", IconName::FileJava},     {"kt", IconName::FileJava},
    {"ini", IconName::Sliders},       {"cfg", IconName::Sliders},       {"conf", IconName::Sliders},
    {"env", IconName::Sliders},
}};

// Folds case in the first argument alone, so the order matters: the name goes first and the table
// key second. "README" matches "readme", but swapped arguments would not match. Bytes outside A to
// Z are compared unchanged.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;  // the tables are lower case
  }
  return true;
}

// Scans from the front and takes the first match, so a repeated key further down would have no
// effect.
template <size_t N>
std::optional<IconName> lookup(const std::array<IconEntry, N>& table, std::string_view key) {
  for (const IconEntry& e : table)
    if (equals_ignoring_ascii_case(key, e.key)) return IconName(e.icon);
  return std::nullopt;
}

frame::Hsla status_color(ChangeKind kind, const theme::Theme& theme) {
  switch (kind) {
    case ChangeKind::Added:
    case ChangeKind::Untracked:
      return theme.success;
    case ChangeKind::Modified:
    case ChangeKind::Renamed:
      return theme.warning;
    case ChangeKind::Deleted:
    case ChangeKind::Conflicted:
      return theme.danger;
  }
  // Reached by a value outside the enumerators. With no default case in the switch, compilers can
  // warn when a new kind is not handled.
  return theme.text;
}

}  // namespace

// The views point at string literals, so callers may keep them.
std::string_view change_letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "A";
    case ChangeKind::Modified:
      return "M";
    case ChangeKind::Deleted:
      return "D";
    case ChangeKind::Renamed:
      return "R";
    case ChangeKind::Untracked:
      return "U";
    case ChangeKind::Conflicted:
      return "!";
  }
  return "?";
}

// Tries the trailing slash of a folder, then the whole name, then the text after the last dot, and
// falls back to the plain file icon. "LICENSE" is found by name, "README.md" by "md" and
// "backup.tar.gz" by "gz".
IconName file_icon(std::string_view name) {
  if (name.ends_with('/')) return IconName::Folder;
  if (auto by_name = lookup(kNames, name)) return *by_name;
  size_t dot = name.rfind('.');
  // A dot in front does not start an extension: ".bash" stays a plain file, while "run.bash" gets
  // the shell icon. Names such as ".env" need their own entry in kNames for this reason.
  if (dot != std::string_view::npos && dot > 0) {
    if (auto by_extension = lookup(kExtensions, name.substr(dot + 1))) return *by_extension;
  }
  return IconName::File;
}

// Makes one 12 px cell per level from start up to but not including levels; the result is empty
// when start is not below levels. highlight counts from 1, so with levels 3 and highlight 3 the
// cell at k = 2 changes colour on row hover, and 0 highlights none.
frame::Elements indent_guides(frame::Hsla line, frame::Hsla highlight_color, size_t levels, size_t highlight,
                              size_t start) {
  frame::Elements out;
  for (size_t k = start; k < levels; ++k) {
    // The 1 px line begins at 7.5, which centres it on x = 8 of its cell.
    frame::Div guide = frame::div().w(frame::px(1)).h_full().ml(frame::px(7.5f)).bg(line);
    if (k + 1 == highlight) {
      guide.group_hover(frame::SharedString(kFileRowGroup),
                        [highlight_color](frame::StyleRefinement s) { return std::move(s).bg(highlight_color); });
    }
    out.push_back(frame::into_element(frame::div().flex_none().w(frame::px(12)).h_full().child(std::move(guide))));
  }
  return out;
}

// Makes the box for figures at the right end of the row. When the row has actions, this box has to
// disappear whenever the overlay shows: permanently on an active row, otherwise while the row's
// group is hovered. The conditions mirror those of the overlay in render(), so change both
// together.
frame::Div trailing_cell(bool has_actions, bool active) {
  frame::Div cell = frame::h_flex();
  cell.flex_none().justify_end().ml(frame::px(8)).min_w(frame::px(12)).text_size(frame::px(11));
  if (has_actions) {
    if (active) {
      cell.invisible();
    } else {
      cell.group_hover(frame::SharedString(kFileRowGroup), [](frame::StyleRefinement s) { return std::move(s).invisible(); });
    }
  }
  return cell;
}

std::string FileRow::tooltip_text() const {
  if (previous_path) return fmt::format("{} \u2192 {}", previous_path->view(), name.view());
  if (dir) return fmt::format("{}/{}", dir->view(), name.view());
  return name.str();
}

// Consumes the row: the actions and the click handler are moved into the returned div. What is
// shown depends on which optional parts are set, and a part that is not set takes no space.
frame::Div FileRow::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  bool has_actions = static_cast<bool>(actions);
  std::string tooltip = shown_name(tooltip_text());

  frame::Div row = frame::h_flex();
  // The group name is what the guides, trailing cells and overlay listen to for hover. The
  // relative position makes the row the reference box for the absolutely placed overlay.
  row.id(id)
      .group(frame::SharedString(kFileRowGroup))
      .relative()
      .flex_none()
      .w_full()
      .h(frame::px(28))
      .px(frame::px(8))
      .rounded(6)
      .text_size(frame::px(13));
  row = interactive_surface(std::move(row), theme, window, std::nullopt, theme.row_active, flags);

  // Passing the depth as highlight too picks the innermost guide, the one next to the row's
  // content. Depth 0 draws no guide but still counts as set further down.
  if (depth) row.children(indent_guides(theme.tree_guide, theme.border_strong, *depth, *depth));

  frame::Div name_box = frame::div();
  // Without the zero minimum width a long name would push the trailing cells out of the row
  // instead of being cut.
  name_box.ml(frame::px(8)).min_w(frame::px(0));
  if (const auto* folder = std::get_if<FolderEntry>(&kind)) {
    row.child(disclosure_chevron(folder->open, std::nullopt, theme.text_faint))
        .child(Icon(folder->open ? IconName::FolderOpen : IconName::Folder, 16, theme.icon));
    // A name such as "src/components/controls" stands for several folders, so it is cut in the
    // middle to keep its first and last parts readable. A simple name is cut at the end.
    bool nested = name.view().find('/') != std::string_view::npos;
    name_box.flex_1().overflow_hidden().whitespace_nowrap();
    if (nested) {
      name_box.text_ellipsis_middle();
    } else {
      name_box.text_ellipsis();
    }
    name_box.child(shown_label(name));
  } else {
    // In a tree, a file gets an empty 16 px box where a folder has its chevron. A row without a
    // depth gets no such gap.
    if (depth) row.child(frame::div().flex_none().w(frame::px(16)));
    row.child(Icon(file_icon(name.view()), 16, theme.icon));
    // The name does not shrink and the directory takes the width that is left, so the directory is
    // shortened first. If the name alone is too wide, the surrounding box clips it.
    if (dir) {
      name_box.flex().flex_row().flex_1().gap(frame::px(8)).overflow_hidden();
      name_box.child(frame::div().flex_none().whitespace_nowrap().child(shown_label(name)))
          .child(frame::div()
                     .flex_1()
                     .min_w(frame::px(0))
                     .overflow_hidden()
                     .whitespace_nowrap()
                     .text_ellipsis_middle()
                     .text_color(theme.text_faint)
                     .child(shown_label(*dir)));
    } else {
      name_box.flex_1().truncate().child(shown_label(name));
    }
  }
  row.child(std::move(name_box));

  // One figure is enough to show the cell, and the one not set is left out. A figure that is set
  // to 0 still appears, as "+0" for additions.
  if (additions || deletions) {
    frame::Div stats = trailing_cell(has_actions, flags.active);
    stats.gap(frame::px(4)).font_family("Geist Mono").text_size(frame::px(12)).text_color(theme.text_faint);
    if (additions) stats.child(frame::SharedString(fmt::format("+{}", *additions)));
    // The escape is the minus sign U+2212, not a hyphen.
    if (deletions) stats.child(frame::SharedString(fmt::format("\u2212{}", *deletions)));
    row.child(std::move(stats));
  }
  // A file ends in its status letter, a folder in its count if it has one; a count of 0 is shown
  // as "0".
  if (const auto* file = std::get_if<FileEntry>(&kind)) {
    row.child(trailing_cell(has_actions, flags.active)
                  .font_weight(frame::FontWeight::Medium)
                  .text_color(status_color(file->status, theme))
                  .child(frame::SharedString(change_letter(file->status))));
  } else if (const auto* folder = std::get_if<FolderEntry>(&kind); folder->count) {
    row.child(trailing_cell(has_actions, flags.active)
                  .font_family("Geist Mono")
                  .text_size(frame::px(12))
                  .font_feature("tnum")
                  .text_color(theme.text_faint)
                  .child(frame::SharedString(std::to_string(*folder->count))));
  }

  if (has_actions) {
    frame::Div overlay = frame::h_flex();
    // Being absolute, the overlay takes no width from the name and lies over the right end of the
    // row, where the trailing cells are.
    overlay.absolute().top(frame::px(0)).bottom(frame::px(0)).right(frame::px(4)).child(std::move(actions));
    // An active row keeps its actions in view; other rows reveal them on hover, just as their
    // trailing cells hide.
    if (!flags.active) {
      overlay.invisible().group_hover(frame::SharedString(kFileRowGroup),
                                      [](frame::StyleRefinement s) { return std::move(s).visible(); });
    }
    row.child(std::move(overlay));
  }

  row.tooltip(Tooltip::builder(frame::SharedString(std::move(tooltip))));
  // Without a handler, or when disabled, the row gets neither the pointer cursor nor a click
  // action, but it keeps its tooltip.
  if (click && !flags.disabled) {
    row.cursor_pointer().on_click(
        [click = std::move(click)](const frame::ClickEvent& e, frame::Window& w, frame::App& a) { click(e, w, a); });
  }
  return row;
}

}  // namespace zorv_ui::components::rows
