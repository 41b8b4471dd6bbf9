/*
 * Turns a request to open a path into a plan, then starts that plan. plan() tries its sources in a
 * fixed order: a typed command is matched with the known apps, then with macOS bundles, then split
 * into words; without one, the first known app that launch_of() can start wins, and a file may
 * still go to the plain-text application. Arguments stay separate strings from the split up to the
 * child process, so a path with spaces needs no quoting. Planning asks the host through OpenInEnv
 * and keeps no state; spawn_detached() takes the finished plan and leaves the waiting to a thread.
 */
#include "zorv_app/open_in/launch.h"

#include <fmt/format.h>

#include <memory>

#include "zorv_base/log.h"
#include "zorv_base/thread.h"
#include "zorv_git/cli/process.h"

namespace zorv_app::open_in {

namespace {

constexpr std::string_view kLaunchTarget = "zorv_app::open_in";
constexpr std::string_view kDefaultEditor = "the default editor";

// The set is Unicode's White_Space property. U+FFFD, which next_char() gives for a malformed byte,
// is not in it, so broken bytes count as text and are kept.
bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One character (a UTF-8 sequence, or one byte of a malformed one) and its length.
std::pair<char32_t, size_t> next_char(std::string_view s, size_t at) {
  // The caller must pass at < s.size(); nothing here checks it.
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // A stray continuation byte or a sequence cut off by the end of the text has length 1, so
  // callers advance in every case and can copy the bytes unchanged.
  if (len == 0 || at + len > s.size()) return {0xFFFD, 1};
  // The shift leaves the payload bits of the lead byte: for E3 80 80 the mask is 0x7F >> 3 = 0x0F,
  // which gives 3, then 0xC0, then 0x3000.
  char32_t c = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    auto n = static_cast<unsigned char>(s[at + i]);
    if ((n & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (n & 0x3F);
  }
  return {c, len};
}

// The result is a view into the caller's text and lives no longer than it.
std::string_view trim(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    auto [c, len] = next_char(text, start);
    if (!white(c)) break;
    start += len;
  }
  size_t end = text.size();
  while (end > start) {
    // Going backwards, the lead byte must be found first by stepping over continuation bytes. The
    // character must also end exactly at `end`: in a space followed by a stray 0x80, the space is
    // found but ends one byte early, so trimming stops.
    size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    auto [c, len] = next_char(text, at);
    if (!white(c) || at + len != end) break;
    end = at;
  }
  return text.substr(start, end - start);
}

// Folds A to Z only, whatever the locale; bytes of non-ASCII characters must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Falls back to the bare name, so planning on macOS does not fail when the lookup finds nothing.
std::filesystem::path open_program(const OpenInEnv& env) {
  if (auto found = env.find_on_path("open")) return *found;
  return "open";
}

// The first value of `key` in the [Desktop Entry] group.
std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
  bool in_group = false;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other header ends the group, so an Exec that belongs to a later action group is not
      // taken for the entry's own.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // The whole key is compared, so a localized key such as Name[de] does not match Name.
    if (name != key) continue;
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The string escapes of the format: \s \n \t \r \\ .
    std::string out;
    // This is the first of two unescaping passes for Exec; desktop_entry_argv() undoes the quoting
    // afterwards. Inside double quotes, a\\$b in the file becomes a\$b here and a$b there. An
    // unknown escape gives its second character, and a lone backslash at the end is kept.
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        char e = value[++i];
        out += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        out += value[i];
      }
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::string OpenInError::message() const {
  switch (kind) {
    case Kind::NotInWorkTree:
      return fmt::format("{} is not in the work tree", value);
    case Kind::NoEditor:
      return "No editor was found: name one in Settings, under General";
    case Kind::NoTerminal:
      return "No terminal was found: name one in Settings, under General";
    case Kind::NotInstalled:
      return fmt::format("{} is not installed", value);
    case Kind::CommandNotFound:
      return fmt::format("The command {} was not found: see Open in, in Settings", value);
    case Kind::UnclosedQuote:
      return fmt::format("The Open-in command has a quote that is not closed: {}", value);
    // plan() does not return this kind. The error text of spawn_detached() fits `reason`, with the
    // launch's label as `value`.
    case Kind::NotStarted:
      return fmt::format("{} could not be started: {}", value, reason);
  }
  return {};
}

std::string fill_path(std::string_view template_arg, std::string_view path_text) {
  std::string out;
  constexpr std::string_view kPlaceholder = "{path}";
  size_t at = 0;
  while (true) {
    size_t hit = template_arg.find(kPlaceholder, at);
    if (hit == std::string_view::npos) break;
    out.append(template_arg.substr(at, hit - at));
    out.append(path_text);
    // The search goes on in the template, behind the placeholder, and not in the inserted text: a
    // folder really named "{path}" is not expanded a second time.
    at = hit + kPlaceholder.size();
  }
  out.append(template_arg.substr(at));
  return out;
}

std::optional<std::vector<std::string>> split_command(std::string_view text) {
  std::vector<std::string> words;
  // Unset means between words; set but empty means a word has begun. That is why '' gives one
  // empty word while blanks give none.
  std::optional<std::string> word;
  char quote = 0;
  for (size_t at = 0; at < text.size();) {
    auto [c, len] = next_char(text, at);
    std::string_view bytes = text.substr(at, len);
    at += len;
    if (quote == 0 && white(c)) {
      if (word) words.push_back(std::move(*word));
      word.reset();
      continue;
    }
    if (!word) word.emplace();
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = static_cast<char>(c);
      continue;
    }
    // Closing a quote does not end the word, so "a b"c becomes the single word a bc.
    if (quote != 0 && c == static_cast<char32_t>(quote)) {
      quote = 0;
      continue;
    }
    // The escape takes a whole UTF-8 character, not one byte, and works inside double quotes too.
    // Between single quotes the backslash is plain text.
    if (c == '\\' && quote != '\'') {
      if (at >= text.size()) return std::nullopt;
      auto [n, nlen] = next_char(text, at);
      (void)n;
      word->append(text.substr(at, nlen));
      at += nlen;
      continue;
    }
    word->append(bytes);
  }
  if (quote != 0) return std::nullopt;
  if (word) words.push_back(std::move(*word));
  return words;
}

