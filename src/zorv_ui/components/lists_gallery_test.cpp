// The gallery of the kit's inputs, labels, rows, pickers and surfaces, drawn by the GPU
// renderer with the kit's fonts in both themes. Regions of the screenshots are checked against
// the Theme's roles and the components' sizes. ZORV_TEST_SCREENSHOTS=<folder> keeps the PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame/window.h"
#include "zorv_ui/components/avatar.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/input.h"
#include "zorv_ui/components/picker.h"
#include "zorv_ui/components/ref_label.h"
#include "zorv_ui/components/rows.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/test_support.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components {
namespace {

using frame::px;
using ref_label::RefLabel;
using ref_label::RefLabelKind;
using rows::ChangeKind;
using rows::FileEntry;
using rows::FileRow;
using rows::FolderEntry;
using text_field::TextField;
using theme::Theme;

// Wraps an element in a div with an id, so the tests can look up its laid-out bounds. It serves
// elements that are given no id of their own here, such as ref labels, inputs and avatars.
frame::Div labelled(frame::ElementId id, frame::AnyElement child) {
  return frame::div().id(std::move(id)).child(std::move(child));
}

// Fixture that opens one window with all the components and captures what is drawn. Members are
// destroyed in reverse order, so the capture goes before the window and the text system it was
// attached to.
struct Gallery {
  zorv_ui::testing::KitApp kit;
  // This initializer uses kit.t, so kit has to be declared above it.
  std::unique_ptr<frame::fonts::TextSystem> shaper = zorv_ui::testing::use_kit_fonts(kit.t);
  // Fields in the order of creation. The focus test relies on index 0 being the field labelled
  // Name.
  std::vector<frame::Entity<TextField>> fields;
  // Optional because the window can open only after the constructor body has set the theme and
  // made the fields.
  std::optional<frame::headless::TestWindow> window;
  // Stays null when attaching fails. Each test asserts on it before it reads a pixel, since shot()
  // dereferences it unchecked.
  std::unique_ptr<frame::gpu::WindowCapture> capture;

  // Creates a text field entity with its text and placeholder set, records it in fields and
  // returns a handle to the same entity for the view.
  frame::Entity<TextField> field(bool multi_line, std::string_view text, std::string_view placeholder = "") {
    auto f = kit.app().new_entity<TextField>([&](TextField::Cx& cx) {
      TextField t(cx, multi_line);
      t.set_text(text, cx);
      t.set_placeholder(frame::SharedString(placeholder));
      return t;
    });
    fields.push_back(f);
    return f;
  }

