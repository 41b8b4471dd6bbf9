/*
 * Tests the reading of the variable and the placing of the window separately. The variable belongs
 * to the whole process, so a guard object sets it for one scope and clears it on leaving, which
 * keeps one case from reaching the next. Placement runs against two displays of different size and
 * origin, and then against none.
 */
#include "zorv_ui/placement.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/headless/headless.h"

namespace zorv_ui {
namespace {

// Sets ZORV_DISPLAY (or unsets it) for the test's lifetime.
struct DisplayVariable {
  explicit DisplayVariable(const char* value) {
    if (value) {
      setenv("ZORV_DISPLAY", value, 1);
    } else {
      // Cleared explicitly, so that a value inherited from the environment of the test run has no
      // effect.
      unsetenv("ZORV_DISPLAY");
    }
  }
  // Ends with the variable unset; a value from before the guard is not restored.
  ~DisplayVariable() { unsetenv("ZORV_DISPLAY"); }
};

TEST(Placement, UnsetChoosesNoDisplay) {
  DisplayVariable unset(nullptr);
  frame::headless::TestApp t;
  auto choice = display_from_env(t.app());
  ASSERT_TRUE(choice.has_value());
  EXPECT_FALSE(choice->display.has_value());
  EXPECT_TRUE(choice->unforced);
}

TEST(Placement, EveryValueIsRefusedWithItsOwnMessage) {
  struct Case {
    const char* value;
    std::string message, debug;
  };
  // The match is exact, so a capital letter, a leading space or a trailing line feed makes the
  // value unknown. The message prints the value raw while the debug text escapes it, so the line
  // feed appears as itself in one and as an escape in the other. The invalid byte FF becomes the
  // replacement character, EF BF BD, in both.
  for (const Case& c : {
           Case{"builtin", "ZORV_DISPLAY=builtin, but this machine has no built-in display to open on",
                "NoBuiltinDisplay"},
           Case{"", "ZORV_DISPLAY is \"\"; the only supported value is \"builtin\"", "UnknownValue { value: \"\" }"},
           Case{"Builtin", "ZORV_DISPLAY is \"Builtin\"; the only supported value is \"builtin\"",
                "UnknownValue { value: \"Builtin\" }"},
           Case{"builtin\n", "ZORV_DISPLAY is \"builtin\n\"; the only supported value is \"builtin\"",
                "UnknownValue { value: \"builtin\\n\" }"},
           Case{" builtin", "ZORV_DISPLAY is \" builtin\"; the only supported value is \"builtin\"",
                "UnknownValue { value: \" builtin\" }"},
           Case{"a\xFF"
                "b",
                "ZORV_DISPLAY is \"a\xEF\xBF\xBD"
                "b\"; the only supported value is \"builtin\"",
                "UnknownValue { value: \"a\xEF\xBF\xBD"
                "b\" }"},
       }) {
    DisplayVariable set(c.value);
    frame::headless::TestApp t;
    auto choice = display_from_env(t.app());
    ASSERT_FALSE(choice.has_value()) << c.value;
    EXPECT_EQ(choice.error().message(), c.message);
    EXPECT_EQ(choice.error().debug(), c.debug);
  }
}

TEST(Placement, BoundsAreCentredOnTheChosenDisplayAndClampedToIt) {
  frame::headless::TestApp t;
  t.platform().set_displays({frame::Display{1, {{0, 0}, {1280, 800}}}, frame::Display{2, {{1920, 0}, {2560, 1440}}}});
  struct Case {
    std::optional<frame::DisplayId> display;
    frame::Bounds bounds;
  };
  // Display 2 begins at x = 1920, so the origin is 1920 + 1280 - 720 = 2480 and 720 - 450 = 270.
  // Id 7 matches no display and gives the primary one's bounds, as no id does.
  for (const Case& c : {Case{std::nullopt, {{0, 0}, {1280, 800}}}, Case{1, {{0, 0}, {1280, 800}}},
                        Case{2, {{2480, 270}, {1440, 900}}}, Case{7, {{0, 0}, {1280, 800}}}}) {
    EXPECT_EQ(centered_bounds(DisplayChoice{c.display, true}, 1440, 900, t.app()), c.bounds)
        << (c.display ? *c.display : 0);
  }
  // Smaller than the display, so nothing is clamped: 640 - 400 = 240 and 400 - 300 = 100.
  EXPECT_EQ(centered_bounds(DisplayChoice{}, 800, 600, t.app()), (frame::Bounds{{240, 100}, {800, 600}}));
  t.platform().set_displays({});
  EXPECT_EQ(centered_bounds(DisplayChoice{2, true}, 1440, 900, t.app()), (frame::Bounds{{0, 0}, {1440, 900}}))
      << "no display at all: the origin and the size as asked";
}

}  // namespace
}  // namespace zorv_ui
