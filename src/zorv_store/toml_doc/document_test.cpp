/*
 * Pins down by exact text how a TOML document is parsed, rendered and edited in place. Most edit
 * tests are tables of EditCase rows that go through check, which parses the text before, applies
 * one edit and compares the resulting text and the reported success. A refused edit is a row whose
 * texts before and after are equal. The remaining tests cover error positions, the kinds of items,
 * blank documents and quoting.
 */
#include "zorv_store/toml_doc/document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace zorv_store::toml_doc {
namespace {

using ::testing::StartsWith;

Document parsed(std::string text) {
  auto doc = Document::parse(std::move(text));
  // The streamed message is evaluated just when the expectation fails, so error() is not called on
  // a document that parsed. The test then goes on with an empty Document.
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
  return doc ? std::move(*doc) : Document();
}

TEST(Document, UntouchedTextRendersByteForByte) {
  // The byte order mark has a literal of its own, because in "\xBFa" the a would be read as
  // another hex digit. The text with multi-line strings ends its first one with five quotes: two
  // belong to the value and three close it.
  const char* texts[] = {
      "",
      "\n\n   \n",
      "# only a comment",
      "\xEF\xBB\xBF"
      "a = 1\r\nb = 'x'   # c\r\n",
      "a = \"\"\"\nline # not a comment\n\"\"\"\"\"\nb = '''\n# neither'''\n",
      "when = 1979-05-27 07:32:00Z\nlist = [ 1,\n  # inside\n  2, ]\n",
      "[ a . \"b.c\" ]  # header\n  k = { x = 1, y = [ {z = 2} ] }\n[[arr]]\n[[arr]]\n",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parsed(text).text(), text);
  }
}

TEST(Document, ParseErrorsGiveLineAndByteColumn) {
  // The third line breaks off after the six bytes of "ccc = ", so the error lies at column 7,
  // where a value should begin.
  auto doc = Document::parse("a = 1\nb = 2\nccc = \n");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().line, 3u);
  EXPECT_THAT(doc.error().message(), StartsWith("line 3, column 7: "));
  // toml++ counts code points; the column counts bytes.
  auto wide = Document::parse("x = '\xC3\xA9' z\n");
  ASSERT_FALSE(wide.has_value());
  // The accented letter takes bytes 6 and 7, which puts the stray z at byte column 10; counted in
  // code points it would be column 9.
  EXPECT_THAT(wide.error().message(), StartsWith("line 1, column 10: "));
  // A lone 0xFF byte is not valid UTF-8, which TOML requires, so the parse must fail even inside a
  // string.
  EXPECT_FALSE(Document::parse("a = \"\xff\"\n").has_value());
}

TEST(Document, KindsOfEveryForm) {
  // Two tables here have no header of their own: dotted exists through its dotted key, and only
  // through the header of its sub-table. Both must still count as tables.
  Document doc = parsed(
      "plain = 1\n"
      "list = [1]\n"
      "dotted.key = 1\n"
      "inl = { k = 1, d.e = 2 }\n"
      "[head]\n"
      "[only.sub]\n"
      "[[arr]]\n");
  struct Case {
    Path path;
    ItemKind kind;
  };
  const Case cases[] = {
      {{}, ItemKind::Table},
      {{"plain"}, ItemKind::Value},
      {{"list"}, ItemKind::Array},
      {{"dotted"}, ItemKind::Table},
      {{"dotted", "key"}, ItemKind::Value},
      {{"inl"}, ItemKind::Table},
      {{"inl", "d"}, ItemKind::Table},
      {{"head"}, ItemKind::Table},
      {{"only"}, ItemKind::Table},
      {{"only", "sub"}, ItemKind::Table},
      {{"arr"}, ItemKind::ArrayOfTables},
      {{"missing"}, ItemKind::Absent},
      {{"plain", "below"}, ItemKind::Absent},
  };
  for (const Case& c : cases) EXPECT_EQ(doc.kind_of(c.path), c.kind) << path_text(c.path);
  // Keys come in the order in which the text first names them, not sorted. In the inline table,
  // d.e contributes the key d.
  EXPECT_EQ(doc.keys({}), (std::vector<std::string>{"plain", "list", "dotted", "inl", "head", "only", "arr"}));
  EXPECT_EQ(doc.keys({"inl"}), (std::vector<std::string>{"k", "d"}));
}

// One edit on a hand-written text, and the exact text it must give.
struct EditCase {
  const char* name;
  const char* before;
  // Applies the edit and returns what it reported; check holds that against whether the two texts
  // differ.
  std::function<bool(Document&)> edit;
  const char* after;
};

void check(const EditCase& c) {
  SCOPED_TRACE(c.name);
  Document doc = parsed(c.before);
  bool changed = c.edit(doc);
  EXPECT_EQ(doc.text(), c.after);
  // Equal texts before and after demand a false result, different ones a true result. The
  // conversion to std::string makes this compare contents rather than pointers.
  EXPECT_EQ(changed, std::string(c.before) != c.after);
  // An edit may not leave text behind that the reader would itself reject.
  EXPECT_TRUE(Document::parse(doc.text()).has_value());
}

