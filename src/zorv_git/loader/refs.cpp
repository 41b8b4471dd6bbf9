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

std::optional<Oid> loose_id(std::string_view content) {
  if (content.ends_with('\n')) content.remove_suffix(1);
  return content.size() == 40 ? Oid::from_hex(content) : std::nullopt;
}

struct CloseRefFolder {
  void operator()(DIR* d) const { ::closedir(d); }
};

// One file below refs/heads, refs/remotes or refs/tags, and what was found of it.
struct LooseFile {
  std::string full;       // its full name
  int folder = -1;        // its open folder's descriptor
  uint32_t name_at = 0;   // where its name in that folder begins in `full`
  bool regular = false;   // the folder's listing says it is a plain file
  bool ok = false;        // its stat data was read
  mode_t mode = 0;
  RefFiles::Stamp stamp;
  std::optional<Oid> id;  // what it holds, when that was asked for and is an id
};

// The files below the open folder `fd` (taken over), appended to `files` in order of full
// names (`prefix` and the path), so that nothing needs sorting by those long names later: each
// folder's entries are sorted by name, a folder's name with its "/", which is the order of
// the full names below them. Lock files are no refs. False when a folder could not be read.
bool gather(int fd, const std::string& prefix, std::vector<std::unique_ptr<DIR, CloseRefFolder>>& folders,
            std::vector<LooseFile>& files) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  folders.emplace_back(dir);
  const int at = ::dirfd(dir);
  struct Entry {
    std::string key;  // the name, and "/" for a folder
    unsigned char type;
  };
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {  // a file system that does not tell folders apart when listing
      struct stat st {};
      if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR && name.ends_with(".lock")) continue;
    Entry& e = entries.emplace_back(Entry{std::string(name), type});
    if (type == DT_DIR) e.key += '/';
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (Entry& e : entries) {
    if (e.type == DT_DIR) {
      e.key.pop_back();
      const int sub = ::openat(at, e.key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0 || !gather(sub, prefix + e.key + "/", folders, files)) return false;
      continue;
    }
    LooseFile& f = files.emplace_back();
    f.full.reserve(prefix.size() + e.key.size());
    f.full.append(prefix).append(e.key);
    f.folder = at;
    f.name_at = static_cast<uint32_t>(prefix.size());
    f.regular = e.type == DT_REG;
  }
  return true;
}

// The stat data of every file, and with `contents` what each plain one holds; looked at on a
// few threads at once, tens of thousands in a repository of many branches, each beside its
// folder, with no path to look up. A plain file is opened at once and its stat data read
// from the open file, one look-up of its name instead of two.
void look_at(std::vector<LooseFile>& files, bool contents) {
  const auto parts = static_cast<unsigned>(std::clamp<size_t>(files.size() / 4096, 1, 4));
  zorv_base::run_in_slices(files.size(), parts, [&](unsigned, uint64_t begin, uint64_t end) {
    for (uint64_t i = begin; i < end; ++i) {
      LooseFile& f = files[i];
      const char* name = f.full.c_str() + f.name_at;
      struct stat st {};
      if (contents && f.regular) {
        const int file = ::openat(f.folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file >= 0) {
          f.ok = ::fstat(file, &st) == 0;
          if (f.ok && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kLooseBytes) {
            char buffer[kLooseBytes + 1];
            const ssize_t got = ::read(file, buffer, sizeof buffer);
            if (got >= 0 && static_cast<size_t>(got) <= kLooseBytes)
              f.id = loose_id(std::string_view(buffer, static_cast<size_t>(got)));
          }
          ::close(file);
        }
      }
      if (!f.ok) f.ok = ::fstatat(f.folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      f.mode = st.st_mode;
      f.stamp = stamp_of(st);
    }
  });
}

// The refs of packed-refs in order of full names, each id with the peeled one that follows it
// (of a name listed twice, the last); nothing when a line is not one the format knows.
struct PackedRef {
  std::string name;
  Oid id;
  std::optional<Oid> peeled;
};
std::optional<std::vector<PackedRef>> read_packed(const std::string& text) {
  std::vector<PackedRef> out;
  bool last = false;  // the line before was a ref, which a peeled line may follow
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '^') {
      auto peeled = Oid::from_hex(line.substr(1));
      if (!peeled || line.size() != 41 || !last) return std::nullopt;
      out.back().peeled = *peeled;
      last = false;
      continue;
    }
    auto id = line.size() > 41 && line[40] == ' ' ? Oid::from_hex(line.substr(0, 40)) : std::nullopt;
    if (!id) return std::nullopt;
    out.push_back({std::string(line.substr(41)), *id, std::nullopt});
    last = true;
  }
  auto by_name = [](const PackedRef& a, const PackedRef& b) { return a.name < b.name; };
  if (!std::is_sorted(out.begin(), out.end(), by_name)) {
    std::stable_sort(out.begin(), out.end(), by_name);
    // Of equal names the last line wins.
    std::vector<PackedRef> unique;
    unique.reserve(out.size());
    for (PackedRef& r : out) {
      if (!unique.empty() && unique.back().name == r.name)
        unique.back() = std::move(r);
      else
        unique.push_back(std::move(r));
    }
    out = std::move(unique);
  }
  return out;
}

