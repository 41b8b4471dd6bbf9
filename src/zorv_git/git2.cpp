#include "zorv_git/git2.h"

#include <fmt/format.h>

#include <mutex>

namespace zorv_git::git2 {

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // The repository layer opens many handles of its own; caching objects per handle is
    // what libgit2 does by default and is kept.
    // Objects are not hashed again on every read, as git does not: hashing each blob read
    // doubled the cost of a blame.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    // Blame, path history and path searches read the same trees again and again, one level
    // of a path at a time; the library caches only trees of up to 4 KiB, and a large
    // project's root tree and main folders are bigger.
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t{256} * 1024);
    // Packs are read through windows mapped from them, which stay mapped (and their pages
    // resident) until the mapped total passes the limit: the library's own limit is 8 GiB of
    // 1 GiB windows, so a blame or a search over a large pack kept hundreds of megabytes of it
    // in the process. Windows over the limit are unmapped, least recently used first.
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, kPackWindowBytes);
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, kPackMappedBytes);
  });
}

zorv_base::BoxedError last_error(int code) {
  const git_error* e = git_error_last();
  std::string text = e && e->message ? e->message : "failed";
  int klass = e ? e->klass : 0;
  return zorv_base::error_text(text, fmt::format("Error {{ code: {}, class: {}, message: {:?} }}", code, klass, text));
}

}  // namespace zorv_git::git2