std::optional<Launch> launch_of(const KnownApp& app, std::string_view path_text, const std::filesystem::path& folder,
                                const OpenInEnv& env) {
  // An installed bundle wins over a command on the PATH; a row whose bundle is missing can still
  // start through its command.
  if (env.is_macos() && app.mac_app && env.mac_app_installed(*app.mac_app)) {
    Launch launch{open_program(env), {}, folder, std::string(app.label)};
    if (app.mac_args) {
      // With -n a new instance starts, and what follows --args goes to the app itself: kitty for
      // /r gives -na kitty --args --directory /r.
      launch.args = {"-na", std::string(*app.mac_app), "--args"};
      for (auto arg : app.args) launch.args.push_back(fill_path(arg, path_text));
    } else {
      // Here the path goes to "open" as the document, and the row's own args are not used.
      launch.args = {"-a", std::string(*app.mac_app), std::string(path_text)};
    }
    return launch;
  }
  if (!app.command) return std::nullopt;
  auto program = env.find_on_path(*app.command);
  if (!program) return std::nullopt;
  Launch launch{*program, {}, folder, std::string(app.label)};
  for (auto arg : app.args) launch.args.push_back(fill_path(arg, path_text));
  return launch;
}

std::optional<std::vector<std::string>> desktop_entry_argv(std::string_view entry_text, std::string_view file) {
  auto type = entry_value(entry_text, "Type");
  // A missing Type is accepted; only a different one rules the entry out.
  if (type && *type != "Application") return std::nullopt;
  if (auto terminal = entry_value(entry_text, "Terminal"); terminal && *terminal == "true") return std::nullopt;
  auto exec = entry_value(entry_text, "Exec");
  if (!exec) return std::nullopt;
  // Words: white space separates; inside double quotes a backslash escapes " ` $ and \.
  std::vector<std::string> argv;
  std::optional<std::string> word;
  bool quoted = false;
  bool took_file = false;
  const std::string& e = *exec;
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (word) argv.push_back(std::move(*word));
      word.reset();
      continue;
    }
    if (!word) word.emplace();
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Outside double quotes a backslash is an ordinary character here, unlike in split_command().
    if (quoted && c == '\\') {
      if (i + 1 >= e.size()) return std::nullopt;
      word->push_back(e[++i]);
      continue;
    }
    if (c == '%') {
      if (i + 1 >= e.size()) return std::nullopt;
      char code = e[++i];
      if (code == '%') {
        word->push_back('%');
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        // The file goes in at the first file code only, so "ed %f %u" passes it once. It is
        // appended to the current word without being scanned again, so spaces or percent signs in
        // the path change nothing.
        if (!took_file) word->append(file);
        took_file = true;
      }
      // Other field codes (%i, %c, %k and the deprecated ones) expand to nothing.
      continue;
    }
    word->push_back(c);
  }
  if (quoted) return std::nullopt;
  if (word) argv.push_back(std::move(*word));
  // Codes that expanded to nothing leave no empty words behind.
  std::erase_if(argv, [](const std::string& w) { return w.empty(); });
  if (argv.empty()) return std::nullopt;
  // An Exec without a file code, such as "mousepad %i", still gets the file, as its last argument.
  if (!took_file) argv.emplace_back(file);
  return argv;
}

