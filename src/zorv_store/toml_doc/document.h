#pragma once

// A TOML document that keeps its text: the user's files are edited by splicing the text, so
// comments, blank lines, key order, spacing and quoting of everything not edited stay byte for
// byte. toml++ validates the text and gives the typed values; a small scanner of our own finds
// where every header, key and value stands. Every edit re-reads the new text and is dropped
// (the document stays as it was) when the result would not be valid TOML.

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_store::toml_doc {

// Why a text is not a document.
struct ParseError {
  std::string description;  // the reader's own text, trimmed
  bool has_position = false;
  size_t line = 0;    // 1 plus the line feeds before the position
  size_t column = 0;  // 1 plus the bytes since the last line feed

  // "line {}, column {}: " and the description when the position is known.
  std::string message() const;
  std::string debug() const;
};

// Dotted key parts, already unquoted: {"identity", "email"}.
using Path = std::vector<std::string>;

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

struct KeyValue;

// A value as written. Arrays and inline tables also know their parts.
struct Value {
  enum class Kind : uint8_t { Scalar, Array, InlineTable };
  Kind kind = Kind::Scalar;
  Span span;                      // from its first byte to after its last
  std::vector<Value> elements;    // Array
  std::vector<KeyValue> entries;  // InlineTable
};

struct KeyValue {
  Path key;       // relative to the table it is written in
  Span key_span;  // the key as written, dots included
  Value value;
  Span line;  // statements: from the start of the line to after its line break
};

// The root (before the first header) or one header with the key-value lines below it.
struct Section {
  Path path;  // empty for the root
  bool array = false;
  Span header;                   // the header line with its line break; empty for the root
  std::vector<KeyValue> entries;
  size_t leading_begin = 0;  // where the blank and comment lines above the header start
  size_t content_end = 0;    // after the header line or the last entry line
};

// A line that holds nothing but white space or a comment.
struct Trivia {
  Span line;
  bool comment = false;
};

// What a path names.
enum class ItemKind : uint8_t { Absent, Table, ArrayOfTables, Array, Value };

class Document {
 public:
  // An empty document.
  Document();

  static std::expected<Document, ParseError> parse(std::string text);

  // The document rendered: the text as read, with the edits spliced in.
  const std::string& text() const { return text_; }
  // The typed view of the same text.
  const toml::table& table() const { return table_; }

  // No keys and no tables, and the text is only white space.
  bool is_blank() const;

  // What `path` holds (a table in any form: header, inline, dotted or implied by a sub-header).
  ItemKind kind_of(const Path& path) const;

  // The direct keys of a table, in the order they first appear; empty when it is no table.
  std::vector<std::string> keys(const Path& table) const;

  // Sets `key` of `table` to the TOML value text `value`. An existing plain value is replaced
  // in place (the spacing and a comment around it stay); a missing key is added as the last of
  // the table; a sub-table under the key is replaced. False when `table` is no table.
  bool set_value(const Path& table, std::string_view key, std::string_view value);

  // Removes a key of a table: its whole line with the comment lines right above it, or its
  // part of an inline table. False when there is no such key.
  bool remove_key(const Path& table, std::string_view key);

  // Appends an empty standard table "[path]" at the end of the document.
  bool append_table(const Path& table);

  // Removes a table with its header, its body, the comment lines right above it and the blank
  // lines above those.
  bool remove_table(const Path& table);

  // Appends a "[[key]]" entry holding the `body` lines at the end of the document (a top-level
  // array of tables, created when absent). Comments that ended the file stay above it and it
  // is separated from the previous entry as that one was from what came before it.
  bool append_array_table(std::string_view key, std::string_view body);

  // Removes entry `index` of a top-level array of tables with the comment lines right above it
  // and the blank lines above those.
  bool remove_array_table(std::string_view key, size_t index);

  // Appends the value text `value` as the last element of the inline array `table`.`key`.
  bool append_array_element(const Path& table, std::string_view key, std::string_view value);

  // Removes element `index` of the inline array `table`.`key`.
  bool remove_array_element(const Path& table, std::string_view key, size_t index);

  // Replaces the whole text (only when the new text is valid TOML).
  bool replace_text(std::string text);

 private:
  struct Scope;
  std::optional<Scope> resolve(const Path& table) const;
  bool splice(size_t begin, size_t end, std::string_view with);

  std::string text_;
  toml::table table_;
  std::vector<Section> sections_;
  std::vector<Trivia> trivia_;
};

// A TOML basic string holding `text`, with the escapes TOML needs.
std::string quote(std::string_view text);
// A key as written: bare when it can be, else quoted.
std::string key_text(std::string_view key);
// Dotted key text of a path.
std::string path_text(const Path& path);

}  // namespace zorv_store::toml_doc
