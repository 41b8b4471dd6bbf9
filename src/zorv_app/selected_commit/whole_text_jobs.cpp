/*
 * Runs syntax colouring of complete texts on the repository workers. The send functions make a
 * one-shot pair, move the sender into a job and hand the receiver back at once. Inside the job the
 * highlighter runs, and a value goes through the slot only if there is one; the conflict job
 * colours both sides through highlight_both first.
 */
#include "zorv_app/selected_commit/whole_text_jobs.h"

namespace zorv_app::selected_commit {

WholeTextHighlighter whole_text_highlighter(Language language) {
  return [language](std::string_view text) {
    // Nobody else holds the flag, so it is never set.
    const zorv_syntax::CancelFlag never;
    const zorv_syntax::LineRange whole[] = {zorv_syntax::kWholeText};
    return zorv_syntax::highlight(language, text, whole, never);
  };
}

std::optional<HighlightPair> highlight_both(const WholeTextHighlighter& highlight, std::string_view first,
                                            std::string_view second) {
  auto one = highlight(first);
  // A failed first side ends the work here, so the second is not highlighted in vain.
  if (!one) return std::nullopt;
  auto two = highlight(second);
  if (!two) return std::nullopt;
  return HighlightPair{std::move(*one), std::move(*two)};
}

frame::OneshotReceiver<Highlights> send_blame_highlight(const zorv_git::RepoWorkers& workers,
                                                        std::shared_ptr<const std::string> text, Language language) {
  auto [sender, receiver] = frame::oneshot<Highlights>();
  (void)workers.send([text = std::move(text), language, slot = std::move(sender)]() mutable {
    // The job shares ownership of the text, which keeps the view given to the highlighter valid
    // while it runs.
    if (auto lit = whole_text_highlighter(language)(*text)) slot.send(std::move(*lit));
  });
  // The move is needed: a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

frame::OneshotReceiver<HighlightPair> send_conflict_highlight(const zorv_git::RepoWorkers& workers,
                                                              std::string first_text, std::string second_text,
                                                              Language language) {
  auto [sender, receiver] = frame::oneshot<HighlightPair>();
  (void)workers.send(
      [first = std::move(first_text), second = std::move(second_text), language, slot = std::move(sender)]() mutable {
        if (auto pair = highlight_both(whole_text_highlighter(language), first, second)) slot.send(std::move(*pair));
      });
  return std::move(receiver);
}

}  // namespace zorv_app::selected_commit
