// The kit's overlays drawn by the GPU renderer with the kit's fonts, in the light and the dark
// theme: menus, toasts, a sheet and a button's tooltip. Each capture is checked by regions;
// ZORV_TEST_SCREENSHOTS=<folder> keeps the PNGs to look at.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/div.h"
#include "frame/gpu/window_capture.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components {
namespace {

using namespace std::chrono_literals;
using frame::gpu::Rgba8;
using theme::Theme;
using zorv_ui::testing::near;
using zorv_ui::testing::rgba8;

// What a gallery window shows: its content over the theme's background, and a context menu.
struct Page {
  // Empty until a test calls show(), so render() checks it first; a menu test never sets it and
  // shows the menu over the bare background.
  std::function<frame::AnyElement(frame::Window&, frame::App&)> content;
  menu::MenuAtPointer menu;
  frame::FocusHandle focus;
  // Builds the tree anew at each draw and calls content again each time, so a content function has
  // to survive repeated calls and must not move its captures out.
  frame::AnyElement render(frame::Window& w, frame::Context<Page>& cx) {
    const Theme& theme = Theme::global(cx);
    frame::Div root = frame::div().size_full().relative().bg(theme.background).track_focus(focus);
    if (content) root.child(content(w, cx.app()));
    root.child(menu.render());
    return frame::into_element(std::move(root));
  }
};

// Puts one Page in a headless test window and reads the drawn frames back as pixels. A test
// constructs it, asserts ready(), puts something on the page with show() or open_menu(), moves the
// clock with advance() past delays and animations, and then compares pixels of capture() with
// colours worked out from theme().
class OverlayScene {
 public:
  // The order matters: the theme has to be global before the window opens, because Page::render
  // reads it from the app, and the capture needs both the window's platform window and the text
  // system that use_kit_fonts returned.
  OverlayScene(bool dark, frame::Size<float> size) : dark_(dark), theme_(dark, false) {
    shaper_ = zorv_ui::testing::use_kit_fonts(kit_.t);
    kit_.app().set_global(theme_);
    menu::ContextMenu::bind_keys(kit_.app());
    page_ = kit_.app().new_entity<Page>([](frame::Context<Page>& cx) { return Page{{}, {}, cx.focus_handle()}; });
    w_.emplace(kit_.t.open_window(size, [this](frame::Window&, frame::App&) { return page_; }));
    // Without a text system, or when attaching fails, capture_ stays null and only ready() tells.
    // capture() dereferences it unchecked, which is why each test asserts ready() first.
    if (shaper_) {
      auto capture = frame::gpu::WindowCapture::attach(w_->platform_window(), *shaper_, kit_.app().asset_source());
      if (capture) capture_ = std::move(*capture);
    }
  }
  bool ready() const { return capture_ != nullptr; }
  const Theme& theme() const { return theme_; }
  frame::App& app() { return kit_.app(); }
  frame::headless::TestWindow& w() { return *w_; }
  // Moves the kit's test clock, so delays and animations pass without real waiting.
  void advance(frame::Duration d) { kit_.t.advance_clock(d); }
  template <class F>
  void show(F content) {
    // The content is moved into the page and stays there until the next show(). The wrapping
    // lambda is mutable so that f may change its own captures between draws. notify() marks the
    // page as changed, and running until parked lets the pending work finish before the test goes
    // on.
    page_.update(app(), [&](Page& p, frame::Context<Page>& cx) {
      p.content = [f = std::move(content)](frame::Window& w, frame::App& a) mutable { return frame::into_element(f(w, a)); };
      cx.notify();
    });
    kit_.t.run_until_parked();
  }
  void open_menu(std::vector<menu::MenuItem> items, frame::Point<float> at) {
    // The menu's open() is given no position, so the pointer has to be at the wanted place before
    // the call.
    w_->mouse_move(at);
    app().update_window(w_->handle().id(), [&](frame::Window& window, frame::App& a) {
      page_.update(a, [&](Page& p, frame::Context<Page>& cx) { p.menu.open(std::move(items), window, a, cx.entity_id()); });
    });
    kit_.t.run_until_parked();
  }
  // Dereferences the menu the page holds, so it needs an open_menu() before it.
  frame::Entity<menu::ContextMenu> menu() { return *page_.read(app()).menu.menu(); }

