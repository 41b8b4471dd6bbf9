/*
 * Decides which key bindings answer a run of keystrokes, given the contexts from the window's root
 * to the focus. Predicate text goes through a recursive-descent parser into a flat vector of nodes
 * linked by index, and evaluation walks those nodes against the end of the context stack. A
 * binding tries ever shorter prefixes of that stack to learn how near the focus its predicate
 * holds, and the keymap orders its matches by that depth. Text that does not parse comes back as
 * an error value, and no partial result is returned.
 */
#include "frame/keymap.h"

#include <algorithm>

namespace frame {

// ---- KeyContext

void KeyContext::add(SharedString identifier) {
  // A repeated identifier changes nothing. When all entries are taken, a new one is dropped
  // without a report; parse checks for room itself so that it can return an error.
  if (contains(identifier)) return;
  if (count_ == kMaxEntries) return;
  entries_[count_++] = Entry{std::move(identifier), {}, false};
}

// Replacing the value of a known key works even when the context is full; only a new key needs a
// free entry. A plain identifier of the same name is a separate entry and is left alone.
void KeyContext::set(SharedString key, SharedString value) {
  for (uint8_t i = 0; i < count_; ++i) {
    if (entries_[i].has_value && entries_[i].key == key) {
      entries_[i].value = std::move(value);
      return;
    }
  }
  if (count_ == kMaxEntries) return;
  entries_[count_++] = Entry{std::move(key), std::move(value), true};
}

bool KeyContext::contains(std::string_view identifier) const {
  for (uint8_t i = 0; i < count_; ++i)
    if (!entries_[i].has_value && entries_[i].key == identifier) return true;
  return false;
}

std::optional<std::string_view> KeyContext::value(std::string_view key) const {
  for (uint8_t i = 0; i < count_; ++i)
    if (entries_[i].has_value && entries_[i].key == key) return entries_[i].value.view();
  return std::nullopt;
}

namespace {

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A name may contain '-' but not begin with it, so "a-b" passes and "-a" does not. A leading digit
// is allowed.
bool is_identifier(std::string_view s) {
  if (s.empty() || s[0] == '-') return false;
  return std::all_of(s.begin(), s.end(), is_ident_char);
}

}  // namespace

std::expected<KeyContext, KeyContextError> KeyContext::parse(std::string_view text) {
  KeyContext out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Only trailing spaces, or a text of nothing but spaces, lead here. An empty text therefore
    // gives an empty context, not an error.
    if (start == i) break;
    std::string_view word = text.substr(start, i - start);
    // The first '=' splits the word. In "a=b=c" the value is "b=c", which is refused because '='
    // cannot be part of a name.
    size_t eq = word.find('=');
    // Tested before the word is looked at, so once four entries are stored any further word is an
    // error, even one that repeats an entry.
    if (out.count_ == kMaxEntries) return std::unexpected(KeyContextError{std::string(text), "it has too many entries"});
    if (eq == std::string_view::npos) {
      if (!is_identifier(word)) return std::unexpected(KeyContextError{std::string(text), "a word is not a name"});
      out.add(SharedString(word));
    } else {
      std::string_view key = word.substr(0, eq);
      std::string_view value = word.substr(eq + 1);
      if (!is_identifier(key) || !is_identifier(value)) {
        return std::unexpected(KeyContextError{std::string(text), "a key=value pair is not made of names"});
      }
      out.set(SharedString(key), SharedString(value));
    }
  }
  return out;
}

// ---- Predicates

class PredicateParser {
 public:
  PredicateParser(std::string_view text, KeyContextPredicate& out) : text_(text), out_(out) {}

  // The whole text must be used up, so "a b" fails at "b". The root is set last, once everything
  // has parsed.
  std::expected<void, std::string> parse() {
    auto root = parse_or();
    if (!root) return std::unexpected(root.error());
    skip();
    if (pos_ != text_.size()) return std::unexpected(std::string("unexpected text after the predicate"));
    out_.root_ = *root;
    return {};
  }

 private:
  using Kind = KeyContextPredicate::Node::Kind;
  using Result = std::expected<int, std::string>;