  explicit Gallery(bool dark) {
    // The theme must be global before the window opens, as the view reads it while it builds. The
    // tests make their own Theme with the same arguments to get the expected colours.
    kit.app().set_global(Theme(dark, false));
    TextField::bind_keys(kit.app());
    auto name = field(false, "lorvandel");
    auto url = field(false, "not a url");
    // The path is too long for the 280 px column, which puts pressure on the action button beside
    // it; the focus test checks that the button still fits.
    auto path = field(false, "/home/ada/src/a-folder-with-a-very-long-name-that-does-not-fit");
    auto off = field(false, "read only");
    // Three lines with the middle one blank, matching the rows(3) of the input that shows it.
    auto message = field(true, "Fix the graph\n\nLanes no longer cross.");
    // The field handles are captured by value, so the view does not refer to locals that end with
    // the constructor.
    window.emplace(kit.t.open_view({960, 720}, [=](frame::Window&, frame::App& app) {
      const Theme& t = Theme::global(app);
      auto inputs = frame::v_flex()
                        .w(px(280))
                        .gap(px(16))
                        .child(labelled("in-focus", frame::into_element(
                                                        input::TextInput(name).label("Name").hint("Shown in the title"))))
                        .child(input::TextInput(url).label("Remote").error(frame::SharedString("not a remote address")))
                        .child(labelled("in-action", frame::into_element(input::TextInput(path).monospace().action(
                                                         "Browse", [](const frame::ClickEvent&, frame::Window&, frame::App&) {}))))
                        .child(input::TextInput(off).disabled(true))
                        .child(input::TextInput(message).rows(3));

      // Ten labels do not fit on one 300 px line, so the row has to wrap.
      auto labels = frame::h_flex().flex_wrap().gap(px(6)).w(px(300));
      // Only the first two labels get ids, because their tints are sampled later: ref-current for
      // the accent tint and ref-local for the tint of lane 3.
      labels.child(labelled("ref-current", frame::into_element(RefLabel{.label = "main", .kind = RefLabelKind::Current})))
          .child(labelled("ref-local", frame::into_element(RefLabel{.label = "topic", .kind = RefLabelKind::Local, .lane = 3})))
          .child(RefLabel{.label = "origin/main", .kind = RefLabelKind::Remote, .lane = 1})
          .child(RefLabel{.label = "v1.2", .kind = RefLabelKind::Tag, .lane = 2})
          .child(RefLabel{.label = "stash@{0}", .kind = RefLabelKind::Stash, .lane = 4})
          .child(RefLabel{.label = "HEAD", .kind = RefLabelKind::Detached, .lane = 5})
          .child(RefLabel{.label = "synced", .on_remote = true, .kind = RefLabelKind::Local, .lane = 6})
          .child(RefLabel{.label = "outlined", .outlined = true, .kind = RefLabelKind::Current})
          .child(RefLabel{.label = "2 more", .chevron = true, .lane = 7})
          .child(RefLabel{.max_width = 90.0f, .label = "feature/a-very-long-branch", .kind = RefLabelKind::Local});

      // Stand for a row's action buttons. They are solid 18 px squares in two different colours,
      // so one pixel at the centre tells whether the right one was painted.
      auto stage = frame::into_element(frame::div().id("stage").w(px(18)).h(px(18)).rounded(4).bg(t.success));
      auto keep = frame::into_element(frame::div().id("keep").w(px(18)).h(px(18)).rounded(4).bg(t.accent));
      // The file rows fr-hover and fr-active share depth 2, which gives both the same two indent
      // guides. That lets the test compare a hovered row with one that is not.
      auto list = frame::v_flex()
                      .w(px(300))
                      .child(rows::SectionHeader{.id = "header", .label = "Branches", .open = true}.count(3))
                      .child(rows::SidebarRow{.leading = IconName(IconName::Branch), .id = "sb-plain", .label = "topic",
                                              .count = frame::SharedString("12")})
                      .child(rows::SidebarRow{.leading = IconName(IconName::Branch), .id = "sb-current", .label = "main",
                                              .current = true})
                      .child(rows::SidebarRow{.leading = rows::Disclosure{.open = true}, .id = "sb-active",
                                              .label = "origin", .depth = 1, .flags = {.active = true}})
                      .child(rows::SidebarRow{.id = "sb-off", .label = "gone", .depth = 2, .flags = {.disabled = true}})
                      .child(rows::ListRow("lr-plain").child(frame::div().flex_1().pl(px(16)).child("A list row")))
                      .child(rows::ListRow("lr-selected").selected(true).child(frame::div().flex_1().pl(px(16)).child("Selected")))
                      .child(rows::RepoRow{.badge = 2, .id = "repo", .name = "lorvandel",
                                           .detail = frame::SharedString("~/src/lorvandel"), .accent = t.accent}
                                 .on_click([](const frame::ClickEvent&, frame::Window&, frame::App&) {}))
                      .child(rows::RepoRow{.id = "repo-add", .name = "Add repository\u2026", .add = true})
                      .child(FileRow{.depth = 1, .kind = FolderEntry{.count = 4, .open = true}, .id = "fr-folder",
                                     .name = "src/zorv_ui"})
                      .child(FileRow{.depth = 2, .kind = FileEntry{ChangeKind::Modified}, .additions = 12, .deletions = 3,
                                     .id = "fr-hover", .name = "rows.cpp", .actions = std::move(stage)})
                      .child(FileRow{.depth = 2, .kind = FileEntry{ChangeKind::Added}, .additions = 40, .id = "fr-active",
                                     .name = "rows.h", .actions = std::move(keep), .flags = {.active = true}})
                      .child(FileRow{.kind = FileEntry{ChangeKind::Renamed}, .id = "fr-flat", .name = "theme.rs",
                                     .dir = frame::SharedString("src/zorv_ui/theme"),
                                     .previous_path = frame::SharedString("old/theme.rs")})
                      .child(FileRow{.kind = FileEntry{ChangeKind::Deleted}, .deletions = 7, .id = "fr-off",
                                     .name = "gone.md", .flags = {.disabled = true}});

      // The 4 px padding round the items leaves a strip of bare panel at the bottom, where the
      // test samples the popover's own surface.
      auto popover = picker::Popover("popover", 260)
                         .child(frame::v_flex()
                                    .p(px(4))
                                    .child(picker::PickerItem("pk-high", "lorvandel").icon(IconName::Folder).detail("~/src").highlighted())
                                    .child(picker::PickerItem("pk-keys", "Add repository\u2026").icon(IconName::Plus).key_hint("Ctrl+O"))
                                    .child(picker::PickerItem("pk-checked", "work").dot().checked().trailing_icon(IconName::ChevronRight).emphasised())
                                    .child(picker::PickerItem("pk-off", "Clone repository\u2026").disabled()));
      // The ring value is a lane number: the test expects lane 2's colour at this avatar's edge.
      avatar::Avatar ringed("Grace Hopper");
      ringed.ring = 2;
      avatar::Avatar dot("Ada");
      dot.dot = 4;
      avatar::Avatar empty;
      empty.ring = 1;
      auto side = frame::v_flex()
                      .w(px(280))
                      .gap(px(16))
                      .child(std::move(popover))
                      .child(frame::div().id("empty-state").w(px(280)).h(px(170)).border(1).border_color(t.border).child(
                          surfaces::EmptyState("No changes")
                              .icon(IconName::Inbox)
                              .detail("The working tree matches the last commit.")))
                      .child(frame::h_flex()
                                 .gap(px(12))
                                 .child(labelled("av-plain", avatar::Avatar("Ada Lovelace").to_element()))
                                 .child(labelled("av-ring", std::move(ringed).to_element()))
                                 .child(labelled("av-empty", std::move(empty).to_element()))
                                 .child(labelled("av-dot", std::move(dot).to_element())));

      // The columns need 16 + 280 + 24 + 300 + 24 + 280 + 16 = 940 px of the window's 960, so they
      // keep their widths. The background fills the whole window and is the base that translucent
      // colours are blended over in the expected values.
      return frame::h_flex()
          .size_full()
          .items_start()
          .gap(px(24))
          .p(px(16))
          .bg(t.background)
          .text_color(t.text)
          .text_size(px(13))
          .child(std::move(inputs))
          .child(frame::v_flex().gap(px(16)).child(std::move(labels)).child(std::move(list)))
          .child(std::move(side));
    }));
    // Attached once the window exists and before the draw below, so that draw is the one captured.
    auto attached = frame::gpu::WindowCapture::attach(w().platform_window(), *shaper, kit.app().asset_source());
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(attached.has_value()) << attached.error().message();
    if (attached) capture = std::move(*attached);
    kit.t.advance_clock(std::chrono::milliseconds(300));  // past the popover's entry
    // Draws again after the clock has moved, so the last frame shows the settled state and not the
    // start of an animation.
    w().draw();
  }

