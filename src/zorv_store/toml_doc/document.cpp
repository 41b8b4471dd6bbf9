/*
 * Edits TOML text by byte offsets. Document::parse has toml++ check the text, then Scanner walks
 * the same bytes and records spans in sections_ (index 0 is the root, the rest are headers in file
 * order) and in trivia_. resolve follows a key path through those records to a Scope, which tells
 * the editing methods where the keys of a table are written. An edit turns spans into text changes
 * and ends in replace_text, which parses the result and swaps in text, table, sections and trivia
 * together. Offsets, references and Scope pointers taken before a successful edit are stale after
 * it and must be looked up again.
 */
#include "zorv_store/toml_doc/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_store::toml_doc {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

// A path counts as its own prefix, and the empty prefix matches every path. Callers that want
// strict descendants compare the sizes as well.
bool starts_with(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Finds where everything stands in a text that toml++ has already accepted. Any surprise is
// reported as a failure rather than guessed at.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool scan(std::vector<Section>& sections, std::vector<Trivia>& trivia) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;
    // The root section is pushed even when the text starts with a header, because resolve reads
    // sections_[0] unconditionally and the header loops start at index 1. With a byte order mark
    // its content_end is 3, so a key inserted there lands after the mark.
    Section root;
    root.leading_begin = 0;
    root.content_end = p_;
    sections.push_back(std::move(root));
    // End of the last header or entry line so far. Trivia does not move it, so it becomes
    // leading_begin of the next header and the blank and comment lines in between count as that
    // header's leading text.
    size_t last_content_end = p_;
    while (p_ < s_.size()) {
      size_t line_begin = p_;
      skip_space();
      if (p_ >= s_.size()) {
        // White space at the end of the text with no line break still gets a trivia record.
        trivia.push_back({{line_begin, p_}, false});
        break;
      }
      char c = s_[p_];
      if (c == '\n' || c == '\r' || c == '#') {
        bool comment = c == '#';
        if (!finish_line()) return false;
        trivia.push_back({{line_begin, p_}, comment});
        continue;
      }
      if (c == '[') {
        Section sec;
        sec.array = p_ + 1 < s_.size() && s_[p_ + 1] == '[';
        p_ += sec.array ? 2 : 1;
        skip_space();
        Span key_span;
        if (!key_path(sec.path, key_span)) return false;
        skip_space();
        if (!eat(']')) return false;
        if (sec.array && !eat(']')) return false;
        if (!finish_line()) return false;
        // The span runs from line_begin, so indentation, a trailing comment and the line break all
        // belong to the header and go with it on removal.
        sec.header = {line_begin, p_};
        sec.leading_begin = last_content_end;
        sec.content_end = p_;
        last_content_end = p_;
        sections.push_back(std::move(sec));
        continue;
      }
      KeyValue kv;
      if (!key_value(kv)) return false;
      if (!finish_line()) return false;
      kv.line = {line_begin, p_};
      last_content_end = p_;
      sections.back().content_end = p_;
      sections.back().entries.push_back(std::move(kv));
    }
    return true;
  }

 private:
  bool eat(char c) {
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void skip_space() {
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  }
  void skip_comment() {
    if (p_ < s_.size() && s_[p_] == '#') {
      while (p_ < s_.size() && s_[p_] != '\n') ++p_;
    }
  }
  bool at_newline() const {
    return p_ < s_.size() && (s_[p_] == '\n' || (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n'));
  }
  // The rest of a line: spaces, a comment, the line break (or the end of the text).
  bool finish_line() {
    skip_space();
    skip_comment();
    // The last line may end without a line break. Otherwise a '\r' counts only when '\n' follows
    // it, since eat fails on anything else.
    if (p_ >= s_.size()) return true;
    if (s_[p_] == '\r') ++p_;
    return eat('\n');
  }
  // White space, line breaks and comments inside an array.
  void skip_blank() {
    while (p_ < s_.size()) {
      if (is_white(s_[p_])) {
        ++p_;
      } else if (s_[p_] == '#') {
        skip_comment();
      } else {
        break;
      }
    }
  }

  bool key_part(std::string& out) {
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '"') return basic_string(out);
    // A literal key has no escapes, so the bytes up to the next single quote are the key as they
    // stand.
    if (c == '\'') {
      size_t end = s_.find('\'', p_ + 1);
      if (end == std::string_view::npos) return false;
      out.assign(s_.substr(p_ + 1, end - p_ - 1));
      p_ = end + 1;
      return true;
    }
    size_t begin = p_;
    while (p_ < s_.size() && is_bare_key_char(s_[p_])) ++p_;
    if (p_ == begin) return false;
    out.assign(s_.substr(begin, p_ - begin));
    return true;
  }

  // Appends the unquoted parts to `path`. The span ends at the last part, not at the spaces
  // skipped while looking for another dot: for `a . "b" = 1` it covers `a . "b"` and the path is
  // {a, b}.
  bool key_path(Path& path, Span& span) {
    span.begin = p_;
    while (true) {
      std::string part;
      if (!key_part(part)) return false;
      path.push_back(std::move(part));
      span.end = p_;
      skip_space();
      if (!eat('.')) return true;
      skip_space();
    }
  }

  // Serves both statements and the pairs of an inline table. `line` is left for scan to fill, so
  // it stays empty for pairs inside an inline table, where only key_span and value.span locate the
  // text.
  bool key_value(KeyValue& kv) {
    if (!key_path(kv.key, kv.key_span)) return false;
    skip_space();
    if (!eat('=')) return false;
    skip_space();
    return value(kv.value);
  }

  // A one-line basic string (a key): unescaped into `out`.
  bool basic_string(std::string& out) {
    // Starts on the opening quote and, on success, leaves p_ just after the closing one.
    // Characters are appended to `out`, so the caller passes an empty string.
    ++p_;
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') {
        out += c;
        ++p_;
        continue;
      }
      if (p_ + 1 >= s_.size()) return false;
      char e = s_[p_ + 1];
      p_ += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1B'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x':
        case 'u':
        case 'U': {
          size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (p_ + digits > s_.size()) return false;
          uint32_t cp = 0;
          for (size_t i = 0; i < digits; ++i) {
            int v = zorv_base::hex_value(s_[p_ + i]);
            if (v < 0) return false;
            cp = cp * 16 + static_cast<uint32_t>(v);
          }
          p_ += digits;
          zorv_base::append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool skip_multiline(char quote) {
    const char delim[4] = {quote, quote, quote, 0};
    p_ += 3;
    while (p_ < s_.size()) {
      // In a basic string a backslash takes the next byte with it, so an escaped quote cannot be
      // mistaken for the start of the closing delimiter. Literal strings have no escapes and skip
      // this step.
      if (quote == '"' && s_[p_] == '\\') {
        p_ += 2;
        continue;
      }
      if (s_.compare(p_, 3, delim) == 0) {
        // One or two quotes may belong to the text right before the closing three, so the whole
        // run is consumed: in `"""a"""""` the run is 5, of which two are content. More than 5
        // cannot be a valid ending.
        size_t run = 0;
        while (p_ + run < s_.size() && s_[p_ + run] == quote) ++run;
        if (run > 5) return false;
        p_ += run;
        return true;
      }
      ++p_;
    }
    return false;
  }

  // Expects p_ on the first byte of the value and leaves it just after the last, which is what
  // span.end records. Strings, numbers, booleans and dates all keep the default kind Scalar,
  // because only the extent matters here and the typed value comes from toml++.
  bool value(Value& v) {
    if (p_ >= s_.size()) return false;
    v.span.begin = p_;
    char c = s_[p_];
    if (c == '"' || c == '\'') {
      if (s_.compare(p_, 3, c == '"' ? "\"\"\"" : "'''") == 0) {
        if (!skip_multiline(c)) return false;
      } else if (c == '"') {
        std::string ignored;
        if (!basic_string(ignored)) return false;
      } else {
        size_t end = s_.find('\'', p_ + 1);
        if (end == std::string_view::npos) return false;
        p_ = end + 1;
      }
    } else if (c == '[') {
      v.kind = Value::Kind::Array;
      ++p_;
      while (true) {
        skip_blank();
        if (eat(']')) break;
        Value element;
        if (!value(element)) return false;
        v.elements.push_back(std::move(element));
        skip_blank();
        // After a comma the loop starts over and looks for ']' first, so a trailing comma is
        // accepted: `[1, 2,]` yields two elements, and the comma lies outside both of their spans.
        if (eat(',')) continue;
        if (eat(']')) break;
        return false;
      }
    } else if (c == '{') {
      v.kind = Value::Kind::InlineTable;
      ++p_;
      skip_blank();
      if (!eat('}')) {
        while (true) {
          skip_blank();
          KeyValue kv;
          if (!key_value(kv)) return false;
          v.entries.push_back(std::move(kv));
          skip_blank();
          // Unlike in an array, another pair must follow the comma, since the loop goes straight
          // on to key_value.
          if (eat(',')) continue;
          if (eat('}')) break;
          return false;
        }
      }
    } else {
      size_t begin = p_;
      while (p_ < s_.size()) {
        char d = s_[p_];
        // A space normally ends a scalar. In `1979-05-27 07:32:00` it comes after exactly 10
        // bytes, byte 4 is '-' and a digit follows, so the time is kept in the same value.
        if (d == ' ' && p_ - begin == 10 && p_ + 1 < s_.size() && is_digit(s_[p_ + 1]) && s_[begin + 4] == '-') {
          ++p_;  // the space between the date and the time of a date-time
          continue;
        }
        // These bytes end a bare scalar in any setting: an array, an inline table, or a line with
        // a comment after the value.
        if (is_white(d) || d == ',' || d == ']' || d == '}' || d == '#') break;
        ++p_;
      }
      if (p_ == begin) return false;
    }
    v.span.end = p_;
    return true;
  }

  std::string_view s_;
  size_t p_ = 0;
};

// toml++ reports lines and columns in code points; turn that into a byte offset.
size_t offset_of(std::string_view text, size_t line, size_t column) {
  size_t pos = 0;
  for (size_t l = 1; l < line && pos < text.size(); ++l) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return text.size();
    pos = nl + 1;
  }
  // `column` is 1-based, so column 1 takes zero characters and gives the start of the line.
  return pos + zorv_base::utf8_first_chars(text.substr(pos), column > 0 ? column - 1 : 0).size();
}

ParseError error_at(std::string_view text, std::string_view description, size_t line, size_t column) {
  ParseError error;
  error.description = std::string(trim(description));
  if (line == 0) return error;
  size_t pos = offset_of(text, line, std::max<size_t>(column, 1));
  std::string_view before = text.substr(0, pos);
  size_t last_nl = before.rfind('\n');
  error.has_position = true;
  error.line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  error.column = 1 + (last_nl == std::string_view::npos ? pos : pos - last_nl - 1);
  return error;
}

struct Edit {
  size_t begin;
  size_t end;
  std::string with;
};

std::string apply_edits(const std::string& text, std::vector<Edit> edits) {
  // Applied from the back to the front, so a replacement never shifts the offsets of the edits
  // still to come. The spans refer to the original text and must not overlap.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out = text;
  for (const Edit& e : edits) out.replace(e.begin, e.end - e.begin, e.with);
  return out;
}

// Where a new line goes after the line that ends at `pos`: a line break first if it has none.
std::string after_line(const std::string& text, size_t pos, std::string line) {
  // Needed when the last line of the text has no line break; without it the new line would be
  // glued to that one.
  if (pos > 0 && text[pos - 1] != '\n') line.insert(0, "\n");
  return line;
}

}  // namespace

