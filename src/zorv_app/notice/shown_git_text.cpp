#include "zorv_app/notice/shown_git_text.h"

#include <vector>

#include "zorv_git/cli/redact.h"

namespace zorv_app::notice {

namespace {

// The user information of "scheme://user-info@host/path", or empty when it has none.
std::string_view user_info(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  const std::string_view scheme = url.substr(0, sep);
  const size_t authority = sep + 3;
  const size_t path = std::min(url.find('/', authority), url.size());
  const std::string_view host_part = url.substr(authority, path - authority);
  const size_t at = host_part.rfind('@');
  if (at == std::string_view::npos || at == 0) return {};
  const std::string_view info = host_part.substr(0, at);
  const bool ssh = scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git";
  if (ssh && info.find(':') == std::string_view::npos) return {};
  return info;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string shown_git_text(std::string_view text, const zorv_git::refs_view::RefsSnapshot* refs) {
  return shown_git_text(text, refs, {});
}

std::string shown_git_text(std::string_view text, const zorv_git::refs_view::RefsSnapshot* refs,
                           const std::vector<std::string_view>& urls) {
  std::string out = zorv_git::cli::redact_credentials(text);
  auto hide = [&](std::string_view url) {
    const std::string_view info = user_info(url);
    if (!info.empty()) replace_all(out, std::string(info) + "@", "***@");
  };
  if (refs != nullptr) {
    for (const auto& remote : refs->remotes) {
      if (remote.url) hide(*remote.url);
    }
  }
  for (std::string_view url : urls) hide(url);
  return out;
}

}  // namespace zorv_app::notice