  void skip() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  // Leading spaces are consumed even when the token does not follow; that is harmless because each
  // reader skips them anyway.
  bool eat(std::string_view token) {
    skip();
    if (text_.substr(pos_, token.size()) == token) {
      pos_ += token.size();
      return true;
    }
    return false;
  }
  // Nodes refer to each other by index because push_back may move them. Operands are added before
  // their operator, so links point to lower indices.
  int add(KeyContextPredicate::Node node) {
    out_.nodes_.push_back(std::move(node));
    return static_cast<int>(out_.nodes_.size() - 1);
  }

  // Each level calls the next tighter one: "||", then "&&", then ">", then the unary forms. "a ||
  // b && c" becomes Or(a, And(b, c)), and chains of one operator group to the left.
  Result parse_or() {
    auto left = parse_and();
    if (!left) return left;
    while (eat("||")) {
      auto right = parse_and();
      if (!right) return right;
      left = add({Kind::Or, {}, {}, *left, *right});
    }
    return left;
  }
  Result parse_and() {
    auto left = parse_child();
    if (!left) return left;
    while (eat("&&")) {
      auto right = parse_child();
      if (!right) return right;
      left = add({Kind::And, {}, {}, *left, *right});
    }
    return left;
  }
  Result parse_child() {
    auto left = parse_unary();
    if (!left) return left;
    while (eat(">")) {
      auto right = parse_unary();
      if (!right) return right;
      left = add({Kind::Child, {}, {}, *left, *right});
    }
    return left;
  }
  // "!" takes the nearest unary operand, comparison included: "!a == b" is Not(Equal(a, b)), while
  // "!a > b" is Child(Not(a), b). Parentheses add no node; they return the index of what they
  // enclose.
  Result parse_unary() {
    if (eat("!")) {
      auto inner = parse_unary();
      if (!inner) return inner;
      return add({Kind::Not, {}, {}, *inner, -1});
    }
    if (eat("(")) {
      auto inner = parse_or();
      if (!inner) return inner;
      if (!eat(")")) return std::unexpected(std::string("a \"(\" is not closed"));
      return inner;
    }
    auto ident = identifier();
    if (!ident) return std::unexpected(std::string("a name is missing"));
    if (eat("==")) {
      auto value = identifier();
      if (!value) return std::unexpected(std::string("a value is missing after \"==\""));
      return add({Kind::Equal, std::move(*ident), std::move(*value)});
    }
    if (eat("!=")) {
      auto value = identifier();
      if (!value) return std::unexpected(std::string("a value is missing after \"!=\""));
      return add({Kind::NotEqual, std::move(*ident), std::move(*value)});
    }
    return add({Kind::Identifier, std::move(*ident), {}});
  }
  std::optional<std::string> identifier() {
    skip();
    size_t start = pos_;
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    // The same rule as is_identifier: an empty run or a leading '-' is no name. The position goes
    // back to the start of the run, so nothing is consumed on failure.
    if (pos_ == start || text_[start] == '-') {
      pos_ = start;
      return std::nullopt;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  KeyContextPredicate& out_;
  size_t pos_ = 0;
};

std::expected<KeyContextPredicate, KeyContextError> KeyContextPredicate::parse(std::string_view text) {
  KeyContextPredicate out;
  PredicateParser parser(text, out);
  if (auto r = parser.parse(); !r) return std::unexpected(KeyContextError{std::string(text), r.error()});
  return out;
}

// A predicate that was never parsed has no root and holds nowhere.
bool KeyContextPredicate::eval(std::span<const KeyContext> stack) const {
  return root_ >= 0 && eval_node(root_, stack);
}

bool KeyContextPredicate::eval_node(int index, std::span<const KeyContext> stack) const {
  // With no context left every node is false, Not included. For the stack [b], "!a > b" fails: b
  // matches, but the left side gets an empty stack.
  if (stack.empty()) return false;
  const Node& n = nodes_[static_cast<size_t>(index)];
  const KeyContext& last = stack.back();
  switch (n.kind) {
    case Node::Kind::Identifier:
      return last.contains(n.a);
    case Node::Kind::Equal:
      return last.value(n.a) == std::optional<std::string_view>(n.b);
    case Node::Kind::NotEqual:
      // A key that is not set gives no value, which differs from any value, so "mode != full" also
      // holds where mode is absent.
      return last.value(n.a) != std::optional<std::string_view>(n.b);
    case Node::Kind::Not:
      return !eval_node(n.left, stack);
    case Node::Kind::And:
      return eval_node(n.left, stack) && eval_node(n.right, stack);
    case Node::Kind::Or:
      return eval_node(n.left, stack) || eval_node(n.right, stack);
    case Node::Kind::Child:
      // The left side is evaluated one context further out, so ">" means the direct parent in the
      // stack. "a > b" holds for [a, b] but not for [a, x, b], where the left side meets x.
      return eval_node(n.right, stack) && eval_node(n.left, stack.first(stack.size() - 1));
  }
  return false;
}

// ---- Bindings

KeyBinding::KeyBinding(std::vector<Keystroke> keystrokes, Action action,
                       std::shared_ptr<const KeyContextPredicate> predicate)
    : keystrokes_(std::move(keystrokes)), action_(action), predicate_(std::move(predicate)) {}

std::expected<KeyBinding, KeyBindingError> KeyBinding::create(std::string_view keystrokes, Action action,
                                                              std::optional<std::string_view> context) {
  auto parsed = Keystroke::parse_sequence(keystrokes);
  if (!parsed) return std::unexpected(KeyBindingError{parsed.error().message()});
  std::shared_ptr<const KeyContextPredicate> predicate;
  if (context) {
    auto p = KeyContextPredicate::parse(*context);
    if (!p) return std::unexpected(KeyBindingError{p.error().message()});
    // Copies of a binding share this one immutable predicate. Without a context the pointer stays
    // null, which match_depth reads as applying everywhere.
    predicate = std::make_shared<const KeyContextPredicate>(std::move(*p));
  }
  return KeyBinding(std::move(*parsed), action, std::move(predicate));
}

std::optional<int> KeyBinding::match_depth(std::span<const KeyContext> stack) const {
  if (!predicate_) return -1;
  // Goes from the focus outwards and stops at the first hit. For [Pane, Editor, Menu], "Editor"
  // fails at depth 3 and returns 2. "!Editor" on [Pane, Editor] returns 1, because it holds at
  // Pane. A hit is at least 1, so it ranks above the -1 of a binding without a predicate.
  for (size_t depth = stack.size(); depth > 0; --depth) {
    if (predicate_->eval(stack.first(depth))) return static_cast<int>(depth);
  }
  return std::nullopt;
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (KeyBinding& b : bindings) bindings_.push_back(std::move(b));
}

Keymap::Match Keymap::match(std::span<const Keystroke> input, std::span<const KeyContext> stack) const {
  Match out;
  struct Candidate {
    int depth;
    size_t index;
    const KeyBinding* binding;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < bindings_.size(); ++i) {
    const KeyBinding& b = bindings_[i];
    auto keys = b.keystrokes();
    // Besides skipping bindings that are too short, this keeps the comparison below from reading
    // past the end of `keys`.
    if (keys.size() < input.size()) continue;
    if (!std::equal(input.begin(), input.end(), keys.begin())) continue;
    auto depth = b.match_depth(stack);
    if (!depth) continue;
    if (keys.size() == input.size()) {
      candidates.push_back({*depth, i, &b});
    } else {
      // Reached only after the context has matched, so a longer binding that does not apply here
      // does not make the input pending.
      out.pending = true;
    }
  }
  // Deeper matches come first, then higher indices, which are later additions. Depths 2, 2 and -1
  // at indices 0, 3 and 5 give the order 3, 0, 5. Indices are unique, so there are no ties for the
  // unstable sort to shuffle.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
  });
  // These pointers lead into bindings_, so adding to the keymap or clearing it can invalidate a
  // Match.
  for (const Candidate& c : candidates) out.exact.push_back(c.binding);
  return out;
}

}  // namespace frame
