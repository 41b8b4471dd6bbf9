#include "zorv_git/loader/refs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "zorv_base/file.h"
#include "zorv_base/slices.h"
#include "zorv_base/utf8.h"
#include "zorv_git/commit_graph/shared.h"
#include "zorv_git/siphash.h"

namespace zorv_git::loader {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";
constexpr std::string_view kTags = "refs/tags/";
// Ends a name in the refs fingerprint; no name holds this byte.
constexpr std::string_view kEnd = "\xff";

std::filesystem::path git_dir_of(git_repository* repo) {
  std::string dir = git_repository_path(repo);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string_view id_bytes(const Oid& id) {
  return {reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()};
}

void hash_optional_name(SipHasher13& h, const std::optional<std::string>& name) {
  if (!name) {
    h.write_u64(0);
    return;
  }
  h.write_u64(1);
  h.write(*name);
  h.write(kEnd);
}

std::optional<Oid> peel_to_commit(git_reference* ref, const commit_graph::CommitGraph* graph) {
  if (graph) {
    // An id in the commit-graph is a commit: no object needs reading. A packed tag carries its
    // peeled id.
    auto in_graph = [&](git_reference* direct) -> std::optional<Oid> {
      for (const git_oid* id : {git_reference_target(direct), git_reference_target_peel(direct)}) {
        if (id && graph->position(Oid::from_raw(id->id))) return Oid::from_raw(id->id);
      }
      return std::nullopt;
    };
    // A direct ref is its own resolution: resolving it again would look it up by name, a
    // file check or two for every ref.
    if (git_reference_type(ref) == GIT_REFERENCE_DIRECT) {
      if (auto id = in_graph(ref)) return id;
    } else {
      git_reference* raw_resolved = nullptr;
      if (git_reference_resolve(&raw_resolved, ref) == 0) {
        git2::Reference resolved(raw_resolved);
        if (auto id = in_graph(resolved.get())) return id;
      }
    }
  }
  git_object* raw = nullptr;
  if (git_reference_peel(&raw, ref, GIT_OBJECT_COMMIT) != 0) return std::nullopt;
  git2::Object object(raw);
  return Oid::from_raw(git_object_id(object.get())->id);
}

// Why a ref that does not peel to a commit fails: the library's error when an object on its
// way cannot be read (a missing object, a damaged pack); none when it leads to a tree or blob
// or does not resolve.
std::optional<UnreadableRef> unreadable_object(git_reference* ref, std::string full_name) {
  git_reference* raw_resolved = nullptr;
  if (git_reference_resolve(&raw_resolved, ref) != 0) return std::nullopt;
  git2::Reference resolved(raw_resolved);
  const git_oid* target = git_reference_target(resolved.get());
  if (!target) return std::nullopt;
  const Oid id = Oid::from_raw(target->id);
  git_object* raw = nullptr;
  if (int rc = git_object_lookup(&raw, git_reference_owner(ref), target, GIT_OBJECT_ANY); rc != 0)
    return UnreadableRef{std::move(full_name), id, git2::last_error(rc)};
  git2::Object object(raw);
  for (int depth = 0; git_object_type(object.get()) == GIT_OBJECT_TAG && depth < 64; ++depth) {
    git_object* next = nullptr;
    if (int rc = git_tag_target(&next, reinterpret_cast<git_tag*>(object.get())); rc != 0)
      return UnreadableRef{std::move(full_name), id, git2::last_error(rc)};
    object.reset(next);
  }
  return std::nullopt;
}

std::optional<std::string> config_string(git_config* config, const std::string& name) {
  const char* value = nullptr;
  if (git_config_get_string(&value, config, name.c_str()) != 0 || !value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Read from the configuration directly, since looking the remote up also applies URL
// rewriting, which the library does with a regular expression that leaks.
std::optional<std::string> upstream_of(git_repository* repo, std::string_view branch) {
  if (!branch.starts_with(kHeads)) return std::nullopt;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return std::nullopt;
  git2::Config config(raw);
  return upstream_of(config.get(), branch);
}

std::optional<std::string> upstream_of(git_config* config_snapshot, std::string_view branch) {
  if (!branch.starts_with(kHeads)) return std::nullopt;
  const std::string name(branch.substr(kHeads.size()));
  auto remote = config_string(config_snapshot, "branch." + name + ".remote");
  auto merge = config_string(config_snapshot, "branch." + name + ".merge");
  if (!remote || !merge) return std::nullopt;
  if (*remote == ".") return merge;
  struct Search {
    const std::string* merge;
    std::optional<std::string> found;
  } search{&*merge, std::nullopt};
  git_config_get_multivar_foreach(
      config_snapshot, ("remote." + *remote + ".fetch").c_str(), nullptr,
      [](const git_config_entry* entry, void* payload) {
        auto* s = static_cast<Search*>(payload);
        git_refspec* fetch = nullptr;
        if (git_refspec_parse(&fetch, entry->value, 1) != 0) return 0;
        int stop = 0;
        if (git_refspec_src_matches(fetch, s->merge->c_str())) {
          git_buf out = GIT_BUF_INIT;
          if (git_refspec_transform(&out, fetch, s->merge->c_str()) == 0) {
            s->found = std::string(out.ptr, out.size);
            stop = 1;
          }
          git_buf_dispose(&out);
        }
        git_refspec_free(fetch);
        return stop;
      },
      &search);
  return search.found;
}

std::filesystem::path objects_info_dir(git_repository* repo) {
  std::filesystem::path common = git_repository_commondir(repo);
  return common / "objects" / "info";
}

void sort_row_refs(std::vector<RowRef>& refs) {
  auto before = [](const RowRef& a, const RowRef& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.name < b.name;  // std::string compares bytes as unsigned char
  };
  // A row gets its labels in listing order, which is this one but for HEAD, listed last: a
  // row of many labels is then put in order in one pass.
  auto end = refs.end();
  if (!refs.empty() && refs.back().kind == RefKind::Head) --end;
  if (std::is_sorted(refs.begin(), end, before)) {
    std::rotate(refs.begin(), end, refs.end());
    return;
  }
  std::sort(refs.begin(), refs.end(), before);
}

std::string short_ref_name(std::string_view full_name) {
  for (std::string_view prefix : {kHeads, kRemotes, kTags}) {
    if (full_name.starts_with(prefix)) return std::string(full_name.substr(prefix.size()));
  }
  return std::string(full_name);
}

namespace {

// A listed ref made from a library ref: none for other refs, remote HEADs and refs that do not
// lead to a commit (noted in `unreadable` when their object cannot be read).
std::optional<ListedRef> listed_ref(git_reference* ref, const commit_graph::CommitGraph* graph,
                                    std::vector<UnreadableRef>& unreadable) {
  std::string full = zorv_base::lossy_utf8(git_reference_name(ref));
  RefKind kind;
  if (full.starts_with(kHeads)) {
    kind = RefKind::LocalBranch;
  } else if (full.starts_with(kRemotes)) {
    kind = RefKind::RemoteBranch;
  } else if (full.starts_with(kTags)) {
    kind = RefKind::Tag;
  } else {
    return std::nullopt;
  }
  std::string name = short_ref_name(full);
  if (kind == RefKind::RemoteBranch && name.size() > 4 && full.ends_with("/HEAD")) return std::nullopt;
  auto id = peel_to_commit(ref, graph);
  if (!id) {
    if (auto lost = unreadable_object(ref, full)) unreadable.push_back(std::move(*lost));
    return std::nullopt;
  }
  return ListedRef{std::move(name), kind, std::move(full), *id};
}

bool by_full_name(const ListedRef& a, const ListedRef& b) { return a.full_name < b.full_name; }

// Every branch, remote branch and tag, sorted; the full names of the symbolic ones noted in
// `symbolic` when given.
std::expected<std::vector<ListedRef>, GitError> list_all(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                         std::vector<UnreadableRef>& unreadable,
                                                         std::set<std::string>* symbolic) {
  auto refs_error = [&](int rc) { return std::unexpected(GitError::Refs{git_dir_of(repo), git2::last_error(rc)}); };
  git_reference_iterator* raw_iter = nullptr;
  if (int rc = git_reference_iterator_new(&raw_iter, repo); rc != 0) return refs_error(rc);
  std::unique_ptr<git_reference_iterator, decltype(&git_reference_iterator_free)> iter(raw_iter,
                                                                                       git_reference_iterator_free);
  std::vector<ListedRef> out;
  for (;;) {
    git_reference* raw = nullptr;
    int rc = git_reference_next(&raw, iter.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return refs_error(rc);
    git2::Reference ref(raw);
    if (symbolic && git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC)
      symbolic->insert(zorv_base::lossy_utf8(git_reference_name(ref.get())));
    if (auto listed = listed_ref(ref.get(), graph, unreadable)) out.push_back(std::move(*listed));
  }
  // Refs all packed come in order already, and looking is cheaper than sorting.
  if (!std::is_sorted(out.begin(), out.end(), by_full_name)) std::sort(out.begin(), out.end(), by_full_name);
  return out;
}

// HEAD after the refs; a ref whose object cannot be read is left out and noted, but when no ref
// at all can be read the repository is damaged, and an empty history would say otherwise.
std::expected<std::vector<ListedRef>, GitError> with_head(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                          std::vector<ListedRef> out,
                                                          std::vector<UnreadableRef> unreadable,
                                                          std::vector<UnreadableRef>* noted) {
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) == 0) {
    git2::Reference head(raw_head);
    if (auto id = peel_to_commit(head.get(), graph)) {
      out.push_back({"HEAD", RefKind::Head, "HEAD", *id});
    } else if (auto lost = unreadable_object(head.get(), "HEAD")) {
      unreadable.push_back(std::move(*lost));
    }
  }
  if (out.empty() && !unreadable.empty())
    return std::unexpected(GitError::Commit{unreadable.front().id, unreadable.front().cause});
  if (noted) *noted = std::move(unreadable);
  return out;
}

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

RefFiles::Stamp stamp_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim),
          nanoseconds(st.st_ctim)};
}

// The most a loose ref file holds: an id or "ref: " and a name. A longer one is read by the
// library.
constexpr size_t kLooseBytes = 1024;

// The files below the open folder `fd` (taken over), by full name (`prefix` and the path);
// whatever is neither a folder nor a plain file goes into `odd` too. Lock files are no refs.
// With `contents`, what each plain file holds is read too (a file that cannot be read or is
// longer than a ref gets no entry). False when a folder or a file could not be looked at.
// The folders are read first; the files, tens of thousands in a repository of many branches,
// are then looked at on a few threads at once, each beside its folder, with no path to look up.
struct CloseRefFolder {
  void operator()(DIR* d) const { ::closedir(d); }
};
struct WalkFile {
  int folder;  // an open folder's descriptor
  std::string name;
  std::string full;
};
bool gather(int fd, const std::string& prefix, std::vector<std::unique_ptr<DIR, CloseRefFolder>>& folders,
            std::vector<WalkFile>& files) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  folders.emplace_back(dir);
  const int at = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      const int sub = ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0 || !gather(sub, prefix + std::string(name) + "/", folders, files)) return false;
      continue;
    }
    files.push_back({at, std::string(name), prefix + std::string(name)});
  }
  return true;
}

