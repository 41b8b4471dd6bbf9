/*
 * Decides a path's language from its last component alone: an exact look-up among whole file
 * names, then a look-up of the lower-cased text after the last dot. Both tables are scanned in
 * order and the first match returns. A path that matches neither gives none.
 */
#include "zorv_syntax/language.h"

#include <array>
#include <string>
#include <utility>

namespace zorv_syntax {

namespace {

// Matched exactly: lock and rc files whose extension says nothing of their format.
constexpr std::array<std::pair<std::string_view, Language::Id>, 12> kFileNames{{
    {"Pipfile", Language::Toml},
    {"uv.lock", Language::Toml},
    {"Cargo.lock", Language::Toml},
    {"poetry.lock", Language::Toml},
    {".babelrc", Language::Json},
    {".eslintrc", Language::Json},
    {"flake.lock", Language::Json},
    {".prettierrc", Language::Json},
    {"composer.lock", Language::Json},
    {".clang-tidy", Language::Yaml},
    {".clang-format", Language::Yaml},
    {"pubspec.lock", Language::Yaml},
}};

// Keys must be lower case and without the dot, since from_path lower-cases the extension before
// comparing; a key with a capital would never match. The array size is spelled out, so a new row
// needs the 26 raised as well.
constexpr std::array<std::pair<std::string_view, Language::Id>, 26> kExtensions{{
    {"rs", Language::Rust},
    {"ts", Language::TypeScript},
    {"mts", Language::TypeScript},
    {"cts", Language::TypeScript},
    {"tsx", Language::Tsx},
    {"js", Language::JavaScript},
    {"mjs", Language::JavaScript},
    {"cjs", Language::JavaScript},
    {"jsx", Language::JavaScript},
    {"py", Language::Python},
    {"pyi", Language::Python},
    {"pyw", Language::Python},
    {"go", Language::Go},
    {"swift", Language::Swift},
    {"kt", Language::Kotlin},
    {"kts", Language::Kotlin},
    {"md", Language::Markdown},
    {"mdx", Language::Markdown},
    {"markdown", Language::Markdown},
    {"toml", Language::Toml},
    {"json", Language::Json},
    {"jsonc", Language::Json},
    {"json5", Language::Json},
    {"webmanifest", Language::Json},
    {"yaml", Language::Yaml},
    {"yml", Language::Yaml},
}};

}  // namespace

std::optional<Language> Language::from_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Directories are cut off first, so the dot in "dir.rs/README" is not taken for the start of an
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [file_name, language] : kFileNames) {
    if (name == file_name) return language;
  }
  const size_t dot = name.rfind('.');
  // Also ends the search for "src/", whose name is empty and so has no dot.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    // Folds ASCII letters only, whatever the locale: "MarkDown" becomes "markdown".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, language] : kExtensions) {
    if (extension == known) return language;
  }
  return std::nullopt;
}

}  // namespace zorv_syntax
