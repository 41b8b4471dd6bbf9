/*
 * Maps each icon number to its name, its path and its embedded SVG bytes, and answers asset
 * requests from those tables. The number is the only link between them: it indexes the name table
 * and the byte table alike, so both must follow the enumerators' order. Lookups by path walk the
 * list of all icons and compare paths, then take the bytes by number. The tables are constant and
 * shared by every asset source made here.
 */
#include "zorv_ui/assets.h"

#include <array>
#include <utility>

// Defined by the generated source of zorv_embed_files (src/zorv_ui/CMakeLists.txt), in
// IconName order.
extern "C" {
// ICON(3) declares zorv_kit_icon_3 and zorv_kit_icon_3_end, the start of the data and the position
// just past it. C linkage keeps the symbol names unmangled, so the definitions must have it too.
#define ICON(n) extern const uint8_t zorv_kit_icon_##n[], zorv_kit_icon_##n##_end[];
ICON(0)
ICON(1)
ICON(2) ICON(3) ICON(4) ICON(5) ICON(6) ICON(7) ICON(8) ICON(9) ICON(10) ICON(11) ICON(12) ICON(13) ICON(14) ICON(15)
    ICON(16) ICON(17) ICON(18) ICON(19) ICON(20) ICON(21) ICON(22) ICON(23) ICON(24) ICON(25) ICON(26) ICON(27) ICON(28)
        ICON(29) ICON(30) ICON(31) ICON(32) ICON(33) ICON(34) ICON(35) ICON(36) ICON(37) ICON(38) ICON(39) ICON(40)
            ICON(41) ICON(42) ICON(43) ICON(44) ICON(45) ICON(46) ICON(47) ICON(48) ICON(49) ICON(50) ICON(51) ICON(52)
                ICON(53)
#undef ICON
}