bool walk(int fd, const std::string& prefix, std::map<std::string, RefFiles::Stamp>& out, std::set<std::string>& odd,
          std::map<std::string, std::string>* contents) {
  std::vector<std::unique_ptr<DIR, CloseRefFolder>> folders;
  std::vector<WalkFile> files;
  if (!gather(fd, prefix, folders, files)) return false;
  struct Looked {
    struct stat st {};
    bool ok = false;
    std::optional<std::string> content;
  };
  std::vector<Looked> looked(files.size());
  const auto parts = static_cast<unsigned>(std::clamp<size_t>(files.size() / 4096, 1, 4));
  zorv_base::run_in_slices(files.size(), parts, [&](unsigned, uint64_t begin, uint64_t end) {
    for (uint64_t i = begin; i < end; ++i) {
      const WalkFile& f = files[i];
      Looked& l = looked[i];
      l.ok = ::fstatat(f.folder, f.name.c_str(), &l.st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!l.ok || !contents || !S_ISREG(l.st.st_mode) || static_cast<size_t>(l.st.st_size) > kLooseBytes ||
          f.name.ends_with(".lock"))
        continue;
      const int file = ::openat(f.folder, f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (file < 0) continue;
      char buffer[kLooseBytes + 1];
      const ssize_t got = ::read(file, buffer, sizeof buffer);
      ::close(file);
      if (got >= 0 && static_cast<size_t>(got) <= kLooseBytes) l.content.emplace(buffer, static_cast<size_t>(got));
    }
  });
  // In name order, so that each goes in at the end of the tables: names of many refs share
  // long beginnings, and finding each one's place costs more than sorting them.
  std::vector<uint32_t> by_name(files.size());
  for (uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) { return files[a].full < files[b].full; });
  for (const uint32_t i : by_name) {
    WalkFile& f = files[i];
    Looked& l = looked[i];
    if (!l.ok) return false;
    if (S_ISDIR(l.st.st_mode)) {  // a file system that does not tell folders apart when listing
      const int sub = ::openat(f.folder, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0 || !walk(sub, f.full + "/", out, odd, contents)) return false;
      continue;
    }
    if (f.name.ends_with(".lock")) continue;
    if (!S_ISREG(l.st.st_mode)) odd.insert(f.full);
    if (l.content) contents->emplace_hint(contents->end(), f.full, std::move(*l.content));
    out.emplace_hint(out.end(), std::move(f.full), stamp_of(l.st));
  }
  return true;
}

