#pragma once

// The languages the highlighter knows, and which one a file is written in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv_syntax {

// One byte; the number indexes the per-language tables (grammars, queries, configurations).
class Language {
 public:
  enum Id : uint8_t { Rust, TypeScript, Tsx, JavaScript, Python, Go, Swift, Kotlin, Markdown, Toml, Json, Yaml };
  static constexpr size_t kCount = 12;

  constexpr Language(Id id) : id_(id) {}  // NOLINT(google-explicit-constructor): Language::Rust is a Language
  constexpr operator Id() const { return id_; }

  // The language of a file from its repository-relative path ("/" as separator): a few
  // well-known file names first, then the extension, case-insensitively.
  static std::optional<Language> from_path(std::string_view path);

 private:
  Id id_;
};

}  // namespace zorv_syntax