  // The frame as it is now, kept as <test>-<name>-<light|dark>.png when asked to.
  const frame::gpu::Screenshot& capture(const std::string& name) {
    // Drawing first makes last_frame() show the current state. The result is a reference to the
    // capture's frame, not a copy, so read the pixels you need before calling capture() again.
    w_->draw();
    const frame::gpu::Screenshot& shot = capture_->last_frame();
    if (const char* dir = std::getenv("ZORV_TEST_SCREENSHOTS")) {
      std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      // A parameterised test is named like "AButtonsLongTooltipWraps/Dark"; the part from the
      // slash on is cut, since a slash in the file name would point into a folder. The theme goes
      // into the name separately. Without a slash find() gives npos and the name stays whole.
      test = test.substr(0, test.find('/'));
      (void)shot.save_png(std::string(dir) + "/" + test + "-" + name + (dark_ ? "-dark" : "-light") + ".png");
    }
    return shot;
  }
  // An id that is not in the window is recorded as a failure with its text, and the test goes on
  // with default bounds instead of dereferencing an empty optional.
  frame::Bounds bounds(const frame::ElementId& id) {
    auto b = w_->bounds_of(id);
    EXPECT_TRUE(b.has_value()) << id.text();
    return b.value_or(frame::Bounds{});
  }
  // A role colour as drawn over what lies beneath it.
  Rgba8 drawn(frame::Hsla top, frame::Hsla beneath) const { return rgba8(theme::over(top, beneath)); }
  Rgba8 background() const { return rgba8(theme_.background); }

