#include "zorv_git/cli/redact.h"

#include "zorv_git/error.h"

namespace zorv_git::cli {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string redact_credentials(std::string_view text) {
  std::string out;
  size_t copied = 0;
  size_t search = 0;
  while (true) {
    size_t sep = text.find("://", search);
    if (sep == std::string_view::npos) break;
    size_t scheme_start = sep;
    while (scheme_start > 0 && is_scheme_char(text[scheme_start - 1])) --scheme_start;
    size_t authority = sep + 3;
    search = authority;
    if (scheme_start == sep) continue;
    // The authority ends at the first "/", "?", "#" or white space; its user-info, if any,
    // ends at the last "@" before that.
    size_t end = authority;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != ' ' &&
           text[end] != '\t' && text[end] != '\n' && text[end] != '\r' && text[end] != '\'' && text[end] != '"') {
      ++end;
    }
    size_t at = text.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) continue;
    out.append(text.substr(copied, authority - copied));
    out += "***";
    copied = authority + at;
    search = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> redact_credentials(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(redact_credentials(a));
  return out;
}

std::string command_text(const std::vector<std::string>& args) { return git_command_text(redact_credentials(args)); }

}  // namespace zorv_git::cli