  frame::headless::TestWindow& w() { return *window; }
  // Refers to the latest captured frame, so what it returns changes after input that causes a
  // redraw.
  const frame::gpu::Screenshot& shot() { return capture->last_frame(); }
  // A missing id records a failure and gives zero bounds, so the remaining checks of the test
  // still run.
  frame::Bounds bounds(const frame::ElementId& id) {
    auto b = w().bounds_of(id);
    EXPECT_TRUE(b.has_value()) << id.text();
    return b.value_or(frame::Bounds{});
  }
  // Layout coordinates index the screenshot directly, one layout pixel to one image pixel. The
  // cast drops the fraction, so 335.5 reads column 335; coordinates must not be negative.
  frame::gpu::Rgba8 pixel(float x, float y) { return shot().pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); }
  void save(const std::string& name) {
    // Does nothing when the variable is unset. The result of the write is discarded, so a folder
    // that cannot be written does not fail the test.
    if (const char* dir = std::getenv("ZORV_TEST_SCREENSHOTS")) {
      (void)shot().save_png(std::string(dir) + "/" + name + ".png");
    }
  }
};

// A theme colour as painted over an opaque base.
frame::gpu::Rgba8 painted(frame::Hsla top, frame::Hsla base) { return zorv_ui::testing::rgba8(theme::over(top, base)); }

