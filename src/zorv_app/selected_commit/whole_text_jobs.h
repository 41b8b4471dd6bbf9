#pragma once

// Background colouring of whole texts: a blamed file, and the two sides of a conflicted file.
// Each is one job on the repository workers that leaves its result in a one-shot slot, which
// a task of the asking view awaits; the slot closes empty when there is no result. Unlike the
// diff sides these jobs are never cancelled and cover every line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/executor.h"
#include "zorv_git/workers.h"
#include "zorv_syntax/highlight.h"

namespace zorv_app::selected_commit {

using zorv_syntax::Highlights;
using zorv_syntax::Language;

using HighlightPair = std::pair<Highlights, Highlights>;

// Highlights one whole text; none when the highlighter gives none.
using WholeTextHighlighter = std::function<std::optional<Highlights>(std::string_view text)>;
WholeTextHighlighter whole_text_highlighter(Language language);

// The conflict job's body: both sides, or none when either side gives none.
std::optional<HighlightPair> highlight_both(const WholeTextHighlighter& highlight, std::string_view first,
                                            std::string_view second);

// Sends the blame job; the slot closes empty when the job cannot run or gives nothing.
frame::OneshotReceiver<Highlights> send_blame_highlight(const zorv_git::RepoWorkers& workers,
                                                        std::shared_ptr<const std::string> text, Language language);
frame::OneshotReceiver<HighlightPair> send_conflict_highlight(const zorv_git::RepoWorkers& workers,
                                                              std::string first_text, std::string second_text,
                                                              Language language);

}  // namespace zorv_app::selected_commit
