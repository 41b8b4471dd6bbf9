/*
 * Builds the requests for creating and deleting a tag; git runs only when a runner takes them.
 */
#include "zorv_git/operation/branches/tags.h"

#include "zorv_git/unicode.h"

namespace zorv_git::operation {

OperationRequest create_tag(const std::string& name, const std::optional<Oid>& commit,
                            const std::optional<std::string>& message) {
  // The name check is the first step, so a refused name ends the operation before any tag is made.
  OperationRequest request =
      OperationRequest("Create tag " + name).with_step({"check-ref-format", "refs/tags/" + name});
  // A missing message and one of only white space both give an empty view, which selects the
  // lightweight tag.
  std::string_view annotation = message ? unicode::trim(*message) : std::string_view();
  std::vector<std::string> args;
  if (annotation.empty()) {
    // Keeps a tag.gpgSign setting from turning this into a signed tag.
    args = {"tag", "--no-sign", "--", name};
  } else {
    args = {"tag", "--annotate", "--cleanup=whitespace", "--file=-", "--", name};
  }
  if (commit) args.push_back(commit->hex());
  std::optional<std::string> input;
  // Goes to --file=- through stdin, with exactly one newline at the end.
  if (!annotation.empty()) input = std::string(annotation) + "\n";
  request.steps.push_back(GitStep{std::move(args), std::move(input)});
  request.refs.push_back("refs/tags/" + name);
  request.undo_kind = UndoKind::named(UndoKind::Tag::CreateTag, name);
  request.changes = ChangeFlags::REFS;
  return request;
}

OperationRequest delete_tag(const std::string& name) {
  OperationRequest request = OperationRequest("Delete tag " + name).with_step({"tag", "-d", "--", name});
  request.refs.push_back("refs/tags/" + name);
  request.undo_kind = UndoKind::named(UndoKind::Tag::DeleteTag, name);
  request.changes = ChangeFlags::REFS;
  return request;
}

}  // namespace zorv_git::operation