std::expected<OpenInPlan, OpenInError> plan(OpenInKind kind, const std::optional<std::string>& command,
                                            const std::filesystem::path& path, const std::filesystem::path& folder,
                                            const OpenInEnv& env) {
  using K = OpenInError::Kind;
  // Tested before the kind, so a reveal of a path that is gone fails as well.
  if (!env.exists(path)) return std::unexpected(OpenInError{K::NotInWorkTree, path.string(), {}});
  if (kind == OpenInKind::FileManager) return Reveal{path};
  const std::string path_text = path.string();
  const bool terminal = kind == OpenInKind::Terminal;
  // A blank command counts as none. The view points into `command`, which outlives its use here.
  std::string_view typed = command ? trim(*command) : std::string_view{};
  if (!typed.empty()) {
    for (const auto& app : known_apps()) {
      // Rows of the other kind are passed over: "kitty" typed as an editor is handled as a plain
      // command below and gets the path appended, not the terminal's --directory.
      if (app.terminal != terminal) continue;
      if (!ascii_iequal(app.id, typed) && !ascii_iequal(app.label, typed)) continue;
      if (auto launch = launch_of(app, path_text, folder, env)) return *launch;
      // The first matching row decides. A known app that is not installed is reported by its
      // label, and the name is not tried again as a command.
      return std::unexpected(OpenInError{K::NotInstalled, std::string(app.label), {}});
    }
    if (env.is_macos()) {
      if (size_t app_at = typed.find(".app"); app_at != std::string_view::npos) {
        // The text up to and including ".app" is the bundle, so its name may hold spaces without
        // quotes, and words after it are dropped. A bundle that is not installed falls through to
        // the word split.
        std::string bundle(typed.substr(0, app_at + 4));
        if (env.mac_app_installed(bundle)) {
          return Launch{open_program(env), {"-a", bundle, path_text}, folder, bundle};
        }
      }
    }
    auto words = split_command(typed);
    // A trailing backslash is reported as this kind too, since split_command() gives nothing for
    // both.
    if (!words) return std::unexpected(OpenInError{K::UnclosedQuote, std::string(typed), {}});
    if (words->empty()) return std::unexpected(OpenInError{K::CommandNotFound, std::string(typed), {}});
    const std::string& first = words->front();
    auto program = env.find_on_path(first);
    if (!program) return std::unexpected(OpenInError{K::CommandNotFound, first, {}});
    Launch launch{*program, {}, folder, {}};
    bool placed = false;
    for (size_t i = 1; i < words->size(); ++i) {
      // Looked for before the replacement, because afterwards the placeholder is gone. The words
      // were split first, so a path with spaces stays within one argument.
      placed = placed || (*words)[i].find("{path}") != std::string::npos;
      launch.args.push_back(fill_path((*words)[i], path_text));
    }
    // "subl -n" becomes -n and the path. A terminal gets nothing added: it starts in `folder`
    // instead.
    if (!placed && kind == OpenInKind::Editor) launch.args.push_back(path_text);
    std::string name = std::filesystem::path(first).filename().string();
    // "/opt/ed" is labelled "ed"; a word that ends in "/" has no file name and is shown whole.
    launch.label = name.empty() ? first : name;
    return launch;
  }
  for (const auto& app : known_apps()) {
    if (app.terminal != terminal) continue;
    if (auto launch = launch_of(app, path_text, folder, env)) return *launch;
  }
  if (terminal) return std::unexpected(OpenInError{K::NoTerminal, {}, {}});
  // The fallbacks below open files as text, so a folder stops here.
  if (env.is_dir(path)) return std::unexpected(OpenInError{K::NoEditor, {}, {}});
  if (env.is_macos()) return Launch{open_program(env), {"-t", path_text}, folder, std::string(kDefaultEditor)};
  // A file of the repository is never handed to a generic opener, whose handler may run it
  // (a script, a launcher): the plain-text application opens it, by its argv alone.
  auto entry = env.text_editor_entry();
  if (!entry) return std::unexpected(OpenInError{K::NoEditor, {}, {}});
  auto argv = desktop_entry_argv(*entry, path_text);
  if (!argv) return std::unexpected(OpenInError{K::NoEditor, {}, {}});
  // The entry's program goes through the same lookup as a typed one, and an entry whose program is
  // missing counts as no editor.
  auto program = env.find_on_path(argv->front());
  if (!program) return std::unexpected(OpenInError{K::NoEditor, {}, {}});
  return Launch{*program, std::vector<std::string>(argv->begin() + 1, argv->end()), folder,
                std::string(kDefaultEditor)};
}

std::expected<void, std::string> spawn_detached(const OpenInPlan& plan) {
  const auto* launch = std::get_if<Launch>(&plan);
  // A reveal counts as success; showing the path is left to the caller.
  if (launch == nullptr) return {};
  zorv_git::cli::ChildCommand command;
  command.program = launch->program.string();
  command.args = launch->args;
  command.folder = launch->folder;
  auto started = zorv_git::cli::start_child(command);
  if (!started) return std::unexpected(started.error().message());
  // Shared, because the thread's function keeps the child after this call has returned, while the
  // branch for a thread that could not start needs it here.
  auto child = std::make_shared<zorv_git::cli::Child>(std::move(*started));
  bool spawned = zorv_base::spawn_detached("zorv-open-in", [child] {
    // Waiting reaps the child, which would otherwise stay a zombie for as long as this process
    // runs.
    auto waited = zorv_git::cli::wait_child(*child);
    if (!waited.ok) {
      ZORV_DEBUG(kLaunchTarget, "the opened app could not be waited for",
                 zorv_base::log::display("error", std::string("waitpid failed")));
    }
  });
  if (!spawned) {
    zorv_git::cli::wait_child(*child);
    return std::unexpected(std::string("no thread could wait for it"));
  }
  return {};
}

}  // namespace zorv_app::open_in