// A name the library takes as a ref name, and text as it is: letters, digits, "-", "_" and
// "." between single slashes, no component beginning with "." or ending in ".lock", no "..", not
// ending in ".". Any other name is asked of the library.
bool plainly_valid(std::string_view name) {
  if (name.empty() || name.back() == '/' || name.back() == '.') return false;
  size_t part = 0;  // where the current component begins
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view p = name.substr(part, i - part);
      if (p.empty() || p.front() == '.' || p.ends_with(".lock")) return false;
      part = i + 1;
      continue;
    }
    const char c = name[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain || (c == '.' && i + 1 < name.size() && name[i + 1] == '.')) return false;
  }
  return true;
}

// The full listing made from the loose files' ids and packed-refs, reading through the
// library only the refs that need it: symbolic ones, ids the commit-graph does not hold (tags
// of trees, commits newer than the graph, missing objects), names that are not UTF-8 and files
// that do not hold an id. Nothing when the library must list them all: a name it would not
// take, packed-refs unreadable or in a form not known here.
std::optional<std::vector<ListedRef>> list_from_files(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                      const std::string& common, const std::vector<LooseFile>& loose,
                                                      std::vector<UnreadableRef>& unreadable,
                                                      std::set<std::string>& symbolic) {
  if (!graph) return std::nullopt;
  std::vector<PackedRef> packed;
  auto text = zorv_base::read_regular_file(common + "packed-refs");
  if (text) {
    auto read = read_packed(*text);
    if (!read) return std::nullopt;
    packed = std::move(*read);
  } else if (text.error() != std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  std::vector<ListedRef> out;
  out.reserve(loose.size() + packed.size());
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
  auto take = [&](const std::string& name, const std::optional<Oid>& id, const std::optional<Oid>& peeled) {
    RefKind kind;
    size_t prefix;
    if (name.starts_with(kHeads)) {
      kind = RefKind::LocalBranch;
      prefix = kHeads.size();
    } else if (name.starts_with(kRemotes)) {
      kind = RefKind::RemoteBranch;
      prefix = kRemotes.size();
    } else if (name.starts_with(kTags)) {
      kind = RefKind::Tag;
      prefix = kTags.size();
    } else {
      return;
    }
    const bool plain = plainly_valid(name);
    if (!plain) {
      int valid = 0;
      if (git_reference_name_is_valid(&valid, name.c_str()) != 0 || !valid) {
        failed = true;
        return;
      }
    }
    if (kind == RefKind::RemoteBranch && name.size() - prefix > 4 && name.ends_with("/HEAD")) return;
    std::optional<Oid> commit = id ? commit_of(*id, peeled) : std::nullopt;
    if (!commit || (!plain && zorv_base::lossy_utf8(name) != name)) return by_library(name);
    out.push_back(ListedRef{name.substr(prefix), kind, name, *commit});
  };
  auto next_packed = packed.begin();
  for (const LooseFile& f : loose) {
    for (; next_packed != packed.end() && next_packed->name < f.full; ++next_packed)
      take(next_packed->name, next_packed->id, next_packed->peeled);
    if (next_packed != packed.end() && next_packed->name == f.full) ++next_packed;  // the loose file wins
    take(f.full, f.id, std::nullopt);
    if (failed) return std::nullopt;
  }
  for (; next_packed != packed.end(); ++next_packed) take(next_packed->name, next_packed->id, next_packed->peeled);
  if (failed) return std::nullopt;
  if (!std::is_sorted(out.begin(), out.end(), by_full_name)) std::sort(out.begin(), out.end(), by_full_name);
  return out;
}

// The loose files below refs/heads, refs/remotes and refs/tags of `common`, in order of full
// names, and whatever of them is neither a folder nor a plain file (`odd`). They are looked at,
// their contents read too when `whole`, only while `seen` holds; `seen` goes false when a
// folder cannot be read or a file changed into what the library must list.
void read_loose(const std::string& common, bool whole, bool& seen, std::vector<LooseFile>& loose,
                std::set<std::string>& odd) {
  std::vector<std::unique_ptr<DIR, CloseRefFolder>> folders;
  for (std::string_view top : {kHeads, kRemotes, kTags}) {
    const std::string folder(top.substr(0, top.size() - 1));
    const int fd = ::open((common + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0 || !gather(fd, std::string(top), folders, loose)) {
      seen = false;
      break;
    }
  }
  if (!seen) return;
  look_at(loose, whole);
  for (const LooseFile& f : loose) {
    // Gone since its folder was read, or a folder now: the library lists them all.
    if (!f.ok || S_ISDIR(f.mode)) {
      seen = false;
      break;
    }
    if (!S_ISREG(f.mode)) odd.insert(f.full);
  }
}

// The listing kept in `files`, brought up to date into `refs` by reading again only the refs
// whose files came, went or changed, and those read again every time. False when the full
// listing must decide; `same` says whether the listing is the one kept.
bool update_kept(git_repository* repo, const commit_graph::CommitGraph* graph, RefFiles& files,
                 const std::vector<LooseFile>& loose, const std::set<std::string>& odd, std::vector<ListedRef>& refs,
                 std::vector<UnreadableRef>& unreadable, std::set<std::string>& reread, bool& same) {
  // The names whose files came, went or changed, and those read again every time.
  std::set<std::string> changed = files.reread;
  changed.insert(odd.begin(), odd.end());
  auto before = files.files.begin();
  for (const LooseFile& f : loose) {
    while (before != files.files.end() && before->name < f.full) changed.insert((before++)->name);
    if (before != files.files.end() && before->name == f.full) {
      if (!(before->stamp == f.stamp)) changed.insert(f.full);
      ++before;
    } else {
      changed.insert(f.full);
    }
  }
  for (; before != files.files.end(); ++before) changed.insert(before->name);

  refs = std::move(files.refs);
  bool done = true;
  same = true;
  for (const std::string& name : changed) {
    auto at = std::lower_bound(refs.begin(), refs.end(), name,
                               [](const ListedRef& r, const std::string& n) { return r.full_name < n; });
    const bool listed = at != refs.end() && at->full_name == name;
    git_reference* raw = nullptr;
    const int rc = git_reference_lookup(&raw, repo, name.c_str());
    if (rc == GIT_ENOTFOUND) {
      if (listed) {
        refs.erase(at);
        same = false;
      }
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
      if (listed) {
        if (!(*at == *made)) same = false;
        *at = std::move(*made);
      } else {
        refs.insert(at, std::move(*made));
        same = false;
      }
    } else if (listed) {
      refs.erase(at);
      same = false;
    }
  }
  // No ref left: the full listing tells an empty repository from a damaged one.
  if (refs.empty()) done = false;
  if (!done) {
    same = false;
    files.refs.clear();
  }
  return done;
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
  bool seen = true;
  std::optional<RefFiles::Stamp> packed;
  struct stat st {};
  if (::stat((common + "packed-refs").c_str(), &st) == 0)
    packed = stamp_of(st);
  else if (errno != ENOENT)
    seen = false;
  // A listing that cannot start from the one kept reads the loose files' contents as it walks.
  const bool whole = !(files.valid && files.common_dir == common && files.packed == packed);
  std::vector<LooseFile> loose;
  std::set<std::string> odd;  // whatever is neither a folder nor a plain file
  read_loose(common, whole, seen, loose, odd);

  std::set<std::string> reread = odd;
  std::vector<UnreadableRef> unreadable;
  std::vector<ListedRef> refs;
  std::vector<ListedRef> before_refs;  // the listing kept, when a whole listing replaces it
  bool done = false;
  bool same = false;  // the listing is the one kept
  if (seen && !whole) {
    done = update_kept(repo, graph, files, loose, odd, refs, unreadable, reread, same);
  } else {
    before_refs = std::move(files.refs);
  }
  if (!done && seen && whole) {
    refs.clear();
    unreadable.clear();
    reread = odd;
    if (auto made = list_from_files(repo, graph, common, loose, unreadable, reread)) {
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
      none.version = files.version + 1;
      files = std::move(none);
      return std::unexpected(std::move(all.error()));
    }
    refs = std::move(*all);
  }
  if (!same && !before_refs.empty()) same = refs == before_refs;
  if (!same) ++files.version;
  // A file changed within the racy window of now may change again unseen.
  const int64_t racy = nanoseconds(now) - files.racy_window.count();
  std::vector<RefFiles::File> current;
  current.reserve(loose.size());
  for (LooseFile& f : loose) {
    if (f.stamp.mtime_ns >= racy || f.stamp.ctime_ns >= racy) reread.insert(f.full);
    current.push_back({std::move(f.full), f.stamp});
  }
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

std::expected<std::shared_ptr<const SharedRefs::Listing>, GitError> SharedRefs::read(
    git_repository* repo, const commit_graph::CommitGraph* graph, Clock::time_point from) {
  std::unique_lock guard(lock_);
  for (;;) {
    if (last_ && last_->begun >= from) return last_;
    if (!listing_) break;
    // One under way that began late enough serves as it ends; an earlier one is waited for,
    // since the files it reads are the next listing's to start from.
    const uint64_t ended = finished_;
    const bool serves = begun_ >= from;
    done_.wait(guard, [&] { return finished_ != ended; });
    if (serves && last_ && last_->begun >= from) return last_;
  }
  listing_ = true;
  const Clock::time_point begun = begun_ = Clock::now();
  ++made_;
  guard.unlock();
  std::shared_ptr<Listing> made;
  // Ends the listing for those who wait, also when it throws.
  struct Ending {
    SharedRefs& shared;
    std::unique_lock<std::mutex>& guard;
    std::shared_ptr<Listing>& made;
    ~Ending() {
      if (!guard.owns_lock()) guard.lock();
      shared.listing_ = false;
      ++shared.finished_;
      if (made) shared.last_ = made;
      shared.done_.notify_all();
    }
  };
  std::expected<std::vector<ListedRef>, GitError> listed = std::unexpected(GitError::Cancelled{});
  {
    Ending ending{*this, guard, made};
    auto making = std::make_shared<Listing>();
    making->begun = begun;
    listed = list_refs(repo, graph, files_, &making->unreadable);
    if (listed) {
      making->refs = std::move(*listed);
      making->version = files_.version;
      made = std::move(making);
    }
  }
  if (!made) return std::unexpected(std::move(listed.error()));
  return made;
}

std::expected<std::vector<ListedRef>, GitError> SharedRefs::list(git_repository* repo,
                                                                 const commit_graph::CommitGraph* graph,
                                                                 std::vector<UnreadableRef>* unreadable,
                                                                 Clock::time_point from) {
  auto listing = read(repo, graph, from);
  if (!listing) return std::unexpected(std::move(listing.error()));
  if (unreadable) *unreadable = (*listing)->unreadable;
  return (*listing)->refs;
}

uint64_t SharedRefs::listings() const {
  std::lock_guard guard(lock_);
  return made_;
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
                                                   SharedRefs& shared, SharedRefs::Clock::time_point from) {
  auto listing = shared.read(repo, graph, from);
  if (!listing) return std::unexpected(std::move(listing.error()));
  HeadNames head = head_names(repo);
  return fingerprint((*listing)->refs, head, main_branch(repo, (*listing)->refs));
}

}  // namespace zorv_git::loader