// The refs of packed-refs by full name, each id with the peeled one that follows it; nothing
// when a line is not one the format knows.
struct PackedRef {
  Oid id;
  std::optional<Oid> peeled;
};
std::optional<std::map<std::string, PackedRef>> read_packed(const std::string& text) {
  std::map<std::string, PackedRef> out;
  PackedRef* last = nullptr;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '^') {
      auto peeled = Oid::from_hex(line.substr(1));
      if (!peeled || line.size() != 41 || !last) return std::nullopt;
      last->peeled = *peeled;
      last = nullptr;
      continue;
    }
    auto id = line.size() > 41 && line[40] == ' ' ? Oid::from_hex(line.substr(0, 40)) : std::nullopt;
    if (!id) return std::nullopt;
    last = &(out[std::string(line.substr(41))] = PackedRef{*id, std::nullopt});
  }
  return out;
}

// The full listing made from the loose files' `contents` and packed-refs, reading through the
// library only the refs that need it: symbolic ones, ids the commit-graph does not hold (tags
// of trees, commits newer than the graph, missing objects), names that are not UTF-8 and files
// that do not hold an id. Nothing when the library must list them all: a name it would not
// take, packed-refs unreadable or in a form not known here.
std::optional<std::vector<ListedRef>> list_from_files(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                      const std::string& common,
                                                      const std::map<std::string, RefFiles::Stamp>& loose,
                                                      const std::map<std::string, std::string>& contents,
                                                      std::vector<UnreadableRef>& unreadable,
                                                      std::set<std::string>& symbolic) {
  if (!graph) return std::nullopt;
  std::map<std::string, PackedRef> packed;
  auto text = zorv_base::read_regular_file(common + "packed-refs");
  if (text) {
    auto read = read_packed(*text);
    if (!read) return std::nullopt;
    packed = std::move(*read);
  } else if (text.error() != std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  std::vector<ListedRef> out;
  bool failed = false;
  // A ref the library reads: its lookup, then as a full listing would list it.
  auto by_library = [&](const std::string& name) {
    git_reference* raw = nullptr;
    const int rc = git_reference_lookup(&raw, repo, name.c_str());
    if (rc == GIT_ENOTFOUND) return;
    if (rc != 0) {
      failed = true;
      return;
    }
    git2::Reference ref(raw);
    if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) symbolic.insert(name);
    if (auto listed = listed_ref(ref.get(), graph, unreadable)) out.push_back(std::move(*listed));
  };
  auto commit_of = [&](const Oid& id, const std::optional<Oid>& peeled) -> std::optional<Oid> {
    if (graph->position(id)) return id;
    if (peeled && graph->position(*peeled)) return peeled;
    return std::nullopt;
  };
  auto take = [&](const std::string& name, std::optional<Oid> id, std::optional<Oid> peeled) {
    RefKind kind;
    if (name.starts_with(kHeads)) {
      kind = RefKind::LocalBranch;
    } else if (name.starts_with(kRemotes)) {
      kind = RefKind::RemoteBranch;
    } else if (name.starts_with(kTags)) {
      kind = RefKind::Tag;
    } else {
      return;
    }
    int valid = 0;
    if (git_reference_name_is_valid(&valid, name.c_str()) != 0 || !valid) {
      failed = true;
      return;
    }
    std::string short_name = short_ref_name(name);
    if (kind == RefKind::RemoteBranch && short_name.size() > 4 && name.ends_with("/HEAD")) return;
    std::optional<Oid> commit = id ? commit_of(*id, peeled) : std::nullopt;
    if (!commit || zorv_base::lossy_utf8(name) != name) return by_library(name);
    out.push_back(ListedRef{std::move(short_name), kind, name, *commit});
  };
  auto loose_id = [](std::string_view content) -> std::optional<Oid> {
    if (content.ends_with('\n')) content.remove_suffix(1);
    return content.size() == 40 ? Oid::from_hex(content) : std::nullopt;
  };
  auto next_packed = packed.begin();
  for (const auto& [name, stamp] : loose) {
    for (; next_packed != packed.end() && next_packed->first < name; ++next_packed)
      take(next_packed->first, next_packed->second.id, next_packed->second.peeled);
    if (next_packed != packed.end() && next_packed->first == name) ++next_packed;  // the loose file wins
    auto content = contents.find(name);
    take(name, content != contents.end() ? loose_id(content->second) : std::nullopt, std::nullopt);
    if (failed) return std::nullopt;
  }
  for (; next_packed != packed.end(); ++next_packed)
    take(next_packed->first, next_packed->second.id, next_packed->second.peeled);
  if (failed) return std::nullopt;
  if (!std::is_sorted(out.begin(), out.end(), by_full_name)) std::sort(out.begin(), out.end(), by_full_name);
  return out;
}

}  // namespace