std::string ParseError::message() const {
  if (!has_position) return description;
  return fmt::format("line {}, column {}: {}", line, column, description);
}

std::string ParseError::debug() const {
  return fmt::format("ParseError {{ line: {}, column: {}, description: {:?} }}", line, column, description);
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string key_text(std::string_view key) {
  // An empty key cannot be written bare and becomes `""`. A key such as `a.b` has to be quoted
  // too, or it would read back as two parts.
  if (!key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char)) return std::string(key);
  return quote(key);
}

std::string path_text(const Path& path) {
  std::string out;
  for (const std::string& part : path) {
    // Testing `out` is enough to place the dots, because even an empty first part has already
    // written two quote characters. {a, b.c} gives `a."b.c"`.
    if (!out.empty()) out += '.';
    out += key_text(part);
  }
  return out;
}

// Where a table's own keys are written.
struct Document::Scope {
  enum class Form : uint8_t { Section, Dotted, Inline, Implied };
  ItemKind kind = ItemKind::Absent;
  Form form = Form::Section;
  size_t section = 0;                              // Section and Dotted in a section
  // The pointers in a Scope lead into sections_, so they hold only until the next successful edit
  // replaces it.
  const std::vector<KeyValue>* entries = nullptr;  // where its keys are, if anywhere
  Path prefix;                                     // Dotted: the key parts before its own keys
  const Value* inline_table = nullptr;             // Inline, or Dotted inside an inline table
  const KeyValue* entry = nullptr;                 // the entry holding it, when it is a value
};