// Allows a difference of 3 for rounding in blending. The channels are cast to int so that the
// message prints numbers and not characters.
void expect_pixel(Gallery& g, float x, float y, frame::gpu::Rgba8 want, const char* what) {
  frame::gpu::Rgba8 got = g.pixel(x, y);
  EXPECT_TRUE(zorv_ui::testing::near(got, want, 3))
      << what << " at " << x << "," << y << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
      << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

TEST(ListsGalleryTest, RowsLabelsAndSurfacesInBothThemes) {
  // Each theme gets a fresh app, window and capture, so hover and focus do not carry over from one
  // pass to the next.
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme t(dark, false);
    Gallery g(dark);
    // A fatal check: without a capture the test ends here, before anything dereferences the null
    // pointer.
    ASSERT_TRUE(g.capture);
    // The pointer rests on a file row with actions: they show, and its innermost guide is strong.
    frame::Bounds hover = g.bounds("fr-hover");
    // 150 px in from the left is the middle of a 300 px row. The bounds were read before the move,
    // so hovering must not shift the row.
    g.w().mouse_move({hover.origin.x + 150, hover.center().y});
    // Lets the work caused by the move finish, so that the screenshot and the samples below see
    // the hovered state.
    g.kit.t.run_until_parked();
    g.save(dark ? "lists-gallery-dark" : "lists-gallery-light");

    struct Size {
      const char* id;
      float height;
    };
    // Heights are compared exactly, in layout pixels. For ref-local and the avatars the measured
    // box is the wrapper from labelled, which takes its height from the child.
    for (Size s : {Size{"header", 28}, Size{"sb-plain", 28}, Size{"lr-plain", 32},
                   Size{"fr-hover", 28}, Size{"pk-high", 32}, Size{"ref-local", 20}, Size{"av-plain", 24},
                   Size{"av-dot", 12}}) {
      EXPECT_EQ(g.bounds(frame::SharedString(std::string_view(s.id))).size.height, s.height) << s.id;
    }

    // Fills: sampled in each row's right padding, away from text and icons.
    auto right_pad = [&](const char* id) {
      // With the list column starting at x = 320 and 300 px wide, this samples x = 617, 3 px in
      // from the right edge, at mid height.
      frame::Bounds b = g.bounds(frame::SharedString(std::string_view(id)));
      return frame::Point<float>{b.origin.x + b.size.width - 3, b.center().y};
    };
    struct Fill {
      const char* id;
      frame::gpu::Rgba8 want;
    };
    const frame::Hsla bg = t.background;
    // Transparent black over a base gives the base itself, so sb-plain and pk-keys are expected to
    // paint no fill. Rows in the list lie on the background, picker items on the popover's
    // elevated surface.
    for (Fill f : {Fill{"sb-plain", painted(frame::transparent_black(), bg)},
                   Fill{"sb-active", painted(t.row_active, bg)},
                   Fill{"lr-selected", painted(t.row_selected, bg)},
                   Fill{"fr-hover", painted(t.hover, bg)},
                   Fill{"fr-active", painted(t.row_active, bg)},
                   Fill{"pk-high", painted(t.row_active, t.elevated)},
                   Fill{"pk-keys", painted(frame::transparent_black(), t.elevated)}}) {
      frame::Point<float> p = right_pad(f.id);
      expect_pixel(g, p.x, p.y, f.want, f.id);
    }
    frame::Bounds pop = g.bounds("popover");
    // 3 px above the bottom edge falls in the padding under the last item, so no item's fill
    // covers the sample.
    expect_pixel(g, pop.center().x, pop.origin.y + pop.size.height - 3, painted(t.elevated, bg), "popover surface");
    // Its shadow falls outside the panel, below it.
    frame::gpu::Rgba8 below = g.pixel(pop.center().x, pop.origin.y + pop.size.height + 6);
    // The point 6 px below lies in the 16 px gap before the empty state, so only a shadow can make
    // it differ from the background.
    EXPECT_FALSE(zorv_ui::testing::near(below, painted(frame::transparent_black(), bg), 1)) << "a shadow below";

    // The hovered row's innermost guide (12 px columns, line 7.5 px in) is drawn strong, its
    // outer one in the guide colour, as on the row that is not hovered.
    auto guide = [&](const frame::Bounds& row, int level) {
      // For a row at x = 320, level 0 gives 335.5 and level 1 gives 347.5, which pixel() cuts to
      // columns 335 and 347.
      return g.pixel(row.origin.x + 8 + 12 * static_cast<float>(level) + 7.5f, row.center().y);
    };
    frame::Bounds plain_tree_row = g.bounds("fr-active");
    // Both samples lie on the same hover fill, so a difference between them comes from the guides.
    EXPECT_FALSE(zorv_ui::testing::near(guide(hover, 1), guide(hover, 0), 2)) << "the inner guide stands out";
    // Compares the outer guide with the bare hover fill. Without this, the check above would also
    // pass if no outer guide were drawn at all.
    EXPECT_FALSE(zorv_ui::testing::near(guide(hover, 0), painted(t.hover, bg), 2)) << "the outer guide is drawn";
    EXPECT_TRUE(zorv_ui::testing::near(guide(plain_tree_row, 0), guide(plain_tree_row, 1), 2)) << "not hovered";
    // Its actions replace the trailing cells; the active row shows its actions always.
    EXPECT_TRUE(g.w().bounds_of("stage").has_value());
    frame::Bounds stage = g.bounds("stage");
    // Having bounds shows only that the action was laid out; the colour at its centre shows that
    // it was painted and not covered.
    expect_pixel(g, stage.center().x, stage.center().y, zorv_ui::testing::rgba8(t.success), "actions");
    frame::Bounds keep = g.bounds("keep");
    // The pointer is on another row, so this square can be visible only because its row is active.
    expect_pixel(g, keep.center().x, keep.center().y, zorv_ui::testing::rgba8(t.accent), "active row's actions");

    // A ref label's tint, an avatar's colour and the ring's lane colour.
    frame::Bounds local = g.bounds("ref-local");
    // The expected colour is built in two steps: lane 3's colour has its alpha scaled by the
    // theme's tint strength, then it is blended over the background. The lane must match the one
    // given to ref-local.
    expect_pixel(g, local.origin.x + local.size.width - 3, local.center().y,
                 painted(t.lane(3).alpha_scaled(t.tint_alpha), bg), "lane tint");
    frame::Bounds current = g.bounds("ref-current");
    expect_pixel(g, current.origin.x + current.size.width - 3, current.center().y, painted(t.accent_tint, bg),
                 "accent tint");
    frame::Bounds av = g.bounds("av-plain");
    // The slot is computed from the same name the avatar was built with. 5 px in from the left
    // keeps the sample clear of the text in the middle.
    expect_pixel(g, av.origin.x + 5, av.center().y, zorv_ui::testing::rgba8(t.avatar(avatar::avatar_slot("Ada Lovelace"))),
                 "avatar colour");
    frame::Bounds ring = g.bounds("av-ring");
    // One pixel in from the left edge at mid height lands on the ring and not on the avatar's
    // fill.
    expect_pixel(g, ring.origin.x + 1, ring.center().y, zorv_ui::testing::rgba8(t.lane(2)), "avatar ring");
  }
}