std::expected<std::vector<ListedRef>, GitError> list_refs(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                          std::vector<UnreadableRef>* noted) {
  std::vector<UnreadableRef> unreadable;
  auto listed = list_all(repo, graph, unreadable, nullptr);
  if (!listed) return listed;
  return with_head(repo, graph, std::move(*listed), std::move(unreadable), noted);
}

std::expected<std::vector<ListedRef>, GitError> list_refs(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                          RefFiles& files, std::vector<UnreadableRef>* noted) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::string common = git_repository_commondir(repo);
  if (!common.ends_with('/')) common += '/';
  std::map<std::string, RefFiles::Stamp> current;
  std::set<std::string> odd;
  bool seen = true;
  std::optional<RefFiles::Stamp> packed;
  struct stat st {};
  if (::stat((common + "packed-refs").c_str(), &st) == 0)
    packed = stamp_of(st);
  else if (errno != ENOENT)
    seen = false;
  // A listing that cannot start from the one kept reads the loose files' contents as it walks.
  const bool whole = !(files.valid && files.common_dir == common && files.packed == packed);
  std::map<std::string, std::string> contents;
  for (std::string_view top : {kHeads, kRemotes, kTags}) {
    const std::string folder(top.substr(0, top.size() - 1));
    const int fd = ::open((common + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0 || !walk(fd, std::string(top), current, odd, whole ? &contents : nullptr)) {
      seen = false;
      break;
    }
  }

  std::set<std::string> reread = odd;
  std::vector<UnreadableRef> unreadable;
  std::vector<ListedRef> refs;
  bool done = false;
  if (seen && files.valid && files.common_dir == common && files.packed == packed) {
    // The names whose files came, went or changed, and those read again every time.
    std::set<std::string> changed = files.reread;
    changed.insert(odd.begin(), odd.end());
    auto before = files.files.begin();
    for (const auto& [name, stamp] : current) {
      while (before != files.files.end() && before->first < name) changed.insert((before++)->first);
      if (before != files.files.end() && before->first == name) {
        if (!(before->second == stamp)) changed.insert(name);
        ++before;
      } else {
        changed.insert(name);
      }
    }
    for (; before != files.files.end(); ++before) changed.insert(before->first);

    refs = std::move(files.refs);
    done = true;
    for (const std::string& name : changed) {
      auto at = std::lower_bound(refs.begin(), refs.end(), name,
                                 [](const ListedRef& r, const std::string& n) { return r.full_name < n; });
      const bool listed = at != refs.end() && at->full_name == name;
      git_reference* raw = nullptr;
      const int rc = git_reference_lookup(&raw, repo, name.c_str());
      if (rc == GIT_ENOTFOUND) {
        if (listed) refs.erase(at);
        continue;
      }
      if (rc != 0) {
        done = false;  // a name the library does not look up: the full listing decides
        break;
      }
      git2::Reference ref(raw);
      if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) reread.insert(name);
      if (auto made = listed_ref(ref.get(), graph, unreadable)) {
        if (made->full_name != name) {
          done = false;  // a name that is not UTF-8 lists as another: the full listing orders it
          break;
        }
        if (listed)
          *at = std::move(*made);
        else
          refs.insert(at, std::move(*made));
      } else if (listed) {
        refs.erase(at);
      }
    }
    // No ref left: the full listing tells an empty repository from a damaged one.
    if (refs.empty()) done = false;
  }
  if (!done && seen && whole) {
    refs.clear();
    unreadable.clear();
    reread = odd;
    if (auto made = list_from_files(repo, graph, common, current, contents, unreadable, reread)) {
      refs = std::move(*made);
      done = true;
    }
  }
  if (!done) {
    refs.clear();
    unreadable.clear();
    reread = odd;
    auto all = list_all(repo, graph, unreadable, &reread);
    if (!all) {
      RefFiles none;
      none.racy_window = files.racy_window;
      files = std::move(none);
      return std::unexpected(std::move(all.error()));
    }
    refs = std::move(*all);
  }
  // A file changed within the racy window of now may change again unseen.
  const int64_t racy = nanoseconds(now) - files.racy_window.count();
  for (const auto& [name, stamp] : current)
    if (stamp.mtime_ns >= racy || stamp.ctime_ns >= racy) reread.insert(name);
  // An unreadable ref is not in the listing kept: it is looked at again until it can be read.
  for (const UnreadableRef& lost : unreadable) reread.insert(lost.full_name);
  // So may packed-refs, and then every ref is read again.
  files.valid = seen && !(packed && (packed->mtime_ns >= racy || packed->ctime_ns >= racy));
  files.common_dir = common;
  files.packed = packed;
  files.files = std::move(current);
  files.reread = std::move(reread);
  files.refs = refs;
  return with_head(repo, graph, std::move(refs), std::move(unreadable), noted);
}

