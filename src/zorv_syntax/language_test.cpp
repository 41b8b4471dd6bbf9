/*
 * Runs a table of paths through Language::from_path and compares each answer, including the paths
 * that must give none. The rows cover extensions in several letter cases, whole file names with
 * and without directories, and names that have no usable extension.
 */
#include "zorv_syntax/language.h"

#include <gtest/gtest.h>

namespace zorv_syntax {
namespace {

TEST(LanguageFromPath, NamesAndExtensions) {
  struct Case {
    const char* path;
    // None expects that neither the whole name nor the extension is known.
    std::optional<Language> language;
  };
  // Some rows pin down a rule rather than a table entry: "build.gradle.kts" shows that the last
  // dot counts, "cargo.lock" that file names keep their case while "lock" alone is no known
  // extension, and "dir.rs/README" that a dot in a directory is ignored.
  const Case cases[] = {
      {"src/main.rs", Language::Rust},
      {"src/main.RS", Language::Rust},
      {"a.ts", Language::TypeScript},
      {"a.mts", Language::TypeScript},
      {"a.cts", Language::TypeScript},
      {"ui/App.Tsx", Language::Tsx},
      {"a.js", Language::JavaScript},
      {"a.mjs", Language::JavaScript},
      {"a.cjs", Language::JavaScript},
      {"a.jsx", Language::JavaScript},
      {"a.py", Language::Python},
      {"a.pyi", Language::Python},
      {"a.pyw", Language::Python},
      {"cmd/main.go", Language::Go},
      {"a.swift", Language::Swift},
      {"a.kt", Language::Kotlin},
      {"build.gradle.kts", Language::Kotlin},
      {"README.md", Language::Markdown},
      {"a.mdx", Language::Markdown},
      {"a.MarkDown", Language::Markdown},
      {"a.toml", Language::Toml},
      {"a.json", Language::Json},
      {"a.jsonc", Language::Json},
      {"a.json5", Language::Json},
      {"site.webmanifest", Language::Json},
      {"a.yaml", Language::Yaml},
      {".github/ci.yml", Language::Yaml},
      // Names decide before extensions, exactly and case-sensitively.
      {"Pipfile", Language::Toml},
      {"uv.lock", Language::Toml},
      {"Cargo.lock", Language::Toml},
      {"poetry.lock", Language::Toml},
      {"cargo.lock", std::nullopt},
      {"x/.babelrc", Language::Json},
      {".eslintrc", Language::Json},
      {"flake.lock", Language::Json},
      {".prettierrc", Language::Json},
      {"composer.lock", Language::Json},
      {".clang-tidy", Language::Yaml},
      {"sub/.clang-format", Language::Yaml},
      {"pubspec.lock", Language::Yaml},
      // A leading dot still starts the extension.
      {".json", Language::Json},
      {".bashrc", std::nullopt},
      {"Makefile", std::nullopt},
      {"name.", std::nullopt},
      {"archive.tar.gz", std::nullopt},
      {"a.c", std::nullopt},
      {"src/", std::nullopt},
      {"dir.rs/README", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // All rows share this expectation, so the path is printed to tell which one failed; EXPECT
    // rather than ASSERT lets the remaining rows run.
    EXPECT_EQ(Language::from_path(c.path), c.language) << c.path;
  }
}

}  // namespace
}  // namespace zorv_syntax
