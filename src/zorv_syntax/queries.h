#pragma once

// The highlight queries, built into the program from the grammar packages (and our own for
// Kotlin, whose grammar ships none).

#include <string>
#include <string_view>

#include "zorv_syntax/language.h"

namespace zorv_syntax::queries {

// Defined by the generated query_texts.cpp.
extern const std::string_view javascript;
extern const std::string_view jsx;
extern const std::string_view typescript;
extern const std::string_view rust;
extern const std::string_view python;
extern const std::string_view go;
extern const std::string_view swift;
extern const std::string_view kotlin;
extern const std::string_view markdown;
extern const std::string_view toml;
extern const std::string_view json;
extern const std::string_view yaml;

// The whole query of a language; TypeScript, TSX and JavaScript join the JavaScript query
// with their own pieces, joined by single newlines.
std::string text(Language language);

}  // namespace zorv_syntax::queries