std::shared_ptr<SharedRefs> SharedRefs::of(git_repository* repo) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<SharedRefs>> shared;
  std::string common = std::filesystem::path(git_repository_commondir(repo)).lexically_normal().string();
  while (common.size() > 1 && common.back() == '/') common.pop_back();
  std::lock_guard guard(lock);
  // Entries nobody holds any more go as others are made.
  std::erase_if(shared, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<SharedRefs>& slot = shared[common];
  if (auto held = slot.lock()) return held;
  auto made = std::make_shared<SharedRefs>();
  slot = made;
  return made;
}

std::expected<std::vector<ListedRef>, GitError> SharedRefs::list(git_repository* repo,
                                                                 const commit_graph::CommitGraph* graph,
                                                                 std::vector<UnreadableRef>* unreadable) {
  std::lock_guard guard(lock_);
  return list_refs(repo, graph, files_, unreadable);
}

HeadNames head_names(git_repository* repo) {
  HeadNames names;
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, "HEAD") != 0) return names;
  git2::Reference head(raw);
  if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return names;
  const char* target = git_reference_symbolic_target(head.get());
  if (!target) return names;
  names.branch = zorv_base::lossy_utf8(target);
  if (auto upstream = upstream_of(repo, target)) names.upstream = zorv_base::lossy_utf8(*upstream);
  return names;
}

