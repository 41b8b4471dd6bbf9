/*
 * Reads one object at a time by asking the repository's storage backends directly, in order, and
 * turns to the odb's own read when none of them delivers. The returned view points into memory the
 * reader holds, either a backend's buffer or an odb object, and each read starts by letting the
 * previous one go.
 */
#include "zorv_git/store_read.h"

#include <git2/sys/odb_backend.h>

#include "zorv_git/diff/git_oid.h"

namespace zorv_git {

StoreReader::StoreReader(git_repository* repo) {
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, repo) != 0) return;
  odb_.reset(raw);
  for (size_t i = 0; i < git_odb_num_backends(raw); ++i) {
    git_odb_backend* backend = nullptr;
    if (git_odb_get_backend(&backend, raw, i) == 0 && backend->read) backends_.push_back(backend);
  }
}

StoreReader::~StoreReader() { release(); }

void StoreReader::release() {
  // The buffer goes back to the backend that filled it, so this has to run while odb_ still keeps
  // that backend alive.
  if (read_from_) git_odb_backend_data_free(read_from_, data_);
  read_from_ = nullptr;
  data_ = nullptr;
  object_.reset();
}

std::optional<std::string_view> StoreReader::read(const Oid& id, git_object_t type) {
  release();
  if (!odb_) return std::nullopt;
  git_oid oid = diff::git_id(id);
  for (git_odb_backend* backend : backends_) {
    void* data = nullptr;
    size_t size = 0;
    git_object_t found = GIT_OBJECT_INVALID;
    const int rc = backend->read(&data, &size, &found, backend, &oid);
    if (rc == GIT_ENOTFOUND) continue;
    if (rc != 0) break;
    // Recorded before the type check, so that the next release() also frees the buffer of an
    // object of the wrong type.
    read_from_ = backend;
    data_ = data;
    if (found != type) return std::nullopt;
    return std::string_view(static_cast<const char*>(data), size);
  }
  git_error_clear();
  // The odb looks again after refreshing its packs, and reads what a store failed to.
  git_odb_object* object = nullptr;
  if (git_odb_read(&object, odb_.get(), &oid) != 0) return std::nullopt;
  object_.reset(object);
  if (git_odb_object_type(object) != type) return std::nullopt;
  return std::string_view(static_cast<const char*>(git_odb_object_data(object)), git_odb_object_size(object));
}

}  // namespace zorv_git