 private:
  bool dark_;
  Theme theme_;
  // The order of these members counts: they are destroyed from the last to the first, so the
  // capture goes before the window and the text system it was given, and the window before the
  // app.
  zorv_ui::testing::KitApp kit_;
  std::unique_ptr<frame::fonts::TextSystem> shaper_;
  frame::Entity<Page> page_;
  // Optional because the window can only be opened in the constructor's body, once the app has its
  // theme and key bindings.
  std::optional<frame::headless::TestWindow> w_;
  std::unique_ptr<frame::gpu::WindowCapture> capture_;
};

// The Rec. 709 weights add up to 1, so the result stays on the 0 to 255 scale of the channels:
// white gives 255.
float luminance(Rgba8 p) { return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b; }

// A shadow darkens what lies just outside the panel's lower edge.
void expect_shadow_below(const frame::gpu::Screenshot& shot, const frame::Bounds& panel, Rgba8 background) {
  // Reads 6 px under the middle of the lower edge. The pixel has to be more than one level of 255
  // darker than the bare background, so an equal colour or a tiny rounding difference does not
  // pass for a shadow.
  Rgba8 below = shot.pixel(static_cast<int>(panel.center().x), static_cast<int>(panel.bottom() + 6));
  EXPECT_LT(luminance(below), luminance(background) - 1) << "no shadow under the panel";
}

// Coordinates are cut to whole pixels, so x 43.9 reads column 43. The tolerance of 4 leaves room
// for small differences in blending, and the int casts make the channels print as numbers.
void expect_pixel(const frame::gpu::Screenshot& shot, frame::Point<float> at, Rgba8 want, const char* what) {
  Rgba8 got = shot.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
  EXPECT_TRUE(near(got, want, 4)) << what << " at " << at.x << "," << at.y << ": " << int(got.r) << "," << int(got.g)
                                  << "," << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << ","
                                  << int(want.b);
}

std::vector<menu::MenuItem> every_row_kind() {
  using menu::MenuItem;
  // The rows are only drawn; no test here picks one.
  auto nothing = [](frame::Window&, frame::App&) {};
  MenuItem checkout = MenuItem::make_action("Checkout", nothing);
  checkout.icon = IconName::Branch;
  checkout.key_hint = "Ctrl+Enter";
  MenuItem detailed = MenuItem::make_action("Cherry-pick", nothing);
  detailed.detail = "Apply this commit on top of main";
  MenuItem checked = MenuItem::make_action("Show remote branches", nothing);
  checked.checked = true;
  MenuItem danger = MenuItem::make_action("Delete branch", nothing);
  danger.danger = true;
  MenuItem disabled = MenuItem::make_action("Push", nothing);
  disabled.disabled = true;
  disabled.detail = "No upstream branch";
  // Goes inside "Reset" below, so that the opened submenu itself contains a row with a further
  // submenu.
  MenuItem nested = MenuItem::submenu("More", {MenuItem::make_action("Deeper", nothing)});
  std::vector<MenuItem> items = {checkout, detailed, checked};
  items = menu::with_separator(std::move(items));
  items.push_back(MenuItem::submenu("Reset", {MenuItem::make_action("Soft", nothing),
                                              MenuItem::make_action("Mixed", nothing),
                                              MenuItem::make_action("Hard", nothing), nested}));
  items.push_back(danger);
  items.push_back(disabled);
  return items;
}
// Index of "Reset" in every_row_kind(): three actions at 0 to 2, the separator at 3, then this
// row. Inserting or removing a row before it shifts the number.
constexpr size_t kResetRow = 4;

// The parameter is the dark flag handed to OverlayScene.
class OverlayGallery : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayGallery, MenusWithEveryRowKindAndTheirSubmenus) {
  struct Capture {
    const char* name;
    float pointer_x;
    bool flipped;
  };
  // Each round builds a scene of its own, so no open menu or highlight carries over. With the
  // pointer at x 40 the submenu is expected on the right, at x 640 of 900 on the left.
  for (Capture c : {Capture{"submenu-right", 40, false}, Capture{"submenu-left", 640, true}}) {
    SCOPED_TRACE(c.name);
    OverlayScene g(GetParam(), {900, 520});
    ASSERT_TRUE(g.ready());
    const Theme& t = g.theme();
    g.open_menu(every_row_kind(), {c.pointer_x, 30});
    g.w().keystrokes("down");  // the first row highlighted
    // The submenu is opened by row index through the menu's state, without hovering "Reset"; the
    // checks below still expect the highlight on the first row.
    g.menu().update(g.app(), [](menu::ContextMenu& m, menu::ContextMenu::Cx& cx) {
      m.set_open_path(0, true, kResetRow);
      cx.notify();
    });
    g.advance(300ms);  // past the fade-in
    const frame::gpu::Screenshot& shot = g.capture(c.name);

    frame::Bounds root = g.bounds(frame::ElementId("menu-panel", 0));
    frame::Bounds sub = g.bounds(frame::ElementId("menu-panel", 1));
    EXPECT_GE(root.size.width, menu::kMenuMinWidth);
    EXPECT_GE(sub.size.width, menu::kMenuMinWidth);
    // The panels stand exactly 4 px apart on either side: a root panel ending at x 240 needs a
    // submenu starting at 244, and a flipped one has to end 4 px before the root's left edge.
    if (c.flipped) {
      EXPECT_EQ(sub.right(), root.left() - 4);
    } else {
      EXPECT_EQ(sub.left(), root.right() + 4);
    }
    // The panel's fill shows in its padding (on the side away from the other panel's shadow);
    // the highlighted row in its own.
    float away = c.flipped ? root.right() - 3 : root.left() + 3;
    expect_pixel(shot, {away, root.center().y}, g.drawn(t.elevated, t.background), "the panel");
    expect_pixel(shot, {c.flipped ? sub.left() + 3 : sub.right() - 3, sub.center().y}, g.drawn(t.elevated, t.background),
                 "the submenu");
    // The same id may occur in more than one panel, so all matches are fetched and the first is
    // taken as the root menu's row.
    auto rows = g.w().window().all_element_bounds(frame::ElementId("item", 0));
    ASSERT_FALSE(rows.empty());
    frame::Bounds first = rows.front();
    EXPECT_EQ(first.size.height, menu::kMenuRowHeight);
    // Three layers are blended in drawing order, the highlight over the panel over the window, so
    // the check also holds for translucent theme colours.
    expect_pixel(shot, {first.left() + 3, first.center().y},
                 g.drawn(t.row_active, theme::over(t.elevated, t.background)), "the highlighted row");
    expect_shadow_below(shot, root, g.background());
    // A point near the bottom on the far side from the menu has to keep the plain background; a
    // menu that tinted the whole window would fail here.
    expect_pixel(shot, {c.flipped ? 40.0f : 860.0f, 500}, g.background(), "the window away from the menu");
  }
}

