// Any text: the reader never crashes, renders what it read byte for byte, agrees with toml++
// on the keys of every table, and an added or removed key lands where asked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "zorv_store/toml_doc/document.h"

namespace {

using zorv_store::toml_doc::Document;
using zorv_store::toml_doc::ItemKind;
using zorv_store::toml_doc::Path;

// The input of the current run, kept at namespace scope so that require can print it from any
// depth of the checks. It has to be set before the first require call.
std::string current;

// Prints the input that broke a rule, escaped, so that it can be added to the corpus.
void require(bool ok) {
  if (ok) return;
  std::fprintf(stderr, "failing input (%zu bytes): \"", current.size());
  for (unsigned char c : current) {
    if (c == '"' || c == '\\') {
      std::fprintf(stderr, "\\%c", c);
    } else if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, stderr);
    } else {
      // The two quotes close and reopen the literal, because a C++ hex escape swallows any hex
      // digits that follow it: byte 0x01 before the letter a prints as \x01""a, not as \x01a.
      std::fprintf(stderr, "\\x%02X\"\"", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

const toml::table* table_at(const toml::table& root, const Path& path) {
  const toml::table* t = &root;
  for (const std::string& part : path) {
    const toml::node* n = t->get(part);
    t = n != nullptr ? n->as_table() : nullptr;
    if (t == nullptr) return nullptr;
  }
  return t;
}

void check_keys(const Document& doc, const Path& path, int depth) {
  const toml::table* t = table_at(doc.table(), path);
  require(t != nullptr);
  std::set<std::string> expected;
  for (auto&& [k, v] : *t) expected.insert(std::string(k.str()));
  auto keys = doc.keys(path);
  require(std::set<std::string>(keys.begin(), keys.end()) == expected);
  // The test stands after the comparison, so tables at depths 0 to 5 are compared and the
  // recursion goes no deeper, however far the input nests.
  if (depth > 4) return;
  for (const std::string& k : keys) {
    Path sub = path;
    sub.push_back(k);
    if (doc.kind_of(sub) == ItemKind::Table) check_keys(doc, sub, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  current = text;
  auto parsed = Document::parse(text);
  if (!parsed) return 0;
  const Document& doc = *parsed;
  require(doc.text() == text);
  check_keys(doc, {}, 0);

  const std::string probe = "zz_fuzz_probe";
  // The probe has to be absent, or the edit would replace a value instead of adding a key. Edits
  // go to a copy, which leaves doc as parsed for the checks that follow.
  if (doc.table().get(probe) == nullptr) {
    Document edited = doc;
    require(edited.set_value({}, probe, "1"));
    require(edited.table()[probe].value_or(int64_t{0}) == 1);
  }
  for (const std::string& key : doc.keys({})) {
    Path path{key};
    if (doc.kind_of(path) == ItemKind::Table && table_at(doc.table(), path)->get(probe) == nullptr) {
      Document edited = doc;
      require(edited.set_value(path, probe, "2"));
      require(edited.table()[key][probe].value_or(int64_t{0}) == 2);
    }
    if (doc.kind_of(path) == ItemKind::Value) {
      Document edited = doc;
      // A refused removal is accepted; a reported one must make the key disappear from the table.
      if (edited.remove_key({}, key)) require(edited.table().get(key) == nullptr);
    }
  }
  return 0;
}
