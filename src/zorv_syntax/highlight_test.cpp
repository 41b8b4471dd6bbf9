#include "zorv_syntax/highlight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zorv_syntax/config.h"
#include "zorv_syntax/test_text.h"

namespace zorv_syntax {
namespace {

using ::testing::HasSubstr;

using test_text::describe;

const LineRange kWhole[] = {kWholeText};

Highlights highlight_all(Language language, std::string_view text) {
  auto h = highlight(language, text, kWhole, CancelFlag());
  EXPECT_TRUE(h.has_value());
  return h ? std::move(*h) : Highlights{};
}

// How the first occurrence of `token` in `text` is coloured: the kind's name when one span
// covers exactly the token, "plain" when no span touches it, otherwise the spans it has.
std::string colour_of(const Highlights& h, std::string_view text, std::string_view token) {
  const size_t at = text.find(token);
  if (at == std::string_view::npos) return "not in the text";
  const std::vector<size_t> starts = line_starts(text);
  size_t line = 0;
  while (line + 1 < starts.size() && starts[line + 1] <= at) ++line;
  const size_t from = at - starts[line];
  const size_t to = from + token.size();
  std::string touching;
  for (const HighlightSpan& s : h.line(line)) {
    if (s.start == from && s.end == to) return std::string(test_text::kind_name(s.kind));
    if (s.start < to && s.end > from) {
      touching += std::to_string(s.start) + "-" + std::to_string(s.end) + " " +
                  std::string(test_text::kind_name(s.kind)) + "; ";
    }
  }
  return touching.empty() ? "plain" : touching;
}

TEST(Highlight, EveryLanguageColoursItsTokens) {
  struct Token {
    const char* text;
    const char* colour;
  };
  struct Case {
    Language language;
    std::string text;
    std::vector<Token> tokens;
  };
  const std::vector<Case> cases = {
      {Language::Rust,
       "// note\nfn area(w: u32) -> u32 { let s = \"wide\"; w * 2 }\n",
       {{"// note", "Comment"}, {"fn", "Keyword"}, {"area", "Function"}, {"\"wide\"", "String"}, {"u32", "Type"}}},
      {Language::TypeScript,
       "// note\ninterface Shape { size: number }\nfunction total(s: Shape): number { return \"sum\".length; }\n",
       {{"// note", "Comment"},
        {"interface", "Keyword"},
        {"total", "Function"},
        {"\"sum\"", "String"},
        {"number", "Type"},
        {"Shape", "Type"}}},
      {Language::Tsx,
       "// note\nfunction render() { return <div className=\"box\">hi</div>; }\n",
       {{"// note", "Comment"},
        {"function", "Keyword"},
        {"render", "Function"},
        {"\"box\"", "String"},
        {"div", "Tag"},
        {"className", "Attribute"}}},
      {Language::JavaScript,
       "// note\nfunction draw(n) { return \"dot\" + n; }\nconst el = <b>x</b>;\n",
       {{"// note", "Comment"}, {"function", "Keyword"}, {"draw", "Function"}, {"\"dot\"", "String"}, {"b", "Tag"}}},
      {Language::Python,
       "# note\ndef greet(name):\n    return \"hi\" + str(42)\n",
       {{"# note", "Comment"},
        {"def", "Keyword"},
        {"greet", "Function"},
        {"\"hi\"", "String"},
        {"str", "Function"},
        {"42", "Number"}}},
      // Go's query captures every identifier as a variable after its function patterns; the
      // last capture of a node wins, so function names stay plain.
      {Language::Go,
       "// note\nfunc main() { var s string = \"x\"; _ = s }\n",
       {{"// note", "Comment"}, {"func", "Keyword"}, {"\"x\"", "String"}, {"string", "Type"}, {"main", "plain"}}},
      {Language::Swift,
       "// note\nfunc greet(name: String) -> String { return \"hi\" }\n",
       {{"// note", "Comment"}, {"func", "Keyword"}, {"greet", "Function"}, {"\"hi\"", "String"}, {"String", "Type"}}},
      {Language::Kotlin,
       "// note\nfun greet(name: String): String { return \"hi\".trim() }\n",
       {{"// note", "Comment"},
        {"fun", "Keyword"},
        {"greet", "Function"},
        {"\"hi\"", "String"},
        {"String", "Type"},
        {"trim", "Function"},
        {"name", "plain"}}},
      {Language::Markdown,
       "# Title\n\n> quote\n\n    indented\n",
       {{"Title", "Title"},
        {"#", "Punctuation"},
        {"> ", "Punctuation"},
        {"quote", "plain"},
        {"    indented", "String"}}},
      {Language::Toml,
       "# note\n[package]\nname = \"zorv\"\ncount = 3\n",
       {{"# note", "Comment"}, {"package", "Type"}, {"\"zorv\"", "String"}, {"=", "Operator"}, {"3", "Number"}}},
      {Language::Json,
       "{\"key\": \"value\", \"n\": 12, \"on\": true}\n",
       {{"\"value\"", "String"}, {"12", "Number"}, {"true", "Constant"}}},
      {Language::Yaml,
       "# note\nkey: \"value\"\ncount: 3\n",
       {{"# note", "Comment"}, {"key", "Property"}, {"\"value\"", "String"}, {"3", "Number"}}},
  };
  for (const Case& c : cases) {
    const Highlights h = highlight_all(c.language, c.text);
    for (const Token& t : c.tokens) {
      EXPECT_EQ(colour_of(h, c.text, t.text), t.colour)
          << "language " << int(c.language) << ", token " << t.text << "\n"
          << describe(h);
    }
  }
}

TEST(Highlight, OverlappingCapturesAreFlattened) {
  // The escape colours its extent over the string around it.
  const std::string rust = "let s = \"a\\tb\";\n";
  EXPECT_EQ(describe(highlight_all(Language::Rust, rust)),
            "0: 0-3 Keyword, 8-10 String, 10-12 Escape, 12-14 String, 14-15 Punctuation | 1:");

  // Foo is captured as a variable and later as a constructor; FOO a third time as a constant.
  const std::string js = "Foo; FOO;\n";
  const Highlights h = highlight_all(Language::JavaScript, js);
  EXPECT_EQ(colour_of(h, js, "Foo"), "Type");
  EXPECT_EQ(colour_of(h, js, "FOO"), "Constant");
}

TEST(Highlight, PlainCapturesMaskTheEnclosingColour) {
  // A template substitution: "${" and "}" are punctuation, the name inside is plain.
  const std::string js = "s = `a ${name} b`;\n";
  const Highlights h = highlight_all(Language::JavaScript, js);
  EXPECT_EQ(colour_of(h, js, "`a "), "String");
  EXPECT_EQ(colour_of(h, js, "${"), "Punctuation");
  EXPECT_EQ(colour_of(h, js, "name"), "plain");
  EXPECT_EQ(colour_of(h, js, "}"), "Punctuation");
  EXPECT_EQ(colour_of(h, js, " b`"), "String");

  // A fenced code block is a literal, its content plain.
  const std::string md = "```\nlet x = 1;\n```\n";
  EXPECT_EQ(describe(highlight_all(Language::Markdown, md)), "0: 0-3 Punctuation | 1: | 2: 0-3 Punctuation | 3:");
}

TEST(Highlight, SpansStayWithinTheirLines) {
  // A block comment over three lines: one span a line, none holding the newline, none on the
  // empty middle line.
  EXPECT_EQ(describe(highlight_all(Language::Rust, "/* a\n\n b */\n")), "0: 0-4 Comment | 1: | 2: 0-5 Comment | 3:");
  EXPECT_EQ(describe(highlight_all(Language::Rust, "")), "0:");
  EXPECT_EQ(describe(highlight_all(Language::Toml, "a\nb\n")), "0: 0-1 Type | 1: 0-1 Type | 2:");
}

TEST(Highlight, ColoursOnlyTheRequestedLines) {
  // Lines 0 to 4, each a comment.
  const std::string text = "// 0\n// 1\n// 2\n// 3\n// 4";
  auto lines_of = [&](std::vector<LineRange> ranges) {
    auto h = highlight(Language::Rust, text, ranges, CancelFlag());
    return h ? describe(*h) : "cancelled";
  };
  EXPECT_EQ(lines_of({{1, 2}, {3, 99}}), "0: | 1: 0-4 Comment | 2: | 3: 0-4 Comment | 4: 0-4 Comment");
  // The second range is coloured only from where the first ended: nothing twice.
  EXPECT_EQ(lines_of({{0, 2}, {1, 3}}), "0: 0-4 Comment | 1: 0-4 Comment | 2: 0-4 Comment | 3: | 4:");
  // A range that starts past the text ends the walk; the ranges before it keep their spans.
  EXPECT_EQ(lines_of({{0, 1}, {9, 10}, {2, 3}}), "0: 0-4 Comment | 1: | 2: | 3: | 4:");
  // Empty and reversed ranges are skipped.
  EXPECT_EQ(lines_of({{1, 1}, {4, 2}}), "0: | 1: | 2: | 3: | 4:");
  EXPECT_EQ(lines_of({}), "0: | 1: | 2: | 3: | 4:");

  // A comment over three lines coloured only where asked.
  const std::string block = "/* a\nb\nc */\n";
  auto h = highlight(Language::Rust, block, std::vector<LineRange>{{0, 1}, {2, 3}}, CancelFlag());
  ASSERT_TRUE(h);
  EXPECT_EQ(describe(*h), "0: 0-4 Comment | 1: | 2: 0-4 Comment | 3:");
}

TEST(Highlight, LineStarts) {
  EXPECT_EQ(line_starts(""), std::vector<size_t>{0});
  EXPECT_EQ(line_starts("ab"), std::vector<size_t>{0});
  EXPECT_EQ(line_starts("a\nb\n"), (std::vector<size_t>{0, 2, 4}));
  EXPECT_EQ(line_starts("\n\n"), (std::vector<size_t>{0, 1, 2}));
}

std::string long_rust(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "fn f" + std::to_string(i) + "() -> u32 { let x = \"s\"; 1 }\n";
  return text;
}

TEST(Highlight, CancellationReturnsNothing) {
  const std::string text = long_rust(2000);
  const HighlightConfig* config = HighlightConfig::for_language(Language::Rust);
  ASSERT_NE(config, nullptr);
  CancelFlag cancelled;
  cancelled.set();

  // At entry.
  EXPECT_FALSE(highlight(Language::Rust, text, kWhole, cancelled));

  // During the parse: the progress callback stops it.
  auto stopped = parse_whole(*config, text, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), ParseFailure::Cancelled);