Document::Document() {
  // Even an empty document needs its root section, which resolve reads as sections_[0].
  sections_.emplace_back();
}

std::expected<Document, ParseError> Document::parse(std::string text) {
  Document doc;
  try {
    doc.table_ = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(error_at(text, e.description(), e.source().begin.line, e.source().begin.column));
  }
  std::vector<Section> sections;
  std::vector<Trivia> trivia;
  // toml++ has accepted the text by now, so a failure here means the scanner could not follow the
  // layout. The text is refused, without a position, rather than edited on doubtful offsets.
  if (!Scanner(text).scan(sections, trivia)) {
    return std::unexpected(ParseError{"the layout of this file is not understood", false, 0, 0});
  }
  doc.sections_ = std::move(sections);
  doc.trivia_ = std::move(trivia);
  // The text can be moved in last because the spans are offsets, not views into the old string.
  doc.text_ = std::move(text);
  return doc;
}

bool Document::replace_text(std::string text) {
  // The new text is parsed into a separate Document first, so a failure leaves this one untouched.
  auto doc = parse(std::move(text));
  if (!doc) return false;
  *this = std::move(*doc);
  return true;
}

bool Document::splice(size_t begin, size_t end, std::string_view with) {
  // An insertion has begin == end, and a removal has an empty `with`.
  return replace_text(apply_edits(text_, {Edit{begin, end, std::string(with)}}));
}

