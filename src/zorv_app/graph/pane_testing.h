#pragma once

// Test helpers: a graph pane over a real repository in a headless window, with the kit's
// theme, the repository's workers, its OpenRepo, selection, search and refs.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "frame/div.h"
#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::graph::testing {

struct Pane {
  zorv_ui::testing::KitApp kit;
  // Set when the workers are a queue that the test runs by hand.
  std::optional<zorv_git::TaskReceiver> manual;
  zorv_git::RepoWorkers workers;

  explicit Pane(bool manual_workers = false) : workers(make_workers(manual_workers, manual)) {}

  static zorv_git::RepoWorkers make_workers(bool manual_workers, std::optional<zorv_git::TaskReceiver>& receiver) {
    if (!manual_workers) return zorv_git::RepoWorkers::start(2);
    auto [w, r] = zorv_git::RepoWorkers::channel();
    receiver.emplace(std::move(r));
    return std::move(w);
  }
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<Selection> selection;
  frame::Entity<search::CommitSearch> search;
  frame::Entity<sidebar::RepoRefs> refs;
  frame::Entity<GraphView> pane;
  std::optional<frame::headless::TestWindow> window;

  frame::App& app() { return kit.app(); }
  frame::headless::TestApp& t() { return kit.t; }

  // Opens the repository and a window of `size` showing its pane.
  void open(const std::filesystem::path& path, frame::Size<float> size = {1200, 600}, GraphLaunch launch = {},
            repo::SavedRepoState saved = {}) {
    repo = repo::OpenRepo::create(app(), repo::OpenRepo::open(workers, path, std::move(saved)));
    selection = app().new_entity<Selection>([](frame::Context<Selection>&) { return Selection(); });
    search = app().new_entity<search::CommitSearch>([&](search::CommitSearch::Cx& cx) {
      return search::CommitSearch(repo, selection, cx);
    });
    refs = sidebar::RepoRefs::create(repo, app());
    pane = app().new_entity<GraphView>([&](GraphView::Cx& cx) { return GraphView(repo, selection, search, launch, cx); });
    pane.update(app(), [&](GraphView& g, GraphView::Cx& cx) { g.set_refs(refs, cx); });
    // The pane fills its parent, as it fills the window's centre area.
    window.emplace(t().open_view(size, [pane = pane](frame::Window&, frame::App&) {
      return frame::div().size_full().flex().flex_col().child(pane);
    }));
  }

  bool wait(const std::function<bool()>& done) { return t().run_until(done, std::chrono::seconds(20)); }
  // For a state another thread changes without waking the app (the commit-graph maintenance).
  bool poll(const std::function<bool()>& done) {
    return t().poll_until(done, std::chrono::seconds(20), std::chrono::milliseconds(20));
  }
  const GraphView& view() { return pane.read(app()); }
  const repo::OpenRepo& open_repo() { return repo.read(app()); }
  std::shared_ptr<const zorv_git::loader::History> history() { return view().current_history(app()); }
  // The history has loaded, the refs and the status have been read and the rows are drawn.
  bool wait_ready() {
    return wait([&] {
      return open_repo().history_loaded() && open_repo().status()->loaded && refs.read(app()).loaded() &&
             view().layout().has_value();
    });
  }
  // Every row in view has its decoded texts.
  bool wait_decoded() {
    return wait([&] {
      auto h = history();
      if (!h) return false;
      const auto& latest = view().details().latest();
      return latest && latest->load_number == h->load_number && !latest->entries.empty();
    });
  }
  void update(const std::function<void(GraphView&, GraphView::Cx&)>& fn) { pane.update(app(), fn); }
  // The text of the glyphs the last frame drew inside `bounds` (the whole window by default).
  std::string text_in(std::optional<frame::Bounds> bounds = std::nullopt) {
    const frame::Bounds area = bounds.value_or(frame::Bounds{{0, 0}, window->window().viewport_size()});
    std::string out;
    for (const frame::GlyphSprite& g : window->scene().glyphs()) {
      if (!area.contains(g.origin) && !area.contains({g.origin.x, g.origin.y - 1})) continue;
      char32_t c = g.glyph;
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  void draw() {
    t().run_until_parked();
    window->draw();
  }
};

}  // namespace zorv_app::graph::testing
