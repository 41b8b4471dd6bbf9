/*
 * Turns profile files into checked records and makes small edits to their TOML documents. Reading
 * goes from text to document to record: each field is looked up, checked for kind and content, and
 * the first problem is returned with its full key path. Writing takes the other direction and
 * touches only the document, so a changed record has to be read from it again. The key names occur
 * both in the reader and in the table used for edits, and the two must agree. The comparison
 * functions serve to tell whether profiles changed, treating paths by their components.
 */
#include "zorv_store/profile/profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"
#include "zorv_store/store/paths.h"

namespace zorv_store::profile {

namespace {

using store::FieldError;

bool is_control(uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Blocks of combining marks, which are drawn on the character before them.
bool is_combining(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Something left after trimming white space, and no control character anywhere.
bool is_one_line(std::string_view s) {
  bool visible = false;
  for (size_t at = 0; at < s.size();) {
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(s, at);
    at += ch.size;
    // A control character is refused even at the edges, so "Ada\n" fails although trimming would
    // leave "Ada". Tabs are refused as well.
    if (is_control(ch.code)) return false;
    if (!zorv_base::is_white_space(ch.code)) visible = true;
  }
  return visible;
}

// A refused text as the error shows it: control characters and quotes escaped.
std::string escaped(std::string_view s) {
  std::string out;
  // A combining mark at the very start would attach itself to whatever the message prints before
  // the text, so it is escaped there. Later in the text it stays as it is.
  bool first = true;
  for (size_t at = 0; at < s.size();) {
    zorv_base::Utf8Char ch = zorv_base::decode_utf8(s, at);
    at += ch.size;
    uint32_t cp = ch.code;
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      default:
        if (is_control(cp) || (first && is_combining(cp))) {
          out += fmt::format("\\u{{{:x}}}", cp);
        } else {
          zorv_base::append_utf8(out, ch.code);
        }
    }
    first = false;
  }
  return out;
}

using TextResult = std::expected<std::optional<std::string>, FieldError>;

// Has three outcomes: an error, none for an absent key, or the text. Whether absence is allowed is
// left to the caller. The prefix serves only the path in errors, as in "identity." and "email"
// giving "identity.email".
TextResult text_field(const toml::table& table, std::string_view prefix, std::string_view key) {
  std::string path = fmt::format("{}{}", prefix, key);
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* s = node->as_string();
  if (s == nullptr) return std::unexpected(FieldError::WrongKind{path, "a string"});
  if (!is_one_line(s->get())) {
    return std::unexpected(FieldError::NotAllowed{path, escaped(s->get()), "one line of text that is not empty"});
  }
  return s->get();
}

std::optional<Rgb> parse_rgb(std::string_view text) {
  // Seven bytes are "#" and six digits, so short forms such as "#FFF" are refused.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    int hi = zorv_base::hex_value(text[1 + 2 * i]);
    int lo = zorv_base::hex_value(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "#0A84FF" the pairs give 0*16+10 = 10, 8*16+4 = 132 and 15*16+15 = 255.
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Rgb{v[0], v[1], v[2]};
}

// The `identity` or `open_in` table: absent, a table of any form, or the wrong kind.
std::expected<const toml::table*, FieldError> sub_table(const toml::table& root, std::string_view key) {
  const toml::node* node = root.get(key);
  // A null pointer inside a successful result means that the table is absent. Any other pointer
  // leads into the document and is valid only as long as that lives.
  if (node == nullptr) return nullptr;
  if (const toml::table* t = node->as_table()) return t;
  return std::unexpected(FieldError::WrongKind{std::string(key), "a table"});
}

// Where a field lives in the file; an empty table path means the top level. The key is a view,
// which is fine for the literals used here.
struct FieldPlace {
  toml_doc::Path table;
  std::string_view key;
};

FieldPlace place_of(ProfileField field) {
  switch (field) {
    case ProfileField::Name: return {{}, "name"};
    case ProfileField::Accent: return {{}, "accent"};
    case ProfileField::IdentityName: return {{"identity"}, "name"};
    case ProfileField::IdentityEmail: return {{"identity"}, "email"};
    case ProfileField::IdentitySigningKey: return {{"identity"}, "signing_key"};
    case ProfileField::IdentitySshCommand: return {{"identity"}, "ssh_command"};
    case ProfileField::OpenInEditor: return {{"open_in"}, "editor"};
    case ProfileField::OpenInTerminal: return {{"open_in"}, "terminal"};
    case ProfileField::OpenInMergeTool: return {{"open_in"}, "merge_tool"};
  }
  // Reached only by a value outside the enumeration.
  return {{}, "name"};
}

}  // namespace

std::string Rgb::text() const { return fmt::format("#{:02X}{:02X}{:02X}", red, green, blue); }

// The comparison is case-sensitive and looks at the text alone, without opening a file:
// "~/.ssh/id.pub" counts as an SSH key, "ABCDEF0123" does not.
bool is_ssh_signing_key(std::string_view key) {
  return key.ends_with(".pub") || key.starts_with("ssh-") || key.starts_with("ecdsa-") || key.starts_with("sk-") ||
         key.starts_with("key::");
}

std::optional<std::string> Identity::wanted(gitconfig::IdentityKey key) const {
  switch (key) {
    case gitconfig::IdentityKey::UserName: return name;
    case gitconfig::IdentityKey::UserEmail: return email;
    case gitconfig::IdentityKey::UserSigningKey: return signing_key;
    case gitconfig::IdentityKey::GpgFormat:
      // The format is derived from the signing key and never stored, so changing the key changes
      // what is wanted here too. None leaves the choice of format out of this identity.
      if (signing_key && is_ssh_signing_key(*signing_key)) return std::string("ssh");
      return std::nullopt;
    case gitconfig::IdentityKey::CoreSshCommand: return ssh_command;
  }
  return std::nullopt;
}

std::expected<Profile, FieldError> Profile::parse(std::string id, std::string_view text, const Dirs& dirs) {
  auto doc = parse_document(std::string(text));
  if (!doc) return std::unexpected(doc.error());
  // The document ends with this call, which is possible because the record holds its own copies of
  // the texts.
  return from_document(std::move(id), *doc, dirs);
}

// Checks the name, accent, identity, apps and repositories in that order, so a file with several
// faults reports the earliest in this order and not in the file's. Keys not looked up here are
// ignored.
std::expected<Profile, FieldError> Profile::from_document(std::string id, const toml_doc::Document& doc,
                                                          const Dirs& dirs) {
  const toml::table& root = doc.table();
  Profile p;
  p.id = std::move(id);

  auto name = text_field(root, "", "name");
  if (!name) return std::unexpected(name.error());
  // The outer layer says whether the value was valid and the inner one whether it was there; only
  // the name and each repository's path are required.
  if (!*name) return std::unexpected(FieldError::Missing{"name"});
  p.name = std::move(**name);

  auto accent = text_field(root, "", "accent");
  if (!accent) return std::unexpected(accent.error());
  // Without the key the record keeps its default accent.
  if (*accent) {
    auto rgb = parse_rgb(**accent);
    if (!rgb) return std::unexpected(FieldError::NotAllowed{"accent", **accent, "a colour like #0A84FF"});
    p.accent = *rgb;
  }

  auto identity = sub_table(root, "identity");
  if (!identity) return std::unexpected(identity.error());
  if (*identity != nullptr) {
    std::optional<std::string>* fields[] = {&p.identity.name, &p.identity.email, &p.identity.signing_key,
                                            &p.identity.ssh_command};
    // Paired with the pointers above by index, so a new field must be added at the same place in
    // both and the loop bound raised.
    const char* keys[] = {"name", "email", "signing_key", "ssh_command"};
    for (int i = 0; i < 4; ++i) {
      auto value = text_field(**identity, "identity.", keys[i]);
      if (!value) return std::unexpected(value.error());
      *fields[i] = std::move(*value);
    }
    // Only the presence of "@" is asked for, so "a@x" passes.
    if (p.identity.email && p.identity.email->find('@') == std::string::npos) {
      return std::unexpected(FieldError::NotAllowed{"identity.email", *p.identity.email, "an email address"});
    }
  }

  auto open_in = sub_table(root, "open_in");
  if (!open_in) return std::unexpected(open_in.error());
  if (*open_in != nullptr) {
    std::optional<std::string>* fields[] = {&p.open_in.editor, &p.open_in.terminal, &p.open_in.merge_tool};
    const char* keys[] = {"editor", "terminal", "merge_tool"};
    for (int i = 0; i < 3; ++i) {
      auto value = text_field(**open_in, "open_in.", keys[i]);
      if (!value) return std::unexpected(value.error());
      *fields[i] = std::move(*value);
    }
  }

  if (const toml::node* repos = root.get("repos")) {
    const toml::array* list = repos->as_array();
    // Inline tables in an array and [[repos]] sections both pass this test, and so does an empty
    // array, which gives no repositories.
    if (list == nullptr || !std::all_of(list->begin(), list->end(), [](const toml::node& n) { return n.is_table(); })) {
      return std::unexpected(FieldError::WrongKind{"repos", "a list of [[repos]] tables"});
    }
    for (size_t i = 0; i < list->size(); ++i) {
      // The index starts at zero, so a fault in the second entry is reported as "repos[1].path".
      std::string prefix = fmt::format("repos[{}].", i);
      std::string key = prefix + "path";
      auto text = text_field(*(*list)[i].as_table(), prefix, "path");
      if (!text) return std::unexpected(text.error());
      if (!*text) return std::unexpected(FieldError::Missing{key});
      auto path = dirs.expand_path(**text);
      if (!path) return std::unexpected(FieldError::NotAllowed{key, **text, "an absolute path, or one starting with ~/"});
      // The comparison uses the expanded path, so two spellings of one folder are found, while the
      // error shows the text as the user wrote it.
      if (p.repo_position(*path)) return std::unexpected(FieldError::Repeated{key, **text});
      // Each entry either adds one path or ends the parse, so positions in this list match those
      // in the file, which is what removing an entry by position relies on.
      p.repos.push_back(std::move(*path));
    }
  }
  return p;
}

Profile Profile::personal() {
  Profile p;
  p.id = "personal";
  p.name = "Personal";
  return p;
}

std::optional<std::string> Profile::field_text(ProfileField field) const {
  switch (field) {
    case ProfileField::Name: return name;
    // The accent has a value in every profile, so this case never returns none; a default accent
    // cannot be told from one written in the file.
    case ProfileField::Accent: return accent.text();
    case ProfileField::IdentityName: return identity.name;
    case ProfileField::IdentityEmail: return identity.email;
    case ProfileField::IdentitySigningKey: return identity.signing_key;
    case ProfileField::IdentitySshCommand: return identity.ssh_command;
    case ProfileField::OpenInEditor: return open_in.editor;
    case ProfileField::OpenInTerminal: return open_in.terminal;
    case ProfileField::OpenInMergeTool: return open_in.merge_tool;
  }
  return std::nullopt;
}

std::optional<size_t> Profile::repo_position(const std::filesystem::path& path) const {
  for (size_t i = 0; i < repos.size(); ++i) {
    if (store::same_components(repos[i], path)) return i;
  }
  return std::nullopt;
}

// Written out by hand because the paths are compared by components: two records whose repositories
// differ only in spelling can be equal. Their order still counts.
bool Profile::operator==(const Profile& other) const {
  if (id != other.id || name != other.name || accent != other.accent || identity != other.identity ||
      open_in != other.open_in || repos.size() != other.repos.size()) {
    return false;
  }
  for (size_t i = 0; i < repos.size(); ++i) {
    if (!store::same_components(repos[i], other.repos[i])) return false;
  }
  return true;
}

bool same_profiles(const std::vector<ProfilePtr>& a, const std::vector<ProfilePtr>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal pointers settle a pair without comparing fields. Otherwise both are dereferenced, so a
    // null may only stand opposite another null.
    if (a[i] != b[i] && !(*a[i] == *b[i])) return false;
  }
  return true;
}

std::expected<toml_doc::Document, FieldError> parse_document(std::string text) {
  auto doc = toml_doc::Document::parse(std::move(text));
  if (!doc) return std::unexpected(FieldError::Syntax{doc.error().message()});
  return std::move(*doc);
}

std::string default_text() {
  Profile p = Profile::personal();
  // This is a format string, so a literal brace added to the text must be doubled. Apart from the
  // name, the accent and the empty [identity] header the lines are comments, so the file reads
  // back as the personal profile.
  return fmt::format(
      "# A profile: a repo list with its own accent colour and Git identity.\n"
      "# Changes saved here are picked up at once, and your comments are kept.\n"
      "name   = \"{}\"\n"
      "accent = \"{}\"\n"
      "\n"
      "# The identity written into the .git/config of this profile's repos.\n"
      "# A line you leave out keeps whatever Git already uses in that repo.\n"
      "[identity]\n"
      "# name        = \"Your Name\"\n"
      "# email       = \"you@example.com\"\n"
      "# signing_key = \"~/.ssh/id_ed25519.pub\"\n"
      "# ssh_command = \"ssh -i ~/.ssh/id_ed25519\"\n"
      "\n"
      "# Apps to open files and repos in, overriding the global settings.\n"
      "# [open_in]\n"
      "# editor   = \"zed\"\n"
      "# terminal = \"ghostty\"\n",
      p.name, p.accent.text());
}

std::string new_text(std::string_view display_name) {
  // Quoting the name as a TOML string keeps quotes or backslashes in it from breaking the file.
  return fmt::format("name = {}\naccent = {}\n", toml_doc::quote(display_name), toml_doc::quote(kDefaultAccent.text()));
}

void append_repo(toml_doc::Document& doc, std::string_view entry_text) {
  // The new entry follows the form already in the file, since TOML does not allow [[repos]]
  // sections to extend an array written as a value. A file without the key gets a section.
  switch (doc.kind_of({"repos"})) {
    case toml_doc::ItemKind::Array:
      doc.append_array_element({}, "repos", "{ path = " + toml_doc::quote(entry_text) + " }");
      break;
    case toml_doc::ItemKind::Absent:
    case toml_doc::ItemKind::ArrayOfTables:
      doc.append_array_table("repos", "path = " + toml_doc::quote(entry_text) + "\n");
      break;
    default:
      // Not a list of repositories: the file was refused before it got here.
      break;
  }
}

void remove_repo_at(toml_doc::Document& doc, size_t position) {
  // The position must come from a record read from this same document; after one removal the later
  // entries move up by one.
  switch (doc.kind_of({"repos"})) {
    case toml_doc::ItemKind::Array: doc.remove_array_element({}, "repos", position); break;
    case toml_doc::ItemKind::ArrayOfTables: doc.remove_array_table("repos", position); break;
    default: break;
  }
}

void set_field(toml_doc::Document& doc, ProfileField field, const std::optional<std::string>& text) {
  FieldPlace place = place_of(field);
  if (!place.table.empty()) {
    toml_doc::ItemKind kind = doc.kind_of(place.table);
    if (kind == toml_doc::ItemKind::Absent) {
      // Clearing a field whose table does not exist changes nothing, and in particular adds no
      // empty table.
      if (!text) return;
      // The table has to exist before the key is set in it below.
      doc.append_table(place.table);
    } else if (kind != toml_doc::ItemKind::Table) {
      return;
    }
  }
  if (text) {
    // Every field is written as a quoted string, the accent included, which is the kind the reader
    // asks for.
    doc.set_value(place.table, place.key, toml_doc::quote(*text));
  } else {
    doc.remove_key(place.table, place.key);
  }
}

}  // namespace zorv_store::profile
