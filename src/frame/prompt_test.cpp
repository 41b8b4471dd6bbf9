// Prompts drawn in the window: answered by the pointer or the keyboard, holding both while
// they show, queued one after another, and closed without an answer with their window.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

FRAME_ACTION(prompt_test, Confirm);

// A window whose content is one clickable element with a focused editor inside it; Enter in
// the editor confirms. Everything that reaches the content is logged.
struct Fixture {
  TestApp t;
  std::vector<std::string> log;
  FocusHandle editor = t.app().focus_handle();
  TestWindow w = t.open_view({400, 300}, [this](Window&, App&) {
    return div()
        .id("content")
        .size_full()
        .on_click([this](const ClickEvent&, Window&, App&) { log.push_back("content click"); })
        .child(div()
                   .id("editor")
                   .key_context("Editor")
                   .track_focus(editor)
                   .size(px(50))
                   .on_action<Confirm>([this](const Confirm&, Window&, App&) { log.push_back("confirm"); })
                   .on_key_down(
                       [this](const KeyDownEvent& e, Window&, App&) { log.push_back("key " + e.keystroke.key); }));
  });

  Fixture() {
    auto b = KeyBinding::create("enter", Confirm{}, "Editor");
    t.app().bind_keys({std::move(*b)});
    w.window().focus(editor);
    w.draw();
  }

  // Opens a prompt and keeps what its slot gives: unset while unanswered, then the answer
  // (nothing for a prompt that ended without one).
  std::shared_ptr<std::optional<std::optional<size_t>>> open(std::vector<SharedString> answers,
                                                             SharedString message = "Delete the branch?") {
    auto out = std::make_shared<std::optional<std::optional<size_t>>>();
    OneshotReceiver<size_t> rx = w.window().prompt(PromptLevel::Warning, std::move(message),
                                                   SharedString("It has no upstream."), std::move(answers));
    t.app().spawn([rx = std::move(rx), out](AsyncApp) mutable -> Task<void> { *out = co_await rx; }).detach();
    w.draw();
    return out;
  }

  Point<float> center_of(const ElementId& id) { return w.bounds_of(id).value().center(); }
};

TEST(Prompt, ShowsAboveTheContentAndIsAnsweredByAClick) {
  Fixture f;
  auto answer = f.open({"Delete", "Cancel"});
  ASSERT_TRUE(f.w.bounds_of("prompt-card").has_value());
  Bounds card = *f.w.bounds_of("prompt-card");
  EXPECT_NEAR(card.center().x, 200, 1);
  EXPECT_NEAR(card.center().y, 150, 1);

  // The dimmed window takes the pointer: the content beneath is not clicked.
  f.w.click({5, 5});
  EXPECT_TRUE(f.log.empty());
  EXPECT_FALSE(answer->has_value());

  f.w.click(f.center_of(ElementId("prompt-answer", 1)));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, 1u);
  EXPECT_FALSE(f.w.bounds_of("prompt-card").has_value());
  EXPECT_TRUE(f.log.empty());
  // The editor has the keyboard again.
  f.w.keystrokes("enter");
  EXPECT_EQ(f.log, (std::vector<std::string>{"confirm"}));
}

TEST(Prompt, KeysChooseTheHighlightedFirstOrLastAnswerAndStayInThePrompt) {
  struct Case {
    const char* keys;
    size_t answer;
  };
  for (Case c : {Case{"enter", 0}, Case{"tab enter", 1}, Case{"tab tab tab enter", 0}, Case{"shift-tab enter", 2},
                 Case{"right right enter", 2}, Case{"escape", 2}}) {
    SCOPED_TRACE(c.keys);
    Fixture f;
    auto answer = f.open({"Save", "Discard", "Cancel"});
    f.w.keystrokes(c.keys);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, c.answer);
    EXPECT_TRUE(f.log.empty()) << f.log.front();
  }
}

TEST(Prompt, WaitsForTheOneOnShowAndEndsWithoutAnAnswerWithItsWindow) {
  Fixture f;
  auto first = f.open({"OK"}, "first");
  auto second = f.open({"Yes", "No"}, "second");
  EXPECT_EQ(f.w.window().all_element_bounds(ElementId("prompt-answer", 0)).size(), 1u);
  EXPECT_FALSE(f.w.bounds_of(ElementId("prompt-answer", 1)).has_value());

  f.w.keystrokes("enter");
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(**first, 0u);
  EXPECT_FALSE(second->has_value());
  EXPECT_TRUE(f.w.bounds_of(ElementId("prompt-answer", 1)).has_value());

  auto third = f.open({"OK"}, "third");
  f.t.app().close_window(f.w.handle().id());
  f.t.run_until_parked();
  ASSERT_TRUE(second->has_value());
  EXPECT_FALSE(second->value().has_value());
  ASSERT_TRUE(third->has_value());
  EXPECT_FALSE(third->value().has_value());
}

TEST(Prompt, WithoutAnswersEndsAtOnceAndShowsNothing) {
  Fixture f;
  auto answer = f.open({});
  f.t.run_until_parked();
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE(answer->value().has_value());
  EXPECT_FALSE(f.w.bounds_of("prompt-card").has_value());
}

}  // namespace
}  // namespace frame
