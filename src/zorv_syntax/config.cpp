/*
 * Compiles highlight queries into HighlightConfig objects and keeps the result for each language.
 * for_language is the caching entry: on first use it calls build, which fetches the language's
 * query text and hands it to compile. compile has tree-sitter parse the query, reads its text
 * predicates and then resolves its capture names; a failure in either of the first two steps
 * yields no configuration.
 */
#include "zorv_syntax/config.h"

#include <tree_sitter/api.h>

#include <array>
#include <mutex>

#include "zorv_syntax/queries.h"

extern "C" {
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_yaml(void);
}

namespace zorv_syntax {

namespace {

const TSLanguage* language_table(Language language) {
  switch (language) {
    case Language::Rust:
      return tree_sitter_rust();
    case Language::TypeScript:
      return tree_sitter_typescript();
    case Language::Tsx:
      return tree_sitter_tsx();
    case Language::JavaScript:
      return tree_sitter_javascript();
    case Language::Python:
      return tree_sitter_python();
    case Language::Go:
      return tree_sitter_go();
    case Language::Swift:
      return tree_sitter_swift();
    case Language::Kotlin:
      return tree_sitter_kotlin();
    case Language::Markdown:
      return tree_sitter_markdown();
    case Language::Toml:
      return tree_sitter_toml();
    case Language::Json:
      return tree_sitter_json();
    case Language::Yaml:
      return tree_sitter_yaml();
  }
  return nullptr;
}

}  // namespace

void HighlightConfig::QueryDeleter::operator()(TSQuery* query) const { ts_query_delete(query); }

const HighlightConfig* HighlightConfig::for_language(Language language) {
  // A once_flag can be neither copied nor moved, so the cells live in an array of fixed size. That
  // also keeps the returned pointers valid.
  struct Cell {
    std::once_flag once;
    std::optional<HighlightConfig> config;
  };
  static std::array<Cell, Language::kCount> cells;
  // This has to come before the indexing below; a value out of range gives null, just as a failed
  // query does.
  if (static_cast<size_t>(language) >= cells.size()) return nullptr;
  Cell& cell = cells[static_cast<size_t>(language)];
  // A build that returns without a configuration still counts as done, so the failure is
  // remembered. If build throws, the flag stays unset and the next caller tries again.
  std::call_once(cell.once, [&] { cell.config = build(language); });
  return cell.config ? &*cell.config : nullptr;
}

std::optional<HighlightConfig> HighlightConfig::build(Language language) {
  return compile(language, queries::text(language));
}

std::optional<HighlightConfig> HighlightConfig::compile(Language language, std::string query) {
  HighlightConfig config;
  config.grammar_ = language_table(language);
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  config.query_.reset(
      ts_query_new(config.grammar_, query.data(), static_cast<uint32_t>(query.size()), &error_offset, &error));
  if (!config.query_) return std::nullopt;
  // query_ already owns the query here, so returning early on an unreadable predicate also frees
  // it.
  auto predicates = TextPredicates::read(config.query_.get());
  if (!predicates) return std::nullopt;
  config.predicates_ = std::move(*predicates);
  const uint32_t captures = ts_query_capture_count(config.query_.get());
  config.capture_kinds_.reserve(captures);
  for (uint32_t i = 0; i < captures; ++i) {
    uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(config.query_.get(), i, &length);
    // Position i must hold the kind of capture id i, because colour_range indexes this vector with
    // the id. Ignored names therefore keep their place.
    config.capture_kinds_.push_back(resolve_capture_name(std::string_view(name, length)));
  }
  return config;
}

}  // namespace zorv_syntax
