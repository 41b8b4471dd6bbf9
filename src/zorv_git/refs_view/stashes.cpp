#include "zorv_git/refs_view/stashes.h"

#include <filesystem>

#include "zorv_base/file.h"
#include "zorv_base/utf8.h"
#include "zorv_git/bounded_files.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::refs_view {

namespace {

// The bytes of a reflog line kept to read it: the two ids, an identity and the message's
// kept part. A line whose identity runs past them is taken, with an empty message.
constexpr size_t kKeptLine = 82 + 4096 + 1 + kMaxReflogMessage;

struct ReflogLine {
  Oid id;  // the new id
  std::string_view message;
};

// A reflog line "<old> <new> <name> <<email>> <time> <zone>\t<message>" of which `line` was
// kept, read as the library reads it: a line without both ids or an identity with an e-mail is
// none.
std::optional<ReflogLine> reflog_line(std::string_view line, uint64_t length) {
  if (line.size() < 82 || line[40] != ' ' || line[81] != ' ' || !Oid::from_hex(line.substr(0, 40))) return std::nullopt;
  auto id = Oid::from_hex(line.substr(41, 40));
  if (!id) return std::nullopt;
  std::string_view rest = line.substr(82);
  const size_t tab = rest.find('\t');
  if (tab == std::string_view::npos && length > line.size()) return ReflogLine{*id, {}};
  const std::string_view identity = rest.substr(0, tab);
  const size_t open = identity.rfind('<');
  if (open == std::string_view::npos || identity.find('>', open) == std::string_view::npos) return std::nullopt;
  std::string_view message = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return ReflogLine{*id, zorv_base::utf8_prefix(message, kMaxReflogMessage)};
}

}  // namespace

std::vector<StashEntry> read_stashes(git_repository* repo) {
  std::vector<StashEntry> out;
  // Read here rather than by the library, which holds the whole file and a copy of every
  // message: a message is kept cut. A read leaves the repository as it was: the library makes
  // an empty reflog where it finds none.
  const std::filesystem::path log = std::filesystem::path(git_repository_commondir(repo)) / "logs/refs/stash";
  std::vector<StashEntry> oldest_first;
  auto read = zorv_base::for_each_line(log, kKeptLine, [&](std::string_view kept, uint64_t length, uint64_t) {
    if (auto line = reflog_line(kept, length))
      oldest_first.push_back(StashEntry{zorv_base::lossy_utf8(line->message), 0, line->id, std::nullopt});
    return true;
  });
  if (!read) return out;
  out.reserve(oldest_first.size());
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
    StashEntry& entry = out.emplace_back(std::move(*it));
    entry.index = out.size() - 1;
    git_oid id;
    git_oid_fromraw(&id, entry.id.bytes.data());
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &id) == 0) {
      git2::Commit keep(commit);
      if (const git_oid* parent = git_commit_parent_id(commit, 0)) entry.base = Oid::from_raw(parent->id);
    }
  }
  return out;
}

std::optional<uint64_t> find_stash(const std::filesystem::path& path, const Oid& id) {
  auto repo = GitRepo::open(path);
  if (!repo) return std::nullopt;
  auto local = repo->local();
  if (!local) return std::nullopt;
  for (const StashEntry& entry : read_stashes(local->get())) {
    if (entry.id == id) return entry.index;
  }
  return std::nullopt;
}

}  // namespace zorv_git::refs_view
