#include "zorv_git/object_database.h"

#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "zorv_git/diff/git_oid.h"
#include "zorv_git/error.h"
#include "zorv_git/pack_index.h"
#include "zorv_git/pack_read.h"

namespace zorv_git {

namespace {

// As the library ranks its own stores: packs are asked before loose objects.
constexpr int kLoosePriority = 1;
constexpr int kPackedPriority = 2;
// Objects each handle keeps of what it rebuilt from deltas, for the next delta on them.
constexpr size_t kHandleKeptBytes = size_t{8} << 20;

// An object database that answers every read with the reason it cannot be read.
struct Refusing {
  git_odb_backend base;  // first, so that libgit2's pointer is ours
  std::string why;
};

int refuse(git_odb_backend* b) {
  git_error_set_str(GIT_ERROR_ODB, reinterpret_cast<Refusing*>(b)->why.c_str());
  return GIT_ERROR;
}

git_odb_backend* refusing(std::string why) {
  auto* backend = new Refusing;
  git_odb_init_backend(&backend->base, GIT_ODB_BACKEND_VERSION);
  backend->why = std::move(why);
  backend->base.read = [](void**, size_t*, git_object_t*, git_odb_backend* b, const git_oid*) { return refuse(b); };
  backend->base.read_prefix = [](git_oid*, void**, size_t*, git_object_t*, git_odb_backend* b, const git_oid*,
                                 size_t) { return refuse(b); };
  backend->base.read_header = [](size_t*, git_object_t*, git_odb_backend* b, const git_oid*) { return refuse(b); };
  backend->base.exists = [](git_odb_backend*, const git_oid*) { return 0; };
  backend->base.exists_prefix = [](git_oid*, git_odb_backend* b, const git_oid*, size_t) { return refuse(b); };
  backend->base.foreach = [](git_odb_backend* b, git_odb_foreach_cb, void*) { return refuse(b); };
  backend->base.free = [](git_odb_backend* b) { delete reinterpret_cast<Refusing*>(b); };
  return &backend->base;
}

// The packs of one objects folder, read by the program's own reader. The library reads one
// database's stores one at a time, under its lock; the mutex is for readers that call a store
// directly.
struct Packs {
  git_odb_backend base;  // first, so that libgit2's pointer is ours
  std::filesystem::path folder;
  std::mutex mutex;
  std::unique_ptr<PackedObjects> own;  // opened at the first read
  git_odb_backend* library = nullptr;  // its pack reader, made when first needed
};

Packs& self(git_odb_backend* b) { return *reinterpret_cast<Packs*>(b); }

PackedObjects& own(Packs& p) {
  if (!p.own) p.own = std::make_unique<PackedObjects>(p.folder, kHandleKeptBytes);
  return *p.own;
}

// The library's pack reader of the folder, for an object the own reader holds and cannot read
// (larger than it reads, or damaged otherwise: the library's words say how) once the object's
// chain is known to end.
git_odb_backend* library(Packs& p) {
  if (!p.library && git_odb_backend_pack(&p.library, p.folder.c_str()) != 0) p.library = nullptr;
  return p.library;
}

int damaged(const Oid& id) {
  const std::string text = ContentError(ContentError::Damaged{id, PackedObjects::kWentRound}).message();
  git_error_set_str(GIT_ERROR_ODB, text.c_str());
  return GIT_ERROR;
}

// Whether the object, which the own reader could not read, is the library's to read: a chain
// whose links name more than the reader reads is walked again without sizing any.
int leave_to_library(PackedObjects& packs, const Oid& id) {
  if (!packs.holds(id)) return GIT_ENOTFOUND;
  if (packs.went_round() || (!packs.header(id) && packs.went_round())) return damaged(id);
  return 0;
}

int read_locked(Packs& p, void** data, size_t* len, git_object_t* type, const git_oid* id) {
  PackedObjects& packs = own(p);
  const Oid oid = Oid::from_raw(id->id);
  if (std::optional<PackedObjects::Object> object = packs.read(oid)) {
    // Ended with a zero byte, as the library ends what it reads.
    const size_t size = object->bytes->size();
    auto* buffer = static_cast<char*>(git_odb_backend_data_alloc(&p.base, size + 1));
    if (buffer == nullptr) return GIT_ERROR;
    std::memcpy(buffer, object->bytes->data(), size);
    buffer[size] = '\0';
    *data = buffer;
    *len = size;
    *type = static_cast<git_object_t>(object->type);
    return 0;
  }
  if (int rc = leave_to_library(packs, oid); rc != 0) return rc;
  git_odb_backend* lib = library(p);
  return lib ? lib->read(data, len, type, lib, id) : GIT_ERROR;
}

int read(void** data, size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  std::lock_guard lock(self(b).mutex);
  return read_locked(self(b), data, len, type, id);
}

int read_header(size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  Packs& p = self(b);
  std::lock_guard lock(p.mutex);
  PackedObjects& packs = own(p);
  const Oid oid = Oid::from_raw(id->id);
  if (auto header = packs.header(oid, true); header && header->size) {
    *len = static_cast<size_t>(*header->size);
    *type = static_cast<git_object_t>(header->type);
    return 0;
  }
  if (int rc = leave_to_library(packs, oid); rc != 0) return rc;
  git_odb_backend* lib = library(p);
  return lib ? lib->read_header(len, type, lib, id) : GIT_ERROR;
}

// The one object the packs hold whose id starts with the first `digits` hex digits of `id`.
int find_prefix(Packs& p, git_oid* out, const git_oid* id, size_t digits) {
  if (digits >= GIT_OID_HEXSZ) {
    git_oid_cpy(out, id);
    return 0;
  }
  const PackedObjects::PrefixMatch match = own(p).find_prefix(Oid::from_raw(id->id), digits);
  if (match.ambiguous) {
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, digits + 1, id);
    git_error_set(GIT_ERROR_ODB, "short object ID %s is ambiguous", hex);
    return GIT_EAMBIGUOUS;
  }
  if (!match.id) return GIT_ENOTFOUND;
  *out = diff::git_id(*match.id);
  return 0;
}

int read_prefix(git_oid* out, void** data, size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id,
                size_t digits) {
  Packs& p = self(b);
  std::lock_guard lock(p.mutex);
  git_oid full;
  if (int rc = find_prefix(p, &full, id, digits); rc != 0) return rc;
  const int rc = read_locked(p, data, len, type, &full);
  if (rc == 0) git_oid_cpy(out, &full);
  return rc;
}

int exists(git_odb_backend* b, const git_oid* id) {
  std::lock_guard lock(self(b).mutex);
  return own(self(b)).holds(Oid::from_raw(id->id)) ? 1 : 0;
}

int exists_prefix(git_oid* out, git_odb_backend* b, const git_oid* id, size_t digits) {
  std::lock_guard lock(self(b).mutex);
  return find_prefix(self(b), out, id, digits);
}

int refresh(git_odb_backend* b) {
  Packs& p = self(b);
  std::lock_guard lock(p.mutex);
  own(p).refresh();
  return p.library ? p.library->refresh(p.library) : 0;
}

// Rare (nothing reads the whole database): the library's pack reader lists the ids, without
// the lock, as the callback may read.
int for_each(git_odb_backend* b, git_odb_foreach_cb cb, void* payload) {
  git_odb_backend* lib = nullptr;
  {
    std::lock_guard lock(self(b).mutex);
    lib = library(self(b));
  }
  return lib ? lib->foreach(lib, cb, payload) : GIT_ERROR;
}

void release(git_odb_backend* b) {
  Packs* p = &self(b);
  if (p->library) p->library->free(p->library);
  delete p;
}

git_odb_backend* packs_of(const std::filesystem::path& folder) {
  auto* p = new Packs;
  git_odb_init_backend(&p->base, GIT_ODB_BACKEND_VERSION);
  p->folder = folder;
  p->base.read = read;
  p->base.read_prefix = read_prefix;
  p->base.read_header = read_header;
  p->base.exists = exists;
  p->base.exists_prefix = exists_prefix;
  p->base.refresh = refresh;
  p->base.foreach = for_each;
  p->base.free = release;
  return &p->base;
}

// Adds `backend` to `odb`, or frees it when it cannot be added.
bool add(git_odb* odb, git_odb_backend* backend, int priority, bool borrowed) {
  if ((borrowed ? git_odb_add_alternate : git_odb_add_backend)(odb, backend, priority) == 0) return true;
  backend->free(backend);
  return false;
}

// The database of the folder `objects` and the folders it borrows from; none when one of the
// library's stores cannot be made, and the handle keeps the library's own database.
git_odb* guarded(const std::filesystem::path& objects) {
  const std::vector<std::filesystem::path> folders = object_folders(objects);
  if (folders.empty()) return nullptr;  // the library says it cannot be read
  git_odb* odb = nullptr;
  if (git_odb_new(&odb) != 0) return nullptr;
  for (size_t i = 0; i < folders.size(); ++i) {
    git_odb_backend* loose = nullptr;
    if (git_odb_backend_loose(&loose, folders[i].c_str(), -1, 0, 0, 0) != 0 ||
        !add(odb, loose, kLoosePriority, i > 0) || !add(odb, packs_of(folders[i]), kPackedPriority, i > 0)) {
      git_odb_free(odb);
      return nullptr;
    }
  }
  return odb;
}

}  // namespace

void guard_object_database(git_repository* repo) {
  const std::filesystem::path objects = std::filesystem::path(git_repository_commondir(repo)) / "objects";
  git_odb* odb = nullptr;
  if (auto fault = damaged_pack_index(objects)) {
    if (git_odb_new(&odb) == 0 && !add(odb, refusing(std::move(*fault)), 1, false)) {
      git_odb_free(odb);
      odb = nullptr;
    }
  } else {
    odb = guarded(objects);
  }
  if (odb == nullptr) {
    git_error_clear();
    return;
  }
  if (git_repository_set_odb(repo, odb) != 0) git_error_clear();
  git_odb_free(odb);  // the repository holds it now
}

}  // namespace zorv_git