std::optional<Oid> main_branch(git_repository* repo, const std::vector<ListedRef>& listing) {
  if (listing.empty()) return std::nullopt;
  std::vector<std::string> candidates;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) == 0) {
    git2::Config config(raw_config);
    const char* value = nullptr;
    if (git_config_get_string(&value, config.get(), "init.defaultBranch") == 0 && value) {
      candidates.push_back(std::string(kHeads) + zorv_base::lossy_utf8(value));
    }
  }
  candidates.push_back("refs/heads/main");
  candidates.push_back("refs/heads/master");
  git_reference* raw_origin = nullptr;
  if (git_reference_lookup(&raw_origin, repo, "refs/remotes/origin/HEAD") == 0) {
    git2::Reference origin(raw_origin);
    if (git_reference_type(origin.get()) == GIT_REFERENCE_SYMBOLIC) {
      if (const char* target = git_reference_symbolic_target(origin.get()))
        candidates.push_back(zorv_base::lossy_utf8(target));
    }
  }
  candidates.push_back("refs/remotes/origin/main");
  candidates.push_back("refs/remotes/origin/master");
  candidates.push_back("HEAD");
  for (const std::string& candidate : candidates) {
    for (const ListedRef& ref : listing) {
      if (ref.full_name == candidate) return ref.id;
    }
  }
  return std::nullopt;
}

