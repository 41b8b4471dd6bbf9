/*
 * Turns a list of changed paths into rows in which a folder is followed directly by its subtree,
 * with `end` just past it. The tree comes from sorting views of the paths and grouping them level
 * by level; the flat list skips both steps. Hiding rows, key steps and toggling work from row
 * order, `depth` and `end` alone, without parent or child links. The closed folders live in the
 * caller's set of full paths, apart from the rows.
 */
#include "zorv_app/file_tree/file_tree.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace zorv_app::file_tree {
namespace {

// Views the caller's string, so the list of paths must outlive the entries; the rows copy what
// they keep.
struct Entry {
  std::string_view path;  // without the final "/"
  uint64_t index = 0;
  bool slash = false;  // the changed path ended with "/"
};

// Component by component, bytewise: "/" sorts before every byte, so a path that runs out of
// components first comes first and a/b comes before a-b.
bool component_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // The unsigned cast sorts bytes from 0x80 up after ASCII even where char is signed, and -1
    // stays below them all.
    const int x = a[i] == '/' ? -1 : static_cast<unsigned char>(a[i]);
    const int y = b[i] == '/' ? -1 : static_cast<unsigned char>(b[i]);
    return x < y;
  }
  return a.size() < b.size();
}

std::string with_slash(std::string_view label, bool slash) {
  std::string out(label);
  if (slash) out += '/';
  return out;
}

// The entries are sorted and share their first `prefix` bytes, so the paths of one folder stand
// next to each other. The first pass writes the folders and recurses, the second writes this
// level's files.
void build_level(std::span<const Entry> entries, size_t prefix, uint32_t depth, std::vector<FileTreeRow>& rows) {
  for (size_t i = 0; i < entries.size();) {
    const std::string_view rest = entries[i].path.substr(prefix);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      ++i;
      continue;
    }
    // With the slash kept in the compared text, `a/` does not take in `ab/x`.
    const std::string_view first = rest.substr(0, slash + 1);
    size_t j = i + 1;
    while (j < entries.size() && entries[j].path.substr(prefix).starts_with(first)) ++j;
    const std::span<const Entry> run = entries.subspan(i, j - i);

    // A folder whose entries all go on into one and the same folder is joined with it.
    size_t folder_end = prefix + slash;
    // For src/app/ui/a.rs and src/app/ui/b.rs `folder_end` goes from 3 to 7 to 10; then `a.rs` has
    // no slash left and the label is src/app/ui.
    for (;;) {
      const std::string_view next = run[0].path.substr(folder_end + 1);
      const size_t s = next.find('/');
      if (s == std::string_view::npos) break;
      const std::string_view component = next.substr(0, s + 1);
      const bool all = std::all_of(run.begin(), run.end(), [&](const Entry& e) {
        return e.path.substr(folder_end + 1).starts_with(component);
      });
      if (!all) break;
      folder_end += s + 1;
    }

    // An index, not a reference: the recursion pushes rows and may move the vector's storage, and
    // `end` is known only after it.
    const size_t at = rows.size();
    FileTreeRow folder;
    folder.kind = FileTreeRow::Kind::Folder;
    folder.count_or_index = run.size();
    folder.full_path = std::string(run[0].path.substr(0, folder_end));
    folder.label = std::string(run[0].path.substr(prefix, folder_end - prefix));
    folder.depth = depth;
    rows.push_back(std::move(folder));
    build_level(run, folder_end + 1, depth + 1, rows);
    rows[at].end = rows.size();
    i = j;
  }
  for (const Entry& e : entries) {
    const std::string_view rest = e.path.substr(prefix);
    if (rest.find('/') != std::string_view::npos) continue;
    FileTreeRow file;
    file.count_or_index = e.index;
    file.label = with_slash(rest, e.slash);
    file.depth = depth;
    file.end = rows.size() + 1;
    rows.push_back(std::move(file));
  }
}

Entry entry_of(const std::string& path, uint64_t index) {
  Entry e{path, index, false};
  // Without its final slash `vendor/lib/` becomes a file `lib` in `vendor`; with it, `lib` would
  // be read as a folder.
  if (e.path.ends_with('/')) {
    e.path.remove_suffix(1);
    e.slash = true;
  }
  return e;
}

// The nearest earlier row of smaller depth is the parent; a row at depth 0 has none.
FolderStep holder(const FileTree& tree, size_t row) {
  const uint32_t depth = tree.rows[row].depth;
  for (size_t i = row; i-- > 0;)
    if (tree.rows[i].depth < depth) return MoveTo{i};
  return Nothing{};
}

}  // namespace

FileTree FileTree::build(const std::vector<std::string>& paths) {
  std::vector<Entry> entries;
  entries.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) entries.push_back(entry_of(paths[i], i));
  // Stable, so duplicates stay in list order; `a` and `a/` compare equal too, their final slash
  // being gone.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return component_less(a.path, b.path); });
  FileTree tree;
  tree.rows.reserve(paths.size());
  build_level(entries, 0, 0, tree.rows);
  return tree;
}

FileTree flat_rows(const std::vector<std::string>& paths) {
  FileTree tree;
  tree.rows.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const Entry e = entry_of(paths[i], i);
    FileTreeRow row;
    row.count_or_index = i;
    const size_t slash = e.path.rfind('/');
    if (slash != std::string_view::npos) row.directory = std::string(e.path.substr(0, slash));
    row.label = with_slash(slash == std::string_view::npos ? e.path : e.path.substr(slash + 1), e.slash);
    row.end = i + 1;
    tree.rows.push_back(std::move(row));
  }
  return tree;
}

std::vector<uint64_t> FileTree::visible_rows(const std::set<std::string>& closed) const {
  std::vector<uint64_t> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size();) {
    out.push_back(i);
    const FileTreeRow& row = rows[i];
    // A closed folder shows itself and skips its subtree; the max moves the loop forward even if
    // `end` is not past the row.
    i = row.is_folder() && !closed.empty() && closed.contains(row.full_path) ? std::max<size_t>(row.end, i + 1) : i + 1;
  }
  return out;
}

FolderStep folder_step(const FileTree& tree, const std::set<std::string>& closed, size_t row, bool open) {
  if (row >= tree.rows.size()) return Nothing{};
  const FileTreeRow& r = tree.rows[row];
  if (!r.is_folder()) return open ? FolderStep(Nothing{}) : holder(tree, row);
  if (closed.contains(r.full_path)) return open ? FolderStep(Toggle{}) : holder(tree, row);
  if (!open) return Toggle{};
  return row + 1 < r.end ? FolderStep(MoveTo{row + 1}) : FolderStep(Nothing{});
}

void toggle_folder(std::set<std::string>& closed, const FileTree& tree, size_t row, bool recursive) {
  if (row >= tree.rows.size() || !tree.rows[row].is_folder()) return;
  const FileTreeRow& r = tree.rows[row];
  // Read before the loop, which changes this very entry: the folder at `row` sets the direction
  // for those below, whatever their own state.
  const bool opening = closed.contains(r.full_path);
  const size_t end = recursive ? std::min<size_t>(r.end, tree.rows.size()) : row + 1;
  for (size_t i = row; i < end; ++i) {
    if (!tree.rows[i].is_folder()) continue;
    if (opening)
      closed.erase(tree.rows[i].full_path);
    else
      closed.insert(tree.rows[i].full_path);
  }
}

}  // namespace zorv_app::file_tree