bool Document::is_blank() const { return table_.empty() && trim(text_).empty(); }

// Walks the path one part at a time, with `cur` as the table reached so far. An empty path gives
// the root. A missing last part gives a Scope of kind Absent, while nullopt means that an earlier
// part is missing or is not a table. With `a.b.c = 1` in the root, {a, b} resolves to a Dotted
// scope with prefix {a, b}, and {a, b, c} to the value itself.
std::optional<Document::Scope> Document::resolve(const Path& path) const {
  Scope cur;
  cur.kind = ItemKind::Table;
  cur.entries = &sections_[0].entries;
  for (size_t i = 0; i < path.size(); ++i) {
    bool last = i + 1 == path.size();
    // `want` is relative to the entry list being searched and includes the dotted prefix, whereas
    // `sub` is the full path from the root, as headers write it.
    Path want = cur.prefix;
    want.push_back(path[i]);
    Path sub(path.begin(), path.begin() + static_cast<long>(i) + 1);
    Scope next;
    bool found = false;
    if (cur.entries != nullptr) {
      for (const KeyValue& e : *cur.entries) {
        if (e.key != want) continue;
        found = true;
        next.entry = &e;
        if (e.value.kind == Value::Kind::InlineTable) {
          next.kind = ItemKind::Table;
          next.form = Scope::Form::Inline;
          next.entries = &e.value.entries;
          next.inline_table = &e.value;
        } else {
          next.kind = e.value.kind == Value::Kind::Array ? ItemKind::Array : ItemKind::Value;
          if (!last) return std::nullopt;
        }
        break;
      }
      if (!found) {
        // No entry has exactly this key, but a longer one may pass through it. The dotted table
        // has no list of its own: it shares the one of the enclosing table and picks its keys out
        // by prefix.
        for (const KeyValue& e : *cur.entries) {
          if (e.key.size() > want.size() && starts_with(e.key, want)) {
            found = true;
            next.kind = ItemKind::Table;
            next.form = Scope::Form::Dotted;
            next.section = cur.section;
            next.entries = cur.entries;
            next.prefix = want;
            next.inline_table = cur.inline_table;
            break;
          }
        }
      }
    }
    // Sub-tables get headers of their own, except inside an inline table.
    if (!found && cur.inline_table == nullptr) {
      std::optional<size_t> table_at;
      std::optional<size_t> array_last;
      bool implied = false;
      for (size_t s = 1; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        if (sec.path == sub) {
          if (sec.array) {
            array_last = s;
          } else if (!table_at) {
            table_at = s;
          }
        } else if (starts_with(sec.path, sub)) {
          // A header such as `[a.b.c]` makes `a` and `a.b` exist without headers of their own.
          // This is used only when no header names the table itself.
          implied = true;
        }
      }
      if (table_at) {
        found = true;
        next.kind = ItemKind::Table;
        next.form = Scope::Form::Section;
        next.section = *table_at;
        next.entries = &sections_[*table_at].entries;
      } else if (array_last) {
        found = true;
        if (last) {
          next.kind = ItemKind::ArrayOfTables;
        } else {
          // A sub-header below "[[a]]" belongs to its last entry.
          next.kind = ItemKind::Table;
          next.form = Scope::Form::Section;
          next.section = *array_last;
          next.entries = &sections_[*array_last].entries;
        }
      } else if (implied) {
        found = true;
        next.kind = ItemKind::Table;
        next.form = Scope::Form::Implied;
      }
    }
    if (!found) {
      if (last) return Scope{};
      return std::nullopt;
    }
    cur = std::move(next);
  }
  return cur;
}

