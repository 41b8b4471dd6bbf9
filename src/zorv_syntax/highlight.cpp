/*
 * Parses a text with tree-sitter and colours the requested line ranges. highlight runs the whole
 * path: it gets the language's configuration, parses the entire text even if few lines are wanted,
 * and passes the tree to colour_ranges. There each range becomes a byte range whose captures go
 * through a Painter into one shared LineBuilder, which finally yields the Highlights. An empty
 * result means cancelled; a missing configuration or tree gives uncoloured text instead.
 */
#include "zorv_syntax/highlight.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstring>

#include "zorv_syntax/config.h"
#include "zorv_syntax/lines/line_builder.h"
#include "zorv_syntax/paint/painter.h"

namespace zorv_syntax {

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct CursorDeleter {
  void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

Highlights uncoloured(std::string_view text) { return lines::LineBuilder(text).finish(); }

// Tree-sitter pulls its input through this callback. One call offers everything from byte_index to
// the end without copying, and zero bytes read marks the end of the text.
const char* read_whole(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  const auto* text = static_cast<const std::string_view*>(payload);
  if (byte_index >= text->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(text->size() - byte_index);
  return text->data() + byte_index;
}

// Returning true makes tree-sitter give up the parse. The payload is the flag that parse_whole put
// into the options.
bool stop_when_cancelled(TSParseState* state) { return static_cast<const CancelFlag*>(state->payload)->is_set(); }

// Hands the query's captures within [start, end) to a painter, one capture per byte range:
// of several captures of the same range the last one yielded wins.
void colour_range(const HighlightConfig& config, TSQueryCursor* cursor, TSNode root, std::string_view text,
                  lines::LineBuilder& out, size_t start, size_t end) {
  // The range selects matches that overlap it, so a capture can begin before start or end after
  // end. The painter is given the same bounds.
  ts_query_cursor_set_byte_range(cursor, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  ts_query_cursor_exec(cursor, config.query(), root);
  paint::Painter painter(out, start, end);
  struct Capture {
    size_t start, end;
    CaptureKind kind;
  };
  // The latest capture is held back until one with another range arrives, because a successor with
  // the same range replaces its kind. Captures 4-9 Property and then 4-9 Function are painted
  // once, as Function.
  std::optional<Capture> pending;
  const std::vector<CaptureKind>& kinds = config.capture_kinds();
  TSQueryMatch match;
  uint32_t index = 0;
  while (ts_query_cursor_next_capture(cursor, &match, &index)) {
    if (!config.predicates().satisfied(match, text)) {
      // Drops the whole match, so that its other captures are not yielded later in the loop.
      ts_query_cursor_remove_match(cursor, match.id);
      continue;
    }
    const TSQueryCapture& capture = match.captures[index];
    // Skipping before the comparison with pending keeps an Ignored capture from overriding a real
    // one of the same range. Plain does pass, since it has to hide what surrounds it.
    if (capture.index >= kinds.size() || kinds[capture.index] == CaptureKind::Ignored) continue;
    const Capture next{ts_node_start_byte(capture.node), ts_node_end_byte(capture.node), kinds[capture.index]};
    if (pending && pending->start == next.start && pending->end == next.end) {
      pending->kind = next.kind;
      continue;
    }
    if (pending) painter.paint(pending->start, pending->end, pending->kind);
    pending = next;
  }
  // The last capture has no successor to push it out, so it is painted here.
  if (pending) painter.paint(pending->start, pending->end, pending->kind);
  painter.flush();
}

}  // namespace

void TreeDeleter::operator()(TSTree* tree) const { ts_tree_delete(tree); }

std::expected<Tree, ParseFailure> parse_whole(const HighlightConfig& config, std::string_view text,
                                              const CancelFlag& cancel) {
  // Tree-sitter's offsets are 32-bit: a longer text cannot be parsed.
  if (text.size() > std::numeric_limits<uint32_t>::max()) return std::unexpected(ParseFailure::NoTree);
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // Tree-sitter refuses a grammar whose ABI version it does not support.
  if (!ts_parser_set_language(parser.get(), config.grammar())) return std::unexpected(ParseFailure::NoTree);
  TSInput input{};
  input.payload = &text;
  input.read = read_whole;
  input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  // The payload field is a plain void pointer, hence the cast; the callback reads the flag as
  // const.
  options.payload = const_cast<CancelFlag*>(&cancel);
  options.progress_callback = stop_when_cancelled;
  Tree tree(ts_parser_parse_with_options(parser.get(), nullptr, input, options));
  // A null tree does not say why parsing stopped, so the flag is asked.
  if (!tree) return std::unexpected(cancel.is_set() ? ParseFailure::Cancelled : ParseFailure::NoTree);
  return tree;
}

std::optional<Highlights> colour_ranges(const HighlightConfig& config, const TSTree& tree, std::string_view text,
                                        std::span<const LineRange> ranges, const CancelFlag& cancel) {
  const std::vector<size_t> starts = line_starts(text);
  const uint64_t line_count = starts.size();
  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  const TSNode root = ts_tree_root_node(&tree);
  lines::LineBuilder out(text);
  size_t previous_end = 0;
  for (const LineRange& range : ranges) {
    if (cancel.is_set()) return std::nullopt;
    // Ranges are expected in ascending order: once one begins past the last line, the rest are
    // skipped.
    if (range.first >= line_count) break;
    const size_t start = std::max(starts[range.first], previous_end);
    const size_t end = range.end < line_count ? starts[range.end] : text.size();
    previous_end = end;
    if (start >= end) continue;
    colour_range(config, cursor.get(), root, text, out, start, end);
  }
  return std::move(out).finish();
}

std::optional<Highlights> highlight(Language language, std::string_view text, std::span<const LineRange> ranges,
                                    const CancelFlag& cancel) {
  if (cancel.is_set()) return std::nullopt;
  const HighlightConfig* config = HighlightConfig::for_language(language);
  // An empty optional would read as cancelled, so a language without a configuration gets its text
  // back without colours.
  if (!config) return uncoloured(text);
  auto tree = parse_whole(*config, text, cancel);
  if (!tree) {
    if (tree.error() == ParseFailure::Cancelled) return std::nullopt;
    return uncoloured(text);
  }
  return colour_ranges(*config, **tree, text, ranges, cancel);
}

std::vector<size_t> line_starts(std::string_view text) {
  std::vector<size_t> starts{0};
  // The data pointer of an empty view may be null, which memchr must not be given.
  if (text.empty()) return starts;
  const char* const end = text.data() + text.size();
  // After a final line break p equals end, and memchr over zero bytes returns null, which ends the
  // loop. The text "a\nb\n" gives 0, 2 and 4: the empty line after the last break counts.
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr;) {
    ++p;
    starts.push_back(static_cast<size_t>(p - text.data()));
  }
  return starts;
}

}  // namespace zorv_syntax
