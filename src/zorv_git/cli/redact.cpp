/*
 * Hides the user information in addresses, so that git commands and texts can be shown without the
 * passwords in them. Text is cut into words at white space and quotes, which are copied unchanged;
 * in each word the part in front of the host's @ becomes "***". Argument lists go through the same
 * steps one argument at a time, before they are joined into a command.
 */
#include "zorv_git/cli/redact.h"

#include "zorv_git/error.h"

namespace zorv_git::cli {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Brackets that can open a word in front of an address.
bool opens_word(char c) { return c == '(' || c == '<' || c == '['; }

// Appends `word` (no white space or quotes in it) with its user information hidden.
void redact_word(std::string_view word, std::string& out) {
  size_t copied = 0;
  bool had_scheme = false;
  for (size_t search = 0;;) {
    size_t sep = word.find("://", search);
    if (sep == std::string_view::npos) break;
    size_t scheme_start = sep;
    while (scheme_start > 0 && is_scheme_char(word[scheme_start - 1])) --scheme_start;
    const size_t authority = sep + 3;
    search = authority;
    if (scheme_start == sep) continue;
    had_scheme = true;
    size_t path = word.find('/', authority);
    if (path == std::string_view::npos) path = word.size();
    const size_t at = word.substr(authority, path - authority).rfind('@');
    // Going on from the path finds a second address in the same word.
    search = path;
    if (at == std::string_view::npos) continue;
    out.append(word.substr(copied, authority - copied));
    out += "***";
    copied = authority + at;
  }
  // Without a scheme, only a colon before the @ marks a password: "(u:p@host" becomes "(***@host",
  // while "git@host:r" stays as it is.
  if (!had_scheme) {
    const std::string_view host_part = word.substr(0, word.find('/'));
    const size_t at = host_part.rfind('@');
    if (at != std::string_view::npos) {
      size_t user = 0;
      while (user < at && opens_word(word[user])) ++user;
      if (word.substr(user, at - user).find(':') != std::string_view::npos) {
        out.append(word.substr(0, user));
        out += "***";
        copied = at;
      }
    }
  }
  out.append(word.substr(copied));
}

}  // namespace

bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\'' || c == '"' ||
         c == '`';
}

std::string redact_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (ends_address(text[at])) {
      out += text[at++];
      continue;
    }
    size_t end = at;
    while (end < text.size() && !ends_address(text[end])) ++end;
    redact_word(text.substr(at, end - at), out);
    at = end;
  }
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