ItemKind Document::kind_of(const Path& path) const {
  auto scope = resolve(path);
  return scope ? scope->kind : ItemKind::Absent;
}

// Collects names from entries and from headers with their byte positions, then sorts by position
// and keeps the first of each. With `a.b = 1`, `a.c = 2` and `[d.e]`, the keys of the root are a
// and d.
std::vector<std::string> Document::keys(const Path& table) const {
  auto scope = resolve(table);
  if (!scope || scope->kind != ItemKind::Table) return {};
  std::vector<std::pair<size_t, std::string>> found;
  if (scope->entries != nullptr) {
    for (const KeyValue& e : *scope->entries) {
      if (e.key.size() > scope->prefix.size() && starts_with(e.key, scope->prefix)) {
        found.emplace_back(e.key_span.begin, e.key[scope->prefix.size()]);
      }
    }
  }
  // Headers cannot extend an inline table, so they are searched only for the other forms.
  if (scope->inline_table == nullptr) {
    for (size_t s = 1; s < sections_.size(); ++s) {
      const Path& p = sections_[s].path;
      if (p.size() > table.size() && starts_with(p, table)) found.emplace_back(sections_[s].header.begin, p[table.size()]);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [pos, name] : found) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

bool Document::set_value(const Path& table, std::string_view key, std::string_view value) {
  auto scope = resolve(table);
  if (!scope || scope->kind != ItemKind::Table) return false;
  Path want = scope->prefix;
  want.emplace_back(key);
  if (scope->entries != nullptr) {
    for (const KeyValue& e : *scope->entries) {
      if (e.key == want) return splice(e.value.span.begin, e.value.span.end, value);
    }
  }
  Path sub = table;
  sub.emplace_back(key);
  ItemKind existing = kind_of(sub);
  if (existing == ItemKind::Table || existing == ItemKind::ArrayOfTables) {
    // Two edits follow and each is committed on its own, so a copy is kept to restore the document
    // if either of them fails.
    Document before = *this;
    if (!remove_table(sub) || !set_value(table, key, value)) {
      *this = std::move(before);
      return false;
    }
    return true;
  }
  std::string assignment = path_text(want) + " = " + std::string(value);
  if (scope->inline_table != nullptr) {
    const Value& t = *scope->inline_table;
    // Inserting right after the last value keeps the closing spacing: `{ a = 1 }` becomes `{ a =
    // 1, b = 2 }`. An empty table has its whole interior replaced instead.
    if (!t.entries.empty()) return splice(t.entries.back().value.span.end, t.entries.back().value.span.end, ", " + assignment);
    return splice(t.span.begin + 1, t.span.end - 1, " " + assignment + " ");
  }
  // The table exists only through its sub-headers and has no place for keys, so it first gets a
  // header at the end of the document. The second call resolves the path again and finds that
  // header.
  if (scope->form == Scope::Form::Implied) {
    Document before = *this;
    if (!append_table(table) || !set_value(table, key, value)) {
      *this = std::move(before);
      return false;
    }
    return true;
  }
  const Section& sec = sections_[scope->section];
  const KeyValue* after = nullptr;
  // Finds the last entry under the prefix. In a plain section the prefix is empty, so that is its
  // last entry; in a dotted table the new key stays next to its siblings even when other keys
  // follow them.
  for (const KeyValue& e : sec.entries) {
    if (starts_with(e.key, scope->prefix)) after = &e;
  }
  if (after != nullptr) {
    // Keep the indentation of the line it follows.
    std::string indent = text_.substr(after->line.begin, after->key_span.begin - after->line.begin);
    return splice(after->line.end, after->line.end, after_line(text_, after->line.end, indent + assignment + "\n"));
  }
  // With no entry to follow, a root key goes to the top of the text, ahead of any header that
  // would otherwise claim it, and a section's first key goes directly below its header.
  size_t at = scope->section == 0 ? sec.content_end : sec.header.end;
  return splice(at, at, after_line(text_, at, assignment + "\n"));
}

namespace {

// The start of the comment lines that stand right above `pos`.
size_t comments_above(const std::vector<Trivia>& trivia, size_t pos) {
  // Trivia is in text order, so going backwards meets the nearest line first. Lines below `pos`
  // are skipped, and the walk ends at the first line that does not touch `pos` or is blank. For "#
  // a\n# b\nx = 1", pos moves from 8 to 4 to 0.
  for (auto it = trivia.rbegin(); it != trivia.rend(); ++it) {
    if (it->line.end > pos) continue;
    if (it->line.end < pos || !it->comment) break;
    pos = it->line.begin;
  }
  return pos;
}

// The start of the blank lines that stand right above `pos`, not before `floor`.
size_t blanks_above(const std::vector<Trivia>& trivia, size_t pos, size_t floor) {
  for (auto it = trivia.rbegin(); it != trivia.rend(); ++it) {
    if (it->line.end > pos) continue;
    // Callers pass the section's leading_begin as `floor`, which keeps the removed range from
    // reaching into the section before it and overlapping an edit made there.
    if (it->line.end < pos || it->comment || it->line.begin < floor) break;
    pos = it->line.begin;
  }
  return pos;
}

// The edit that takes element `index` out of a list of inline parts, with one comma.
template <class SpanOf>
std::optional<Edit> remove_part(size_t count, size_t index, Span interior, SpanOf span_of) {
  if (index >= count) return std::nullopt;
  // A sole part takes the whole interior with it, so `[ 1 ]` becomes `[]`. Otherwise a part goes
  // up to the start of the next one, and the last goes from the end of the one before: `[1, 2, 3]`
  // without index 0 is `[2, 3]`, without index 2 it is `[1, 2]`.
  if (count == 1) return Edit{interior.begin, interior.end, ""};
  if (index + 1 < count) return Edit{span_of(index).begin, span_of(index + 1).begin, ""};
  return Edit{span_of(index - 1).end, span_of(index).end, ""};
}

}  // namespace

bool Document::remove_key(const Path& table, std::string_view key) {
  auto scope = resolve(table);
  if (!scope || scope->kind != ItemKind::Table || scope->entries == nullptr) return false;
  Path want = scope->prefix;
  want.emplace_back(key);
  const std::vector<KeyValue>& list = *scope->entries;
  for (size_t i = 0; i < list.size(); ++i) {
    // Only an exact match counts, so a table that exists just through dotted keys or headers is
    // not removed here; that is the work of remove_table.
    if (list[i].key != want) continue;
    if (scope->inline_table != nullptr) {
      const Value& t = *scope->inline_table;
      auto edit = remove_part(list.size(), i, Span{t.span.begin + 1, t.span.end - 1}, [&](size_t k) {
        return Span{list[k].key_span.begin, list[k].value.span.end};
      });
      return edit && replace_text(apply_edits(text_, {*edit}));
    }
    return splice(comments_above(trivia_, list[i].line.begin), list[i].line.end, "");
  }
  return false;
}

bool Document::append_table(const Path& table) {
  if (table.empty()) return false;
  ItemKind kind = kind_of(table);
  // An existing table is let through because one implied by sub-headers may still get its own
  // header. If the table is already defined, parsing the result turns the duplicate down.
  if (kind != ItemKind::Absent && kind != ItemKind::Table) return false;
  std::string out = text_;
  if (!out.empty() && out.back() != '\n') out += '\n';
  // Leaves one blank line before the header unless the text is blank or already ends with one: "x
  // = 1" becomes "x = 1\n\n[t]\n".
  if (!trim(out).empty() && !out.ends_with("\n\n")) out += '\n';
  out += "[" + path_text(table) + "]\n";
  return replace_text(std::move(out));
}

bool Document::remove_table(const Path& table) {
  auto scope = resolve(table);
  if (!scope || table.empty()) return false;
  if (scope->kind == ItemKind::Table && scope->form == Scope::Form::Inline) {
    Path parent(table.begin(), table.end() - 1);
    // An inline table is the value of a key, so removing that key from the parent removes it.
    return remove_key(parent, table.back());
  }
  if (scope->kind != ItemKind::Table && scope->kind != ItemKind::ArrayOfTables) return false;
  const std::vector<Trivia>& trivia = trivia_;
  std::vector<Edit> edits;
  if (scope->form == Scope::Form::Dotted) {
    for (const KeyValue& e : *scope->entries) {
      if (starts_with(e.key, scope->prefix)) edits.push_back({comments_above(trivia, e.line.begin), e.line.end, ""});
    }
  }
  for (size_t s = 1; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // The prefix test takes the table's own header, every sub-table below it and, for an array of
    // tables, all of its entries, wherever they stand in the text.
    if (!starts_with(sec.path, table)) continue;
    size_t begin = blanks_above(trivia, comments_above(trivia, sec.header.begin), sec.leading_begin);
    edits.push_back({begin, sec.content_end, ""});
  }
  if (edits.empty()) return false;
  return replace_text(apply_edits(text_, std::move(edits)));
}

bool Document::append_array_table(std::string_view key, std::string_view body) {
  // The braces make a path of one part, so a key with dots in it still names a single top-level
  // table, and key_text quotes it below.
  Path path{std::string(key)};
  ItemKind kind = kind_of(path);
  if (kind != ItemKind::Absent && kind != ItemKind::ArrayOfTables) return false;
  const Section* last_entry = nullptr;
  for (const Section& sec : sections_) {
    if (sec.array && sec.path == path) last_entry = &sec;
  }
  size_t content_end = sections_.back().content_end;
  std::string_view trailing = std::string_view(text_).substr(content_end);
  std::string separator;
  if (last_entry != nullptr) {
    std::string_view leading =
        std::string_view(text_).substr(last_entry->leading_begin, last_entry->header.begin - last_entry->leading_begin);
    // When a comment stands above the last entry, only the blank lines after that comment are
    // copied. Leading text "\n# c\n\n" leaves "\n\n", whose first line feed merely ends the
    // comment line, so the separator is "\n".
    std::string_view kept = leading;
    while (!kept.empty() && is_white(kept.back())) kept.remove_suffix(1);
    if (kept.empty()) {
      separator = leading;
    } else {
      std::string_view space = leading.substr(kept.size());
      if (space.starts_with("\r\n")) {
        space.remove_prefix(2);
      } else if (space.starts_with("\n")) {
        space.remove_prefix(1);
      }
      separator = space;
    }
  } else if (!table_.empty() || !trailing.empty()) {
    separator = "\n";
  }
  std::string out = text_;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += separator;
  out += "[[" + key_text(key) + "]]\n";
  out += body;
  return replace_text(std::move(out));
}

bool Document::remove_array_table(std::string_view key, size_t index) {
  Path path{std::string(key)};
  size_t seen = 0;
  for (size_t s = 1; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (!sec.array || sec.path != path) continue;
    // Counts only the `[[key]]` headers. For index 1 the first one compares 0 and is passed over,
    // and the second compares 1 and is taken.
    if (seen++ != index) continue;
    size_t end = sec.content_end;
    // Sub-tables of this entry follow it directly.
    for (size_t t = s + 1; t < sections_.size(); ++t) {
      const Section& sub = sections_[t];
      // The next `[[key]]` header has a path of the same length and so ends the run, which keeps
      // later entries and their sub-tables in place.
      if (sub.path.size() <= path.size() || !starts_with(sub.path, path)) break;
      end = sub.content_end;
    }
    return splice(blanks_above(trivia_, comments_above(trivia_, sec.header.begin), sec.leading_begin), end, "");
  }
  return false;
}

bool Document::append_array_element(const Path& table, std::string_view key, std::string_view value) {
  Path path = table;
  path.emplace_back(key);
  auto scope = resolve(path);
  if (!scope || scope->kind != ItemKind::Array || scope->entry == nullptr) return false;
  const Value& array = scope->entry->value;
  if (!array.elements.empty()) {
    // Inserting after the last element, not before the bracket, puts the new one ahead of a
    // trailing comma: `[1, 2,]` becomes `[1, 2, 3,]`.
    size_t at = array.elements.back().span.end;
    return splice(at, at, ", " + std::string(value));
  }
  return splice(array.span.begin + 1, array.span.end - 1, value);
}

bool Document::remove_array_element(const Path& table, std::string_view key, size_t index) {
  Path path = table;
  path.emplace_back(key);
  auto scope = resolve(path);
  if (!scope || scope->kind != ItemKind::Array || scope->entry == nullptr) return false;
  const Value& array = scope->entry->value;
  auto edit = remove_part(array.elements.size(), index, Span{array.span.begin + 1, array.span.end - 1},
                          [&](size_t k) { return array.elements[k].span; });
  // An index past the end yields no edit, so the result is false and the document is unchanged.
  return edit && replace_text(apply_edits(text_, {*edit}));
}

}  // namespace zorv_store::toml_doc
