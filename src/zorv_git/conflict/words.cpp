/*
 * Cuts text into word, space and single-character tokens and finds which tokens differ between two
 * texts. The comparison fills a table of longest common subsequence lengths from the end, then
 * walks it from the start and collects the unmatched tokens as byte ranges.
 */
#include "zorv_git/conflict/sides.h"
#include "zorv_git/unicode.h"

namespace zorv_git::conflict {

namespace {

enum class CharClass : uint8_t { Word, Space, Other };

CharClass class_of(char32_t c) {
  if (c == '_' || unicode::is_alphanumeric(c)) return CharClass::Word;
  if (unicode::is_white_space(c)) return CharClass::Space;
  return CharClass::Other;
}

// Joins ranges that touch, which relies on them arriving in text order: [6,7), [7,8) and [8,9)
// become [6,9).
void add_range(std::vector<ByteRange>& ranges, ByteRange range) {
  if (!ranges.empty() && ranges.back().second == range.first) {
    ranges.back().second = range.second;
  } else {
    ranges.push_back(range);
  }
}

}  // namespace

std::vector<ByteRange> word_tokens(std::string_view text) {
  std::vector<ByteRange> tokens;
  std::optional<CharClass> run;
  for (size_t pos = 0; pos < text.size();) {
    unicode::DecodedChar ch = unicode::char_at(text, pos);
    CharClass kind = class_of(ch.code);
    // The run is unset before the first character and so equals no class, which means a token
    // exists by the time one is extended.
    if (run == kind && kind != CharClass::Other) {
      tokens.back().second = pos + ch.size;
    } else {
      tokens.emplace_back(pos, pos + ch.size);
    }
    run = kind;
    pos += ch.size;
  }
  return tokens;
}

std::pair<std::vector<ByteRange>, std::vector<ByteRange>> word_changes(std::string_view first,
                                                                       std::string_view second) {
  auto a = word_tokens(first);
  auto b = word_tokens(second);
  // Bounds the table to 301 by 301 cells and each length to 300, which fits its 16 bits.
  if (a.size() > kMaxWordTokens || b.size() > kMaxWordTokens) {
    return {{{0, first.size()}}, {{0, second.size()}}};
  }
  auto token = [](std::string_view text, ByteRange r) { return text.substr(r.first, r.second - r.first); };
  size_t n = a.size(), m = b.size();
  // cell(i, j): the longest common subsequence of the token suffixes from i and j.
  std::vector<uint16_t> table((n + 1) * (m + 1), 0);
  auto cell = [&](size_t i, size_t j) -> uint16_t& { return table[i * (m + 1) + j]; };
  // Each cell needs its neighbours at i + 1 and j + 1, hence the backward loops. The extra last
  // row and column stay 0, for an empty suffix.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      cell(i, j) = token(first, a[i]) == token(second, b[j]) ? static_cast<uint16_t>(cell(i + 1, j + 1) + 1)
                                                             : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  std::pair<std::vector<ByteRange>, std::vector<ByteRange>> out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && token(first, a[i]) == token(second, b[j])) {
      ++i, ++j;
    } else if (j < m && (i == n || cell(i + 1, j) < cell(i, j + 1))) {
      add_range(out.second, b[j++]);
    } else {
      add_range(out.first, a[i++]);
    }
  }
  return out;
}

}  // namespace zorv_git::conflict
