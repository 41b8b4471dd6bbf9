/*
 * Pairs deleted with added files in two rounds, by blob id and then by line signature.
 * `candidates_of` copies the files out of the diff; from then on sources and targets are indices
 * into those two lists, and so are the results. `Matcher::all` runs `pair_exact` first, because
 * that fills the lists of files left over which the similarity search works on. Sizes and
 * signatures are made on demand in one slot per file, so a file compared with many others is read
 * once.
 */
#include "zorv_git/diff/renames.h"

#include <git2/sys/hashsig.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"

namespace zorv_git::diff::renames {

namespace {

// The file type bits of a git mode: 0100644 and 0100755 both give 0100000 under the mask, while a
// symbolic link, 0120000, does not.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeBlob = 0100000;
constexpr uint32_t kNone = UINT32_MAX;
constexpr int8_t kUnknown = -2;  // a score not measured yet
// Room for 33,554,432 scores of one byte each; with 1000 sources left, that is enough for 33,554
// targets.
constexpr size_t kKeptScores = size_t{32} << 20;

bool is_blob(uint32_t mode) { return (mode & kTypeMask) == kTypeBlob; }

File file_of(const git_diff_file& f, size_t delta) {
  return {f.path ? f.path : "", Oid::from_raw(f.id.id), f.mode, delta};
}

}  // namespace

struct Signature {
  uint64_t size = 0;
  // Set once signing was tried, even if it failed; with `sig` still null it means the blob has no
  // signature and is not to be read again.
  bool signed_ = false;
  git_hashsig* sig = nullptr;  // none for a blob that could not be read
  ~Signature() {
    if (sig) git_hashsig_free(sig);
  }
};

Candidates candidates_of(const git_diff* diff) {
  Candidates out;
  const size_t n = git_diff_num_deltas(diff);
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff, i);
    if (d->status == GIT_DELTA_DELETED && is_blob(d->old_file.mode)) out.sources.push_back(file_of(d->old_file, i));
    if (d->status == GIT_DELTA_ADDED && is_blob(d->new_file.mode)) out.targets.push_back(file_of(d->new_file, i));
  }
  return out;
}

// `files` is kept by reference and must outlive the matcher. A database that cannot be opened is
// no failure yet: `sized` reports it if the library is needed for a size.
Matcher::Matcher(git_repository* repo, const Candidates& files)
    : repo_(repo),
      files_(files),
      source_signatures_(files.sources.size()),
      target_signatures_(files.targets.size()) {
  if (git_repository_odb(&odb_, repo_) != 0) odb_ = nullptr;
}

Matcher::~Matcher() {
  if (odb_) git_odb_free(odb_);
}

// Example: sources 0 and 1 and targets 0, 1 and 2 share one blob. Targets 0 and 1 take sources 0
// and 1, and target 2 is left over. The flag keeps a second call from adding the pairs again.
void Matcher::pair_exact() {
  if (paired_) return;
  paired_ = true;
  std::unordered_map<Oid, std::vector<uint32_t>, OidHash> by_blob;
  // Only blobs of targets become keys, so sources without an equal target add nothing, and the
  // lookup per target below always finds its entry.
  for (uint32_t t = 0; t < files_.targets.size(); ++t) by_blob.try_emplace(files_.targets[t].id);
  std::vector<bool> taken(files_.sources.size());
  for (uint32_t s = 0; s < files_.sources.size(); ++s) {
    auto it = by_blob.find(files_.sources[s].id);
    if (it != by_blob.end()) it->second.push_back(s);
  }
  std::unordered_map<Oid, size_t, OidHash> used;
  for (uint32_t t = 0; t < files_.targets.size(); ++t) {
    const Oid& id = files_.targets[t].id;
    const std::vector<uint32_t>& sources = by_blob[id];
    size_t& k = used[id];
    if (k < sources.size()) {
      taken[sources[k]] = true;
      exact_.push_back({sources[k], t, 100});
      ++k;
    } else {
      targets_left_.push_back(t);
    }
  }
  // The limit counts only sources still unpaired, so exact moves do not use up places in the
  // similarity search.
  for (uint32_t s = 0; s < files_.sources.size() && sources_left_.size() < kCandidateLimit; ++s)
    if (!taken[s]) sources_left_.push_back(s);
}

PackedObjects& Matcher::packs() {
  // The common directory, because a linked work tree shares the object store of its main
  // repository.
  if (!packs_) packs_ = std::make_unique<PackedObjects>(std::filesystem::path(git_repository_commondir(repo_)) / "objects");
  return *packs_;
}

std::expected<Signature*, zorv_base::BoxedError> Matcher::sized(const File& file,
                                                                 std::shared_ptr<Signature>& slot) {
  if (slot) return slot.get();
  git_oid oid = git_id(file.id);
  size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  const auto packed = packs().header(file.id);
  // This check must come before the library is asked, since it would follow the endless chain.
  // Other misses, such as a loose object, fall through to it.
  if (!packed && packs().went_round())
    return std::unexpected(zorv_base::error_text("object " + file.id.hex() + " is damaged: " + PackedObjects::kWentRound));
  if (packed && packed->size) {
    size = static_cast<size_t>(*packed->size);
  } else if (!odb_) {
    return std::unexpected(zorv_base::error_text("could not open the object database"));
  } else if (int rc = git_odb_read_header(&size, &type, odb_, &oid); rc != 0) {
    return std::unexpected(git2::last_error(rc));
  }
  slot = std::make_shared<Signature>();
  slot->size = size;
  return slot.get();
}