TEST_P(OverlayGallery, ToastsOfEachKindInEachPosition) {
  OverlayScene g(GetParam(), {900, 520});
  ASSERT_TRUE(g.ready());
  const Theme& t = g.theme();
  frame::Entity<toast::Toaster> toaster = toast::Toaster::global(g.app());
  // The toaster is a view of its own and has to be the page's content to be drawn. The lambda
  // holds a copy of the handle, so it can hand it out at each draw.
  g.show([toaster](frame::Window&, frame::App&) { return frame::AnyView::from(toaster); });
  std::vector<toast::ToastId> ids;
  // No ids are passed in, so the returned ones are kept to find the cards later: index 0 is the
  // progress toast, 1 the success toast, 2 the newest, with the action.
  toaster.update(g.app(), [&](toast::Toaster& s, toast::Toaster::Cx& cx) {
    ids.push_back(s.show(std::nullopt, toast::ToastKind::Progress, "Fetching origin…", cx));
    ids.push_back(s.show(std::nullopt, toast::ToastKind::Success, "Pushed main to origin", cx));
    ids.push_back(s.show_with_action(
        std::nullopt,
        "The push was rejected because the remote has commits that the local branch does not have yet",
        toast::ToastAction("Pull", [](frame::Window&, frame::App&) {}), cx));
  });
  // Two steps instead of one: the progress toast comes up during the first, and its entrance still
  // needs time after that.
  g.advance(300ms);  // the progress toast shows
  g.advance(200ms);  // the entrances are over

  struct Place {
    toast::ToastPosition position;
    const char* name;
  };
  for (Place p : {Place{toast::ToastPosition::BottomCenter, "bottom-center"},
                  Place{toast::ToastPosition::BottomRight, "bottom-right"},
                  Place{toast::ToastPosition::TopRight, "top-right"}}) {
    SCOPED_TRACE(p.name);
    toaster.update(g.app(), [&](toast::Toaster& s, toast::Toaster::Cx& cx) { s.set_position(p.position, cx); });
    // Takes the pointer off the cards, where the previous round left it; otherwise the close
    // button would already show in the unhovered frame.
    g.w().mouse_move({2, 2});
    const frame::gpu::Screenshot& shot = g.capture(p.name);
    for (toast::ToastId id : ids) {
      frame::Bounds card = g.bounds(frame::ElementId("toast", id));
      EXPECT_EQ(card.size.width, toast::kToastWidth);
      expect_pixel(shot, {card.right() - 4, card.center().y}, g.drawn(t.elevated, t.background), "the card");
    }
    frame::Bounds newest = g.bounds(frame::ElementId("toast", ids.back()));
    expect_shadow_below(shot, newest, g.background());

    // The close button of the card under the pointer only.
    frame::Bounds close = g.bounds(frame::ElementId("toast-close", ids[1]));
    frame::Point<float> outer{close.left() + 4, close.center().y};  // outside the card, inside the button
    // Copied out now, because the next capture() may replace the frame that shot refers to.
    Rgba8 unhovered = shot.pixel(static_cast<int>(outer.x), static_cast<int>(outer.y));
    g.w().mouse_move(g.bounds(frame::ElementId("toast", ids[1])).center());
    const frame::gpu::Screenshot& hovered = g.capture(std::string(p.name) + "-hovered");
    expect_pixel(hovered, outer, g.drawn(t.elevated, t.background), "the close button");
    // The colour check alone would also pass for a button that is drawn all the time; comparing
    // with the frame before hovering rules that out.
    EXPECT_FALSE(near(unhovered, hovered.pixel(static_cast<int>(outer.x), static_cast<int>(outer.y)), 4))
        << "the close button shows only under the pointer";
  }
}

TEST_P(OverlayGallery, AButtonsLongTooltipWraps) {
  OverlayScene g(GetParam(), {900, 300});
  ASSERT_TRUE(g.ready());
  const Theme& t = g.theme();
  g.show([](frame::Window&, frame::App&) {
    return frame::h_flex().p(frame::px(20)).child(
        controls::Button("fetch", "Fetch")
            .icon(IconName::Fetch)
            .tooltip("Fetch every remote and prune the remote branches that are gone; the graph shows what "
                     "arrived, and nothing of your own branches or your work tree changes"));
  });
  g.w().mouse_move(g.bounds("fetch").center());
  // Long enough for the tooltip to appear and finish fading in. The search below compares the fill
  // exactly, and a half-faded bubble would not match.
  g.advance(1s);
  const frame::gpu::Screenshot& shot = g.capture("tooltip");
  // The bubble is found by its fill: the last solid quad in the elevated colour wins. This holds
  // as long as nothing painted after it has the same fill.
  std::optional<frame::Bounds> bubble;
  for (const frame::Quad& q : g.w().scene().quads())
    if (q.background.kind == frame::Fill::Kind::Solid && q.background.color == t.elevated) bubble = q.bounds;
  ASSERT_TRUE(bubble.has_value());
  EXPECT_EQ(bubble->size.width, 520);
  // Two lines of 16 and 8 more make 40; a single line would come to 24 by the same sum.
  EXPECT_GE(bubble->size.height, 2 * 16 + 8) << "two lines at least";
  expect_pixel(shot, {bubble->left() + 3, bubble->center().y}, g.drawn(t.elevated, t.background), "the bubble");
}

