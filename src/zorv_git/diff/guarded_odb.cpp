/*
 * Puts a cancellation check in front of a repository's object database, so that long libgit2
 * operations can be stopped from outside. The constructor builds a second database whose only
 * backend forwards to the real one, and sets it on the repository; the destructor puts the
 * original back. Lookups ask the callback first and report the object as not found once it answers
 * true. Refreshing and listing objects are passed on without asking.
 */
#include "zorv_git/diff/guarded_odb.h"

#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>

#include <cstring>
#include <utility>

namespace zorv_git::diff {

namespace {

struct Backend {
  git_odb_backend base;  // first, so that libgit2's pointer is ours
  git_odb* inner = nullptr;
  std::function<bool()> cancelled;
};

Backend* self(git_odb_backend* b) { return reinterpret_cast<Backend*>(b); }

bool stopped(git_odb_backend* b) {
  if (!self(b)->cancelled()) return false;
  git_error_set_str(GIT_ERROR_ODB, "the request was superseded");
  return true;
}

// Takes over `obj` and frees it on both paths. The buffer comes from libgit2's own allocator
// because libgit2 frees it later. For an empty object a null buffer is no failure, and nothing is
// copied.
int copy_out(void** data, size_t* len, git_object_t* type, git_odb_backend* b, git_odb_object* obj) {
  size_t size = git_odb_object_size(obj);
  void* buffer = git_odb_backend_data_alloc(b, size);
  if (!buffer && size) {
    git_odb_object_free(obj);
    return -1;
  }
  if (size) std::memcpy(buffer, git_odb_object_data(obj), size);
  *data = buffer;
  *len = size;
  *type = git_odb_object_type(obj);
  git_odb_object_free(obj);
  return 0;
}

int read(void** data, size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  if (stopped(b)) return GIT_ENOTFOUND;
  git_odb_object* obj = nullptr;
  if (int rc = git_odb_read(&obj, self(b)->inner, id); rc != 0) return rc;
  return copy_out(data, len, type, b, obj);
}

int read_prefix(git_oid* out, void** data, size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id,
                size_t n) {
  if (stopped(b)) return GIT_ENOTFOUND;
  git_odb_object* obj = nullptr;
  if (int rc = git_odb_read_prefix(&obj, self(b)->inner, id, n); rc != 0) return rc;
  // The full id lies inside `obj`, so it has to be copied before copy_out frees the object.
  git_oid_cpy(out, git_odb_object_id(obj));
  return copy_out(data, len, type, b, obj);
}

int read_header(size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  if (stopped(b)) return GIT_ENOTFOUND;
  return git_odb_read_header(len, type, self(b)->inner, id);
}

int exists(git_odb_backend* b, const git_oid* id) {
  // The result is a yes or no here, not an error code, so a stopped request answers 0, absent.
  if (stopped(b)) return 0;
  return git_odb_exists(self(b)->inner, id);
}

int exists_prefix(git_oid* out, git_odb_backend* b, const git_oid* id, size_t n) {
  if (stopped(b)) return GIT_ENOTFOUND;
  return git_odb_exists_prefix(out, self(b)->inner, id, n);
}

int refresh(git_odb_backend* b) { return git_odb_refresh(self(b)->inner); }

int for_each(git_odb_backend* b, git_odb_foreach_cb cb, void* payload) {
  return git_odb_foreach(self(b)->inner, cb, payload);
}

// libgit2 calls this when the wrapping database is freed; it gives back the reference to the real
// one.
void release(git_odb_backend* b) {
  Backend* backend = self(b);
  git_odb_free(backend->inner);
  delete backend;
}

}  // namespace

// On a failure at any step the repository keeps its own database and original_ is not assigned, so
// reads go on without the check.
OdbGuard::OdbGuard(git_repository* repo, std::function<bool()> cancelled) : repo_(repo) {
  git_odb* original = nullptr;
  if (git_repository_odb(&original, repo) != 0) return;
  git_odb* wrapper = nullptr;
  if (git_odb_new(&wrapper) != 0) {
    git_odb_free(original);
    return;
  }
  auto* backend = new Backend;
  git_odb_init_backend(&backend->base, GIT_ODB_BACKEND_VERSION);
  backend->base.read = read;
  backend->base.read_prefix = read_prefix;
  backend->base.read_header = read_header;
  backend->base.exists = exists;
  backend->base.exists_prefix = exists_prefix;
  backend->base.refresh = refresh;
  backend->base.foreach = for_each;
  backend->base.free = release;
  backend->cancelled = std::move(cancelled);
  // The backend holds its own reference to the real database.
  if (git_repository_odb(&backend->inner, repo) != 0 || git_odb_add_backend(wrapper, &backend->base, 1) != 0) {
    if (backend->inner) git_odb_free(backend->inner);
    delete backend;
    git_odb_free(wrapper);
    git_odb_free(original);
    return;
  }
  // From here on the wrapper owns the backend, and freeing the wrapper runs release. Deleting the
  // backend here as well would free it twice.
  if (git_repository_set_odb(repo, wrapper) != 0) {
    git_odb_free(wrapper);
    git_odb_free(original);
    return;
  }
  git_odb_free(wrapper);  // the repository holds it now
  original_ = original;
}

// The repository must still be alive here. Setting the original back drops the repository's
// reference to the wrapper; the guard's own reference to the original goes last.
OdbGuard::~OdbGuard() {
  if (!original_) return;
  git_repository_set_odb(repo_, original_);
  git_odb_free(original_);
}

}  // namespace zorv_git::diff