TEST(ListsGalleryTest, TheFocusedInputShowsItsRingAfterKeys) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme t(dark, false);
    Gallery g(dark);
    ASSERT_TRUE(g.capture);
    // Focusing needs both the window and the app, which update_window hands out together.
    g.kit.app().update_window(g.w().handle().id(), [&](frame::Window& w, frame::App& a) {
      g.fields[0].read(a).focus_handle().focus(w);
    });
    // The key goes out after the focus has moved, so that the field receives it and the ring is
    // due to show.
    g.w().keystrokes("end");
    g.kit.t.run_until_parked();
    g.save(dark ? "lists-gallery-focus-dark" : "lists-gallery-focus-light");
    frame::Bounds focused = g.bounds("in-focus");
    // The frame sits under the 12 px caption and its 8 px gap; the 2 px ring lies just outside it.
    float frame_top = 0;
    // Walks down the middle column one pixel at a time and stops at the first match with the focus
    // colour, which is the top of the ring. The tolerance is 6, wider than elsewhere, as this is
    // an edge.
    for (float y = focused.origin.y; y < focused.origin.y + focused.size.height; ++y) {
      if (zorv_ui::testing::near(g.pixel(focused.center().x, y), zorv_ui::testing::rgba8(theme::over(t.handle, t.background)), 6)) {
        frame_top = y;
        break;
      }
    }
    // With no match frame_top stays 0, which is above the input's origin, so the assertion fails.
    // A match on the very first row fails too, since the caption comes before the ring.
    ASSERT_GT(frame_top, focused.origin.y) << "a ring in the focus colour";
    // Inside the frame: the field background; the other inputs have no ring.
    expect_pixel(g, focused.origin.x + focused.size.width - 6, frame_top + 18, painted(t.field, t.background), "field");
    frame::Bounds action = g.bounds("in-action");
    // The id input-action is set by the input component. Only one input here has an action, so the
    // lookup is unambiguous.
    frame::Bounds button = g.bounds("input-action");
    EXPECT_EQ(button.size.height, 24);
    // The right edge of the button must stay at least 4 px inside the input, even with a path that
    // is too long to fit.
    EXPECT_LE(button.origin.x + button.size.width, action.origin.x + action.size.width - 4);
  }
}

}  // namespace
}  // namespace zorv_ui::components