TEST_P(OverlayGallery, ASheetWithAnInputAnErrorAndItsDefaultButtonFocused) {
  OverlayScene g(GetParam(), {900, 520});
  ASSERT_TRUE(g.ready());
  const Theme& t = g.theme();
  // The scene binds only the menu's keys; the field and the sheet need theirs before the tab
  // presses below.
  text_field::TextField::bind_keys(g.app());
  sheet::Sheet::bind_keys(g.app());
  auto name = g.app().new_entity<text_field::TextField>(
      [](text_field::TextField::Cx& cx) { return text_field::TextField(cx, false); });
  name.update(g.app(), [](text_field::TextField& f, text_field::TextField::Cx& cx) { f.set_text("feature/menus", cx); });
  frame::Entity<sheet::Sheet> entity = g.app().new_entity<sheet::Sheet>([&](sheet::Sheet::Cx&) {
    return sheet::Sheet("Create branch", g.app())
        .message("The new branch starts at the selected commit.")
        .input(input::TextInput(name).label("Name").hint("Letters, digits, / and -"), g.app())
        .button(sheet::NewSheetButton("create", "Create branch").with_role(sheet::SheetButtonRole::Primary), g.app());
  });
  g.show([entity](frame::Window&, frame::App&) { return frame::AnyView::from(entity); });
  // Runs after show(), when the sheet is already in the window, so that the focus has a place to
  // go and the tab presses start from it.
  entity.update(g.app(), [&](sheet::Sheet& s, sheet::Sheet::Cx& cx) {
    s.initial_focus(g.w().window());
    s.set_error("A branch named feature/menus already exists", cx);
  });
  g.w().keystrokes("tab tab");  // past the cancel button to the default one
  g.advance(300ms);
  // Only one button was added above, yet it sits at index 1, because the sheet's cancel button
  // comes first. The same index finds its bounds further down.
  ASSERT_TRUE(entity.read(g.app()).buttons()[1].focus.is_focused(g.w().window()));
  const frame::gpu::Screenshot& shot = g.capture("sheet");

  frame::Bounds panel = g.bounds("sheet-panel");
  EXPECT_EQ(panel.size.width, sheet::kSheetWidth);
  // The scrim covers the window, so the panel, its shadow and the focus ring are all compared with
  // colours built up from this blend and not from the plain background.
  const frame::Hsla backdrop = theme::over(t.scrim, t.background);
  expect_pixel(shot, {20, 500}, rgba8(backdrop), "the backdrop");
  expect_pixel(shot, {panel.left() + 6, panel.center().y}, g.drawn(t.elevated, backdrop), "the panel");
  Rgba8 below = shot.pixel(static_cast<int>(panel.center().x), static_cast<int>(panel.bottom() + 6));
  EXPECT_LT(luminance(below), luminance(rgba8(backdrop)) - 1) << "no shadow under the panel";
  frame::Bounds create = g.bounds(frame::ElementId("sheet-button", 1));
  // One pixel above the button's top edge, since the ring is drawn outside the button.
  expect_pixel(shot, {create.center().x, create.top() - 1}, g.drawn(t.handle, theme::over(t.elevated, backdrop)),
               "the focus ring of the default button");
  // One glyph in the danger colour is enough; neither its place nor the text is checked.
  bool error_line = false;
  for (const frame::GlyphSprite& glyph : g.w().scene().glyphs()) error_line |= glyph.color == t.danger;
  EXPECT_TRUE(error_line);
}

// false becomes "Light" and true "Dark", the suffix after the slash that capture() cuts from the
// test's name.
INSTANTIATE_TEST_SUITE_P(Themes, OverlayGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace zorv_ui::components
