// Feeds arbitrary text to the readers of remote URLs and checks what they promise: a web
// address is always a repository page of the hosting site; a folder name never climbs or
// splits; percent-encoding leaves only safe characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorv_git/operation/remotes/clone.h"
#include "zorv_git/refs_view/pull_request.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace zorv_git;
  (void)operation::looks_like_remote_url(text);
  require(!refs_view::is_repository_web_url(text) || refs_view::repository_web_url(text));
  if (auto name = operation::clone_folder_name(text)) {
    require(!name->empty() && *name != "." && *name != "..");
    require(name->find('/') == std::string::npos && name->find(':') == std::string::npos);
  }
  if (auto web = refs_view::repository_web_url(text)) {
    require(refs_view::is_repository_web_url(*web));
  }
  for (char c : refs_view::percent_encode(text)) {
    require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            std::string_view("-._~/%").find(c) != std::string_view::npos);
  }
  return 0;
}