namespace zorv_ui {

namespace {

struct Entry {
  std::string_view name;
  frame::SharedString path;  // a literal: kept without a copy
};

// The row position must equal the enumerator's value. A missing row still compiles and leaves the
// last entry with an empty name and path, whereas a surplus row does not compile. A new icon needs
// an enumerator, a higher kCount, a row here and an ICON entry in both lists.
const std::array<Entry, IconName::kCount> kIcons{{
    {"graph", "icons/graph.svg"},
    {"worktrees", "icons/worktrees.svg"},
    {"stash", "icons/stash.svg"},
    {"remote", "icons/remote.svg"},
    {"tag", "icons/tag.svg"},
    {"fetch", "icons/fetch.svg"},
    {"pull", "icons/pull.svg"},
    {"push", "icons/push.svg"},
    {"branch", "icons/branch.svg"},
    {"chevron-down", "icons/chevron-down.svg"},
    {"chevron-right", "icons/chevron-right.svg"},
    {"chevron-up", "icons/chevron-up.svg"},
    {"arrow-left", "icons/arrow-left.svg"},
    {"arrow-right", "icons/arrow-right.svg"},
    {"sidebar", "icons/sidebar.svg"},
    {"plus", "icons/plus.svg"},
    {"minus", "icons/minus.svg"},
    {"discard", "icons/discard.svg"},
    {"check", "icons/check.svg"},
    {"file", "icons/file.svg"},
    {"folder", "icons/folder.svg"},
    {"inbox", "icons/inbox.svg"},
    {"mark", "icons/mark.svg"},
    {"search", "icons/search.svg"},
    {"local", "icons/local.svg"},
    {"detached", "icons/detached.svg"},
    {"chevrons-up-down", "icons/chevrons-up-down.svg"},
    {"download", "icons/download.svg"},
    {"sliders", "icons/sliders.svg"},
    {"spinner", "icons/spinner.svg"},
    {"close", "icons/close.svg"},
    {"alert", "icons/alert.svg"},
    {"folder-open", "icons/folder-open.svg"},
    {"file-rust", "icons/file-rust.svg"},
    {"file-toml", "icons/file-toml.svg"},
    {"file-markdown", "icons/file-markdown.svg"},
    {"file-json", "icons/file-json.svg"},
    {"file-yaml", "icons/file-yaml.svg"},
    {"file-js", "icons/file-js.svg"},
    {"file-ts", "icons/file-ts.svg"},
    {"file-code", "icons/file-code.svg"},
    {"file-css", "icons/file-css.svg"},
    {"file-python", "icons/file-python.svg"},
    {"file-go", "icons/file-go.svg"},
    {"file-shell", "icons/file-shell.svg"},
    {"file-image", "icons/file-image.svg"},
    {"file-lock", "icons/file-lock.svg"},
    {"file-git", "icons/file-git.svg"},
    {"file-c", "icons/file-c.svg"},
    {"file-text", "icons/file-text.svg"},
    {"file-database", "icons/file-database.svg"},
    {"file-archive", "icons/file-archive.svg"},
    {"file-ruby", "icons/file-ruby.svg"},
    {"file-java", "icons/file-java.svg"},
}};

// Built on the first call and kept for the life of the program. Each length is the distance
// between an icon's two symbols.
const std::array<std::span<const uint8_t>, IconName::kCount>& icon_bytes() {
// The expansion ends in a comma, so the ICON entries below need no separators.
#define ICON(n) \
  std::span<const uint8_t>(zorv_kit_icon_##n, static_cast<size_t>(zorv_kit_icon_##n##_end - zorv_kit_icon_##n)),
  static const std::array<std::span<const uint8_t>, IconName::kCount> bytes{
      {ICON(0) ICON(1) ICON(2) ICON(3) ICON(4) ICON(5) ICON(6) ICON(7) ICON(8) ICON(9) ICON(10) ICON(11) ICON(12)
           ICON(13) ICON(14) ICON(15) ICON(16) ICON(17) ICON(18) ICON(19) ICON(20) ICON(21) ICON(22) ICON(23) ICON(24)
               ICON(25) ICON(26) ICON(27) ICON(28) ICON(29) ICON(30) ICON(31) ICON(32) ICON(33) ICON(34) ICON(35)
                   ICON(36) ICON(37) ICON(38) ICON(39) ICON(40) ICON(41) ICON(42) ICON(43) ICON(44) ICON(45) ICON(46)
                       ICON(47) ICON(48) ICON(49) ICON(50) ICON(51) ICON(52) ICON(53)}};
#undef ICON
  return bytes;
}

// Expands the indices 0, 1, 2 and so on into one icon each, which relies on the enumerators
// running from 0 without gaps.
template <size_t... I>
constexpr std::array<IconName, sizeof...(I)> icons_in_order(std::index_sequence<I...>) {
  return {IconName(static_cast<IconName::Value>(I))...};
}

constexpr std::array<IconName, IconName::kCount> kAll = icons_in_order(std::make_index_sequence<IconName::kCount>());

}  // namespace

// This and the accessors below index without a range check, so the value must be below kCount. The
// views stay valid because the table lives as long as the program.
std::string_view IconName::name() const { return kIcons[value_].name; }
std::string_view IconName::path() const { return kIcons[value_].path.view(); }
const frame::SharedString& IconName::shared_path() const { return kIcons[value_].path; }
std::span<const uint8_t> IconName::svg() const { return icon_bytes()[value_]; }
std::span<const IconName> IconName::all() { return kAll; }

// The comparison is exact, including case and the "icons/" directory. A hit hands out a span over
// the embedded bytes without copying them.
std::optional<frame::AssetBytes> Assets::load(std::string_view path) const {
  for (IconName icon : IconName::all()) {
    if (icon.path() == path) return frame::AssetBytes{icon.svg(), nullptr};
  }
  return std::nullopt;
}

std::vector<frame::SharedString> Assets::list(std::string_view prefix) const {
  std::vector<frame::SharedString> out;
  for (IconName icon : IconName::all()) {
    // An empty prefix matches every path, so it lists all icons. "icons/file" gives 22 paths,
    // "icons/file-" only 21, because the plain file icon drops out.
    if (icon.path().starts_with(prefix)) out.emplace_back(icon.path());
  }
  return out;
}

// Each call makes a new source, but they all read the same tables.
std::shared_ptr<frame::AssetSource> assets() { return std::make_shared<Assets>(); }

}  // namespace zorv_ui