TEST(Document, SetValueSplicesOnlyTheValue) {
  // Values are passed as TOML source, so a string brings its own quotes and the bare word oops is
  // refused. A new key takes the indentation of the key before it and stays above the blank line
  // and comments that lead to the next header. The table [a.y] has to go when y = 3 is set, since
  // both would define a.y. An implied table gets its header at the end of the text, which TOML
  // allows even after [a.sub].
  const EditCase cases[] = {
      {"replace keeps spacing and comment", "[a]\nk   =   'old'   # why\nz = 1\n",
       [](Document& d) { return d.set_value({"a"}, "k", "\"new\""); }, "[a]\nk   =   \"new\"   # why\nz = 1\n"},
      {"append after the last key, before the next table's comments",
       "[a]\n  x = 1\n\n# about b\n[b]\n", [](Document& d) { return d.set_value({"a"}, "y", "2"); },
       "[a]\n  x = 1\n  y = 2\n\n# about b\n[b]\n"},
      {"empty header gets the key under it", "[a]\n# c\n", [](Document& d) { return d.set_value({"a"}, "y", "2"); },
       "[a]\ny = 2\n# c\n"},
      {"no final line break", "[a]\nx = 1", [](Document& d) { return d.set_value({"a"}, "y", "2"); },
       "[a]\nx = 1\ny = 2\n"},
      {"inline table, replace", "a = { x = 1, y = 'z' }  # t\n",
       [](Document& d) { return d.set_value({"a"}, "y", "true"); }, "a = { x = 1, y = true }  # t\n"},
      {"inline table, append", "a = { x = 1 }\n", [](Document& d) { return d.set_value({"a"}, "y", "2"); },
       "a = { x = 1, y = 2 }\n"},
      {"empty inline table", "a = {}\n", [](Document& d) { return d.set_value({"a"}, "y", "2"); },
       "a = { y = 2 }\n"},
      {"dotted table, append beside its keys", "a.x = 1\nb = 2\n",
       [](Document& d) { return d.set_value({"a"}, "y", "3"); }, "a.x = 1\na.y = 3\nb = 2\n"},
      {"quoted key with a dot", "[a]\n", [](Document& d) { return d.set_value({"a"}, "b.c", "1"); },
       "[a]\n\"b.c\" = 1\n"},
      {"implied table gets its own header", "[a.sub]\nk = 1\n",
       [](Document& d) { return d.set_value({"a"}, "x", "1"); }, "[a.sub]\nk = 1\n\n[a]\nx = 1\n"},
      {"a sub-table under the key is replaced", "[a]\nx = 1\n[a.y]\nz = 2\n",
       [](Document& d) { return d.set_value({"a"}, "y", "3"); }, "[a]\nx = 1\ny = 3\n"},
      {"a plain value where the table should be", "a = 'text'\n",
       [](Document& d) { return d.set_value({"a"}, "y", "1"); }, "a = 'text'\n"},
      {"a value that is not TOML is refused", "[a]\nx = 1\n",
       [](Document& d) { return d.set_value({"a"}, "x", "oops"); }, "[a]\nx = 1\n"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST(Document, RemovingKeysAndTables) {
  // Comment lines directly above a key or header go with it, up to the nearest blank line; that is
  // why "# header", which a blank line sets apart, survives the removal of the first table. A
  // comment behind the value goes too. In an inline table one comma leaves with the entry, and
  // removing the sole entry gives {} without inner spaces.
  const EditCase cases[] = {
      {"key with its comment lines", "[a]\nx = 1\n\n# about y\n# more\ny = 2 # t\nz = 3\n",
       [](Document& d) { return d.remove_key({"a"}, "y"); }, "[a]\nx = 1\n\nz = 3\n"},
      {"missing key", "[a]\nx = 1\n", [](Document& d) { return d.remove_key({"a"}, "q"); }, "[a]\nx = 1\n"},
      {"inline middle", "a = { x = 1, y = 2, z = 3 }\n", [](Document& d) { return d.remove_key({"a"}, "y"); },
       "a = { x = 1, z = 3 }\n"},
      {"inline last", "a = { x = 1, y = 2 }\n", [](Document& d) { return d.remove_key({"a"}, "y"); },
       "a = { x = 1 }\n"},
      {"inline only", "a = { x = 1 }\n", [](Document& d) { return d.remove_key({"a"}, "x"); }, "a = {}\n"},
      {"dotted key", "a.x = 1\na.y = 2\n", [](Document& d) { return d.remove_key({"a"}, "x"); }, "a.y = 2\n"},
      {"table with its comments, the file's header stays", "# header\n\n[a]\nx = 1\n\n# about b\n[b]\ny = 2\n\n[c]\n",
       [](Document& d) { return d.remove_table({"b"}); }, "# header\n\n[a]\nx = 1\n\n[c]\n"},
      {"first table after a header comment", "# header\n\n[a]\nx = 1\n\n[b]\n",
       [](Document& d) { return d.remove_table({"a"}); }, "# header\n\n[b]\n"},
      {"inline table", "a = { x = 1 }\nb = 2\n", [](Document& d) { return d.remove_table({"a"}); }, "b = 2\n"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST(Document, ArraysOfTablesKeepTheirSeparators) {
  // The caller passes the body lines alone; the edit writes the [[repos]] header itself.
  auto append = [](Document& d) { return d.append_array_table("repos", "path = \"new\"\n"); };
  // A new entry repeats the blank lines found directly above the previous header: two stay two,
  // and a comment touching that header means none. With no previous entry, one blank line is used,
  // after completing an unfinished last line. Entry numbers start at 0, so removing entry 1 takes
  // the second entry with its comment and the blank line before it, while entry 3 of one changes
  // nothing.
  const EditCase cases[] = {
      {"first entry follows one blank line", "name = 'x'", append, "name = 'x'\n\n[[repos]]\npath = \"new\"\n"},
      {"same spacing as the previous entry", "name = 'x'\n\n\n[[repos]]\npath = 'a'\n", append,
       "name = 'x'\n\n\n[[repos]]\npath = 'a'\n\n\n[[repos]]\npath = \"new\"\n"},
      {"a comment above the previous entry is not repeated", "name = 'x'\n\n# mine\n[[repos]]\npath = 'a'\n", append,
       "name = 'x'\n\n# mine\n[[repos]]\npath = 'a'\n[[repos]]\npath = \"new\"\n"},
      {"the file's last comment stays above the new entry", "name = 'x'\n\n[[repos]]\npath = 'a'\n# end\n", append,
       "name = 'x'\n\n[[repos]]\npath = 'a'\n# end\n\n[[repos]]\npath = \"new\"\n"},
      {"remove the entry with the comment above it", "n = 1\n\n[[repos]]\npath = 'a'\n\n# b's\n[[repos]]\npath = 'b'\n",
       [](Document& d) { return d.remove_array_table("repos", 1); }, "n = 1\n\n[[repos]]\npath = 'a'\n"},
      {"remove the first entry", "n = 1\n\n[[repos]]\npath = 'a'\n\n[[repos]]\npath = 'b'\n",
       [](Document& d) { return d.remove_array_table("repos", 0); }, "n = 1\n\n[[repos]]\npath = 'b'\n"},
      {"no such entry", "[[repos]]\npath = 'a'\n", [](Document& d) { return d.remove_array_table("repos", 3); },
       "[[repos]]\npath = 'a'\n"},
      {"inline array, append", "r = [ {path = 'a'} ]  # c\n",
       [](Document& d) { return d.append_array_element({}, "r", "{ path = \"b\" }"); },
       "r = [ {path = 'a'}, { path = \"b\" } ]  # c\n"},
      {"empty inline array, append", "r = []\n",
       [](Document& d) { return d.append_array_element({}, "r", "{ path = \"b\" }"); }, "r = [{ path = \"b\" }]\n"},
      {"inline array, remove the first", "r = [1, 2, 3]\n",
       [](Document& d) { return d.remove_array_element({}, "r", 0); }, "r = [2, 3]\n"},
      {"inline array, remove the last", "r = [1, 2]\n", [](Document& d) { return d.remove_array_element({}, "r", 1); },
       "r = [1]\n"},
  };
  for (const EditCase& c : cases) check(c);
}

TEST(Document, AppendTableAndBlankDocuments) {
  Document empty = parsed("  \n");
  EXPECT_TRUE(empty.is_blank());
  // A comment is content worth keeping, so blank means nothing but whitespace.
  EXPECT_FALSE(parsed("# mine\n").is_blank());
  EXPECT_FALSE(parsed("a = 1").is_blank());

  Document doc = parsed("x = 1");
  ASSERT_TRUE(doc.append_table({"a", "b c"}));
  EXPECT_EQ(doc.text(), "x = 1\n\n[a.\"b c\"]\n");
  // The path already exists from the call above, so a second header, which TOML forbids, is
  // refused. The next line does the same for a name already taken by a plain value.
  EXPECT_FALSE(doc.append_table({"a", "b c"}));
  EXPECT_FALSE(parsed("a = 1\n").append_table({"a"}));
}

TEST(Document, QuotingEscapesWhatTomlNeeds) {
  EXPECT_EQ(quote("plain"), "\"plain\"");
  EXPECT_EQ(quote("a\"b\\c\td\n\x01\x7F"), "\"a\\\"b\\\\c\\td\\n\\u0001\\u007F\"");
  EXPECT_EQ(key_text("bare-key_1"), "bare-key_1");
  // A bare key cannot be empty, so the empty key has to be quoted.
  EXPECT_EQ(key_text(""), "\"\"");
  EXPECT_EQ(key_text("b.c"), "\"b.c\"");
  Document doc = parsed("[t]\n");
  ASSERT_TRUE(doc.set_value({"t"}, "k", quote("tab\there \"q\" \xC3\xA9")));
  // Reading the value back through toml++ shows that quoting loses nothing; the two bytes of the
  // accented letter pass through as they are.
  EXPECT_EQ(doc.table()["t"]["k"].value_or(std::string()), "tab\there \"q\" \xC3\xA9");
}

}  // namespace
}  // namespace zorv_store::toml_doc
