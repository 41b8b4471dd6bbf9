// Back and forward between a commit's diff, its blame and the graph in the running program:
// each step shows again what was on screen at that place.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_repo.h"

namespace {

using namespace zorv_testing::e2e;

enum class Shown { Graph, Diff, Blame };

const char* name(Shown s) { return s == Shown::Graph ? "the graph" : s == Shown::Diff ? "the diff" : "the blame"; }

bool shows(const Tree& t, Shown s) {
  switch (s) {
    case Shown::Graph:
      return t.find("centre-pane/graph") && !t.find("centre-pane/diff") && !t.find("explore");
    case Shown::Diff:
      return t.find("centre-pane/diff") && t.text("main.c", t.find("centre-pane")) && !t.find("explore");
    case Shown::Blame:
      return t.find("explore/blamed-lines") != nullptr;
  }
  return false;
}

void wait_shows(Zorv& app, Shown s) {
  app.wait_for([&](const Tree& t) { return shows(t, s); }, name(s));
}

// The newest commit selected and its file's diff open.
void open_diff(Zorv& app) {
  Tree t = app.wait_for([](const Tree& x) { return x.find_with_text("commits/commit:*", "Add the program"); }, "the graph");
  app.click(*t.find_with_text("commits/commit:*", "Add the program"));
  app.key("space");
  wait_shows(app, Shown::Diff);
}

TEST(NavHistory, BackAndForwardShowTheDiffTheBlameAndTheGraphAgain) {
  struct Step {
    std::string keys;  // keys, or "blame" for the diff's Blame tab
    Shown then;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"back from the diff, then forward",
       {{"ctrl+bracketleft", Shown::Graph}, {"ctrl+bracketright", Shown::Diff}}},
      {"the diff closed, then back", {{"Escape", Shown::Graph}, {"ctrl+bracketleft", Shown::Diff}}},
      {"the blame of the diff closed, then back twice",
       {{"blame", Shown::Blame},
        {"Escape", Shown::Graph},
        {"ctrl+bracketleft", Shown::Blame},
        {"ctrl+bracketleft", Shown::Diff}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallRepo f;
    Desktop desk;
    Zorv app = desk.start({f.repo.path().string()});
    open_diff(app);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.keys);
      if (step.keys == "blame") {
        app.click(app.wait_for_element("centre-pane/diff/file-view/segment:2"));
      } else {
        app.key(step.keys);
      }
      wait_shows(app, step.then);
      // A user acts on what the frame shows; the next key waits for the keyboard to be back.
      app.wait_for([](const Tree& t) { return t.has_focus("centre-pane"); }, "the keyboard in the centre");
    }
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

}  // namespace
