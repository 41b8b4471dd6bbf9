/*
 * Turns the error variants of the repository layer into a sentence for display and a structured
 * form for logs, and hands out the cause underneath. Each text is built by visiting the stored
 * variant with one lambda per case, so a case added without its lambda does not compile. The
 * display sentences leave the boxed cause out, since a caller can join it on from source(), while
 * the debug forms print it in place. Small helpers quote text, print absent causes and word the
 * cases that both error classes share.
 */
#include "zorv_git/error.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/overloaded.h"
#include "zorv_base/utf8.h"

namespace zorv_git {

namespace {

using zorv_base::Overloaded;

// The path goes through path_text first, so bytes that are not valid UTF-8 are already U+FFFD when
// the text is quoted, and two different broken paths can print alike.
std::string debug_path(const std::filesystem::path& p) { return zorv_base::log::debug_form(path_text(p)); }
std::string debug_text(const std::string& s) { return zorv_base::log::debug_form(s); }
// An empty pointer prints as "None", so variants may be built without a cause and still be logged.
std::string debug_cause(const BoxedError& e) { return e ? e->debug() : "None"; }

// A size in bytes as the largest whole unit that holds it exactly ("8 MiB"), else in bytes.
std::string size_text(uint64_t bytes) {
  // Zero divides evenly by everything and would read "0 MiB", hence the test for it. MiB has to be
  // tried before KiB, because each multiple of the first is one of the second: 8388608 gives "8
  // MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
  if (bytes != 0 && bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes / (1024 * 1024));
  if (bytes != 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

// Shared by the Failed cases of GitError and ContentError, so that both word a broken-off read the
// same way; failed_debug does this for the log form.
std::string failed_text(const std::string& what, const std::string& why) {
  return fmt::format("could not read {}: {}", what, why);
}
std::string failed_debug(const std::string& what, const std::string& why) {
  return fmt::format("Failed {{ what: {}, why: {} }}", debug_text(what), debug_text(why));
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return zorv_base::lossy_utf8(path.native()); }

// The arguments are joined without quoting, so the result is for display and not for a shell:
// {"add", "a b"} and {"add", "a", "b"} both give "git add a b". An empty list gives just "git".
std::string git_command_text(const std::vector<std::string>& args) {
  std::string text = "git";
  for (const auto& a : args) {
    text += ' ';
    text += a;
  }
  return text;
}

// Gives one sentence without the cause held in the variant. Paths go through path_text, so the
// sentence stays valid UTF-8 where a file name is not.
std::string GitError::message() const {
  return std::visit(
      Overloaded{
          [](const Open& e) { return fmt::format("could not open the repository at {}", path_text(e.path)); },
          [](const Refs& e) { return fmt::format("could not read the refs of {}", path_text(e.path)); },
          [](const Commit& e) { return fmt::format("could not read commit {}", e.id.hex()); },
          [](const CommitGraph& e) { return fmt::format("the commit-graph of {} is corrupt", path_text(e.path)); },
          [](const RowOutOfRange& e) {
            return fmt::format("row {} is outside the history of {} commits", e.row, e.len);
          },
          [](const TooLarge&) { return std::string("the history is too large for 32-bit row indices"); },
          [](const Layout&) { return std::string("could not lay out the commit graph"); },
          [](const GitNotStarted& e) { return fmt::format("could not run `{}`", e.command); },
          [](const Git& e) {
            // Without an exit code the phrase drops out whole, leaving "`git push` failed: killed"
            // rather than a made-up number. The error output follows as it came, line feeds
            // included.
            std::string code = e.code ? fmt::format(" with exit code {}", *e.code) : std::string();
            return fmt::format("`{}` failed{}: {}", e.command, code, e.stderr_text);
          },
          [](const Watch& e) { return fmt::format("could not watch {} for changes", path_text(e.path)); },
          [](const Status& e) { return fmt::format("could not read the status of {}", path_text(e.path)); },
          [](const Message& e) { return fmt::format("could not write the commit message to {}", path_text(e.path)); },
          [](const Failed& e) { return failed_text(e.what, e.why); },
          [](const Cancelled&) { return std::string("the job was cancelled"); },
      },
      value_);
}

// Names the variant and its fields, with doubled braces standing for literal ones in the format
// strings. Free text is quoted and escaped, so a line feed in the error output cannot split a log
// event; ids and numbers are printed bare.
std::string GitError::debug() const {
  return std::visit(
      Overloaded{
          [](const Open& e) { return fmt::format("Open {{ path: {}, source: {} }}", debug_path(e.path), debug_cause(e.source)); },
          [](const Refs& e) { return fmt::format("Refs {{ path: {}, source: {} }}", debug_path(e.path), debug_cause(e.source)); },
          [](const Commit& e) { return fmt::format("Commit {{ id: {}, source: {} }}", e.id.hex(), debug_cause(e.source)); },
          [](const CommitGraph& e) { return fmt::format("CommitGraph {{ path: {} }}", debug_path(e.path)); },
          [](const RowOutOfRange& e) { return fmt::format("RowOutOfRange {{ row: {}, len: {} }}", e.row, e.len); },
          [](const TooLarge&) { return std::string("TooLarge"); },
          [](const Layout& e) { return fmt::format("Layout({})", e.error.debug()); },
          [](const GitNotStarted& e) {
            return fmt::format("GitNotStarted {{ command: {}, source: {} }}", debug_text(e.command), debug_cause(e.source));
          },
          [](const Git& e) {
            // Unlike the sentence in message(), the log form keeps a missing exit code visible, as
            // "None" beside "Some(128)".
            std::string code = e.code ? fmt::format("Some({})", *e.code) : std::string("None");
            return fmt::format("Git {{ command: {}, code: {}, stderr: {} }}", debug_text(e.command), code,
                               debug_text(e.stderr_text));
          },
          [](const Watch& e) { return fmt::format("Watch {{ path: {}, source: {} }}", debug_path(e.path), debug_cause(e.source)); },
          [](const Status& e) { return fmt::format("Status {{ path: {}, source: {} }}", debug_path(e.path), debug_cause(e.source)); },
          [](const Message& e) {
            return fmt::format("Message {{ path: {}, source: {} }}", debug_path(e.path), debug_cause(e.source));
          },
          [](const Failed& e) { return failed_debug(e.what, e.why); },
          [](const Cancelled&) { return std::string("Cancelled"); },
      },
      value_);
}

// Returns a borrowed pointer that the error's own box keeps alive, so it must not be used after
// the error is gone unless the caller holds the cause too. It is null when the variant has no
// cause or its box is empty. Layout needs a lambda of its own because its box is named `cause`.
// The generic lambda takes what is left, so a new variant with a cause must be added by hand here:
// it would compile without that and report no cause.
const zorv_base::ErrorSource* GitError::source() const {
  return std::visit(Overloaded{
                        [](const Open& e) { return e.source.get(); },
                        [](const Refs& e) { return e.source.get(); },
                        [](const Commit& e) { return e.source.get(); },
                        [](const Watch& e) { return e.source.get(); },
                        [](const Status& e) { return e.source.get(); },
                        [](const GitNotStarted& e) { return e.source.get(); },
                        [](const Message& e) { return e.source.get(); },
                        [](const Layout& e) { return e.cause.get(); },
                        [](const auto&) -> const zorv_base::ErrorSource* { return nullptr; },
                    },
                    value_);
}

// As in GitError, the cause is left out of the sentence. Paths are plain strings here and are
// inserted unchanged, without the UTF-8 replacement that path_text does.
std::string ContentError::message() const {
  return std::visit(
      Overloaded{
          [](const Commit& e) { return fmt::format("could not read commit {}", e.id.hex()); },
          [](const Tree& e) { return fmt::format("could not compare the files of commit {}", e.id.hex()); },
          [](const Blob& e) { return fmt::format("could not read the file content {}", e.id.hex()); },
          [](const Index&) { return std::string("could not read the index or HEAD"); },
          [](const WorkTree& e) { return fmt::format("could not read {} in the work tree", e.path); },
          [](const Directory& e) { return fmt::format("{} is a directory", e.path); },
          [](const Revision& e) { return fmt::format("could not find {}", e.what); },
          [](const NotAFile& e) { return fmt::format("{} is not a file in commit {}", e.path, e.id.hex()); },
          [](const NotText& e) {
            // A set limit means the file was refused for its size, so the sentence names the
            // limit; otherwise its content was the reason.
            if (e.limit)
              return fmt::format("{} is too large to be blamed: the limit is {}", e.path, size_text(*e.limit));
            return fmt::format("{} is not text that can be blamed", e.path);
          },
          [](const Walk& e) {
            // The longer sentence needs the object that stopped the walk. Its path and commit can
            // differ from the file asked for, since a walk may reach an older name, as in
            // "old/a.txt" for "a.txt".
            if (!e.object) return fmt::format("could not read the history of {}", e.what);
            return fmt::format("could not read the history of {}: object {} ({} in commit {}) cannot be read", e.what,
                               e.object->id.hex(), e.object->path, e.object->commit.hex());
          },
          [](const Damaged& e) { return fmt::format("object {} is damaged: {}", e.id.hex(), e.what); },
          [](const Failed& e) { return failed_text(e.what, e.why); },
          [](const Cancelled&) { return std::string("the request was superseded"); },
      },
      value_);
}

// Follows the notation of GitError::debug(). The size limit is printed in plain bytes, so 8 MiB
// shows here as "Some(8388608)".
std::string ContentError::debug() const {
  return std::visit(
      Overloaded{
          [](const Commit& e) {
            return fmt::format("Commit {{ id: {}, source: {} }}", e.id.hex(), debug_cause(e.source));
          },
          [](const Tree& e) { return fmt::format("Tree {{ id: {}, source: {} }}", e.id.hex(), debug_cause(e.source)); },
          [](const Blob& e) { return fmt::format("Blob {{ id: {}, source: {} }}", e.id.hex(), debug_cause(e.source)); },
          [](const Index& e) { return fmt::format("Index {{ source: {} }}", debug_cause(e.source)); },
          [](const WorkTree& e) {
            return fmt::format("WorkTree {{ path: {}, source: {} }}", debug_text(e.path), debug_cause(e.source));
          },
          [](const Directory& e) { return fmt::format("Directory {{ path: {} }}", debug_text(e.path)); },
          [](const Revision& e) {
            return fmt::format("Revision {{ what: {}, source: {} }}", debug_text(e.what), debug_cause(e.source));
          },
          [](const NotAFile& e) {
            return fmt::format("NotAFile {{ path: {}, id: {} }}", debug_text(e.path), e.id.hex());
          },
          [](const NotText& e) {
            return fmt::format("NotText {{ path: {}, limit: {} }}", debug_text(e.path),
                               e.limit ? fmt::format("Some({})", *e.limit) : std::string("None"));
          },
          [](const Walk& e) {
            // The unreadable object is packed into one value, "Some(<id> <path> in <commit>)",
            // with only the path quoted.
            std::string object = e.object ? fmt::format("Some({} {} in {})", e.object->id.hex(),
                                                        debug_text(e.object->path), e.object->commit.hex())
                                          : std::string("None");
            return fmt::format("Walk {{ what: {}, source: {}, object: {} }}", debug_text(e.what), debug_cause(e.source),
                               object);
          },
          [](const Damaged& e) { return fmt::format("Damaged {{ id: {}, what: {} }}", e.id.hex(), debug_text(e.what)); },
          [](const Failed& e) { return failed_debug(e.what, e.why); },
          [](const Cancelled&) { return std::string("Cancelled"); },
      },
      value_);
}

}  // namespace zorv_git
