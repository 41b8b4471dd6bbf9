#include "zorv_app/clone/clone_form.h"

#include <vector>

#include "zorv_app/clone/visible_lines.h"
#include "zorv_app/notice/shown_git_text.h"
#include "zorv_git/operation/remotes/clone.h"

namespace zorv_app::clone {

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string trimmed(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && ascii_space(text[start])) ++start;
  while (end > start && ascii_space(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

std::string parent_text(const std::filesystem::path& parent) {
  std::string text = parent.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string followed_folder(std::string_view url, const std::filesystem::path& parent) {
  if (auto name = zorv_git::operation::clone_folder_name(url); name && zorv_git::operation::looks_like_remote_url(url)) {
    return (parent / *name).string();
  }
  return parent_text(parent);
}

FormCheck validate(std::string_view url, std::string_view folder) {
  if (url.empty()) return {std::nullopt, false};
  if (!zorv_git::operation::looks_like_remote_url(url)) return {std::string(kNotAUrl), false};
  std::string dest = trimmed(folder);
  if (!dest.empty() && dest.front() == '/') return {std::nullopt, true};
  return {std::string(kNotFullPath), false};
}

uint64_t percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  __extension__ using Wide = unsigned __int128;
  Wide p = static_cast<Wide>(done) * 100 / total;
  return p > 100 ? 100 : static_cast<uint64_t>(p);
}

std::string progress_text(const zorv_git::operation::OperationProgress& progress) {
  using Kind = zorv_git::operation::OperationProgress::Kind;
  switch (progress.kind) {
    case Kind::WaitingForLock:
      return std::string(kWaitingForGit);
    case Kind::Phase:
      if (progress.phase.total) {
        return progress.phase.phase + " " + std::to_string(percent(progress.phase.current, *progress.phase.total)) + "%";
      }
      return progress.phase.phase + " " + std::to_string(progress.phase.current);
    case Kind::Queued:
    case Kind::Running:
      break;
  }
  return std::string(kCloning);
}

std::string git_failure_text(std::string_view stderr_text, std::string_view url) {
  std::vector<std::string_view> lines = visible_lines(stderr_text);
  size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
  std::string joined;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += '\n';
    joined += lines[i];
  }
  std::string widened;
  for (char c : joined) {
    if (c == '\t') {
      widened += "    ";
    } else {
      widened += c;
    }
  }
  return notice::shown_git_text(widened, nullptr, {url});
}

}  // namespace zorv_app::clone
