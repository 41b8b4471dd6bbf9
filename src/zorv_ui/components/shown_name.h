#pragma once

// Names and texts from a repository (paths, branch and tag names, remote names, a commit's
// summary, message and author) as the views draw them. A path may hold any byte but NUL, a ref
// name any character but ASCII controls, a message anything: a right-to-left override would
// reorder what follows it ("rtl\u202Etxt.exe" drawn as "rtlexe.txt") and a line feed would
// split a row. Such characters are drawn as escapes ("\u202E", "\u000A") and never applied;
// whatever acts on the name or text (copy, stage, check out, amend) keeps the real one.

#include <string>
#include <string_view>

#include "frame/shared_string.h"

namespace zorv_ui::components {

// Whether `c` is drawn as an escape: C0 and C1 controls, delete, the bidirectional marks,
// embeddings, overrides and isolates, and the line and paragraph separators.
bool is_hidden_control(char32_t c);
// Whether `c` is one of the bidirectional marks, embeddings, overrides and isolates: U+202A to
// U+202E, U+2066 to U+2069, U+200E, U+200F and U+061C.
bool is_bidi_control(char32_t c);
// How a hidden control is drawn: "\u" and four hexadecimal digits.
std::string escape_of(char32_t c);

// `name` with each hidden control written as "\u" and four hexadecimal digits.
std::string shown_name(std::string_view name);
// The same text when nothing in it is hidden (no copy).
frame::SharedString shown_label(const frame::SharedString& name);

// For texts that may hold line breaks of their own (a sheet's message): line feeds stay.
frame::SharedString shown_lines(const frame::SharedString& text);

}  // namespace zorv_ui::components