void Matcher::sign(const File& file, Signature& s) {
  if (s.signed_) return;
  // Marked before the read, so a blob that fails is not tried again for every pair it is in.
  s.signed_ = true;
  std::shared_ptr<const std::string> packed = packs().read(file.id, PackedObjects::Type::Blob);
  git2::Blob blob;
  if (!packed) {
    if (packs().went_round()) return;
    git_oid oid = git_id(file.id);
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, repo_, &oid) != 0) {
      git_error_clear();
      return;
    }
    blob.reset(raw);
  }
  // The view borrows its bytes from `packed` or `blob`; both live until the signature has been
  // made.
  const std::string_view bytes =
      packed ? std::string_view(*packed)
             : std::string_view(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                static_cast<size_t>(git_blob_rawsize(blob.get())));
  s.size = bytes.size();
  // Without the small-files option, the library refuses to sign content with too few lines to
  // compare well.
  const auto options = static_cast<git_hashsig_option_t>(GIT_HASHSIG_SMART_WHITESPACE | GIT_HASHSIG_ALLOW_SMALL_FILES);
  if (git_hashsig_create(&s.sig, bytes.data(), s.size, options) != 0) {
    s.sig = nullptr;
    git_error_clear();
  }
}

std::expected<int, zorv_base::BoxedError> Matcher::similarity(uint32_t source, uint32_t target) {
  const File& a = files_.sources[source];
  const File& b = files_.targets[target];
  if (!is_blob(a.mode) || !is_blob(b.mode)) return -1;
  if (a.id == b.id) return 100;
  auto sa = sized(a, source_signatures_[source]);
  if (!sa) return std::unexpected(std::move(sa.error()));
  auto sb = sized(b, target_signatures_[target]);
  if (!sb) return std::unexpected(std::move(sb.error()));
  auto far_apart = [&] {
    // Apart means more than eight times the size, with both above 127 bytes: 128 and 1024 are
    // compared, 128 and 1025 are not. Tested before signing, so such a pair costs no content
    // reads.
    const uint64_t x = (*sa)->size, y = (*sb)->size;
    return x > 127 && y > 127 && (x > (y << 3) || y > (x << 3));
  };
  if (far_apart()) return -1;
  sign(a, **sa);
  sign(b, **sb);
  if (!(*sa)->sig || !(*sb)->sig) return -1;
  const int score = git_hashsig_compare((*sa)->sig, (*sb)->sig);
  return score < 0 ? -1 : score;
}

std::expected<std::vector<Rename>, zorv_base::BoxedError> Matcher::all() {
  pair_exact();
  std::vector<Rename> out = exact_;
  if (!targets_left_.empty() && !sources_left_.empty()) {
    // Per target and per source: what it holds and how alike they are (0: nothing).
    std::vector<uint32_t> target_holds(files_.targets.size(), kNone), source_holds(files_.sources.size(), kNone);
    // A score of 0 marks a file as free; its entry in the `holds` list may be stale then and must
    // not be used.
    std::vector<int> target_score(files_.targets.size(), 0), source_score(files_.sources.size(), 0);
    // Each pass compares every pair again; the scores are kept for the passes after the first
    // (but for the largest diffs).
    const size_t width = sources_left_.size();
    const bool keep = targets_left_.size() * width <= kKeptScores;
    std::vector<int8_t> scores(keep ? targets_left_.size() * width : 0, kUnknown);
    int8_t scratch = kUnknown;
    for (bool bumped = true; bumped;) {
      bumped = false;
      for (size_t ti = 0; ti < targets_left_.size(); ++ti) {
        const uint32_t t = targets_left_[ti];
        for (size_t si = 0; si < width; ++si) {
          const uint32_t s = sources_left_[si];
          // Without the table, `scratch` is reset for each pair, so every pass measures it afresh.
          int8_t& kept = keep ? scores[ti * width + si] : (scratch = kUnknown);
          if (kept == kUnknown) {
            auto measured = similarity(s, t);
            if (!measured) return std::unexpected(std::move(measured.error()));
            kept = static_cast<int8_t>(*measured);
          }
          const int score = kept;
          // Only a strictly better score wins, so on a tie the earlier pair stays; a score of 0
          // never pairs.
          if (score < 0 || target_score[t] >= score || source_score[s] >= score) continue;
          // The source leaves its former target, which becomes free. If target A holds it at 60
          // and B scores 90, B takes it, and another pass lets A look for a different source.
          if (source_score[s] > 0) {
            target_score[source_holds[s]] = 0;
            bumped = true;
          }
          if (target_score[t] > 0) {
            source_score[target_holds[t]] = 0;
            bumped = true;
          }
          target_holds[t] = s;
          target_score[t] = score;
          source_holds[s] = t;
          source_score[s] = score;
        }
      }
    }
    // The threshold applies after the search, so a pair at 40 may hold its files through the
    // passes and is dropped only here.
    for (uint32_t t : targets_left_)
      if (target_score[t] >= kRenameThreshold) out.push_back({target_holds[t], t, target_score[t]});
  }
  // Merges the exact and the similar pairs into one order; no target occurs twice, so that order
  // is definite.
  std::sort(out.begin(), out.end(), [](const Rename& a, const Rename& b) { return a.target < b.target; });
  return out;
}

}  // namespace zorv_git::diff::renames