uint64_t fingerprint(const std::vector<ListedRef>& listing, const HeadNames& head, const std::optional<Oid>& main_tip) {
  SipHasher13 h;
  for (const ListedRef& ref : listing) {
    h.write(id_bytes(ref.id));
    h.write_u64(static_cast<uint64_t>(ref.kind));
    h.write(ref.name);
    h.write(kEnd);
  }
  hash_optional_name(h, head.branch);
  hash_optional_name(h, head.upstream);
  h.write_u64(main_tip ? 1 : 0);
  if (main_tip) h.write(id_bytes(*main_tip));
  return h.finish();
}

std::expected<uint64_t, GitError> refs_fingerprint(git_repository* repo, const commit_graph::CommitGraph* graph) {
  std::shared_ptr<const commit_graph::CommitGraph> opened;
  if (!graph) {
    if (auto found = commit_graph::open_shared(objects_info_dir(repo))) opened = std::move(*found);
    graph = opened.get();
  }
  auto listing = list_refs(repo, graph);
  if (!listing) return std::unexpected(std::move(listing.error()));
  HeadNames head = head_names(repo);
  return fingerprint(*listing, head, main_branch(repo, *listing));
}

std::expected<uint64_t, GitError> refs_fingerprint(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                   SharedRefs& shared) {
  auto listing = shared.list(repo, graph);
  if (!listing) return std::unexpected(std::move(listing.error()));
  HeadNames head = head_names(repo);
  return fingerprint(*listing, head, main_branch(repo, *listing));
}

}  // namespace zorv_git::loader
