/*
 * Picks the query text for a language, either one embedded piece copied whole or several pieces
 * joined in a fixed order.
 */
#include "zorv_syntax/queries.h"

#include <initializer_list>

namespace zorv_syntax::queries {

namespace {

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    // The newline keeps the last line of one piece, perhaps a comment, from swallowing the first
    // line of the next. None is added before the first text.
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

}  // namespace

std::string text(Language language) {
  switch (language) {
    case Language::Rust:
      return std::string(rust);
    case Language::TypeScript:
      return joined({javascript, typescript});
    case Language::Tsx:
      return joined({javascript, jsx, typescript});
    case Language::JavaScript:
      return joined({javascript, jsx});
    case Language::Python:
      return std::string(python);
    case Language::Go:
      return std::string(go);
    case Language::Swift:
      return std::string(swift);
    case Language::Kotlin:
      return std::string(kotlin);
    case Language::Markdown:
      return std::string(markdown);
    case Language::Toml:
      return std::string(toml);
    case Language::Json:
      return std::string(json);
    case Language::Yaml:
      return std::string(yaml);
  }
  // Reached only by a value outside the cases above, which gets an empty query.
  return {};
}

}  // namespace zorv_syntax::queries