  // Between ranges, once the tree is there.
  auto tree = parse_whole(*config, text, CancelFlag());
  ASSERT_TRUE(tree);
  const LineRange ranges[] = {{0, 10}, {20, 30}};
  EXPECT_TRUE(colour_ranges(*config, **tree, text, ranges, CancelFlag()));
  EXPECT_FALSE(colour_ranges(*config, **tree, text, ranges, cancelled));

  // Copies share the flag.
  CancelFlag flag;
  const CancelFlag copy = flag;
  copy.set();
  EXPECT_TRUE(flag.is_set());
  EXPECT_FALSE(highlight(Language::Rust, text, kWhole, flag));
}

TEST(Highlight, RunsOnSeveralThreadsAtOnce) {
  // Fresh configurations in this process: the threads race for the first builds.
  struct Job {
    Language language;
    std::string text;
    std::string together = {};
  };
  std::vector<Job> jobs = {{Language::Rust, long_rust(50)},
                           {Language::Rust, long_rust(80)},
                           {Language::TypeScript, "let a: number = 1; // n\n"},
                           {Language::TypeScript, "function f(): void {}\n"},
                           {Language::Yaml, "a: 1\n"}};
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] { job.together = describe(highlight_all(job.language, job.text)); });
  }
  for (std::thread& t : threads) t.join();
  for (Job& job : jobs) {
    EXPECT_EQ(job.together, describe(highlight_all(job.language, job.text)));
    EXPECT_THAT(job.together, HasSubstr("-")) << "no spans";
  }
}

}  // namespace
}  // namespace zorv_syntax
