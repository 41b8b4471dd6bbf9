#pragma once

// A language's compiled highlight query with the meaning of each of its captures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_syntax/capture_kind.h"
#include "zorv_syntax/language.h"
#include "zorv_syntax/predicates.h"

struct TSLanguage;
struct TSQuery;

namespace zorv_syntax {

class HighlightConfig {
 public:
  // The language's configuration, built on first use and kept for the life of the process;
  // null when its query does not compile (never tried again). Concurrent first callers wait
  // for the one build.
  static const HighlightConfig* for_language(Language language);

  // Compiles the language's own query.
  static std::optional<HighlightConfig> build(Language language);
  // Compiles `query` for the language's grammar; none when it does not compile, or when one of
  // its #eq? or #match? predicates cannot be read.
  static std::optional<HighlightConfig> compile(Language language, std::string query);

  const TSLanguage* grammar() const { return grammar_; }
  const TSQuery* query() const { return query_.get(); }
  // One per capture name of the query, in the query's capture order.
  const std::vector<CaptureKind>& capture_kinds() const { return capture_kinds_; }

  // The query's #eq? and #match? predicates.
  const TextPredicates& predicates() const { return predicates_; }

 private:
  struct QueryDeleter {
    void operator()(TSQuery* query) const;
  };

  HighlightConfig() = default;

  const TSLanguage* grammar_ = nullptr;
  std::unique_ptr<TSQuery, QueryDeleter> query_;
  std::vector<CaptureKind> capture_kinds_;
  TextPredicates predicates_;
};

}  // namespace zorv_syntax
