// zorv-bench frame-gpu [--frames N] [--scale S] [--png PATH]: draws a scene like a page of
// the commit graph (60 rows with about 3,000 glyphs, 400 quads and 120 lane curves) at
// 1280x800 on the headless renderer, and reports the CPU time to prepare and submit a warm
// frame, the draw calls and what was rasterised after the first frame.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/gpu/offscreen.h"
#include "frame/path.h"
#include "frame/fonts/bundled_fonts.h"

namespace {

using namespace frame;

// Builds one scene in memory and draws that same scene again and again, so the warm frames measure
// the renderer and not the making of the scene. graph_page shapes the text and fills the scene,
// counting what it pushes. run_frame_gpu draws it once cold, keeps that frame's statistics, and
// then times preparing and submitting apart from finishing. The scene's text is shaped by the same
// TextSystem the renderer is given, and the fonts are added to it before either uses it.
constexpr Bounds kWindow{{0, 0}, {1280, 800}};

// CPU time of this thread alone (the software rasteriser's worker threads are not counted);
// the clock's time type is taken from clock_gettime itself.
template <class Time>
double cpu_ms(int (*get_time)(clockid_t, Time*)) {
  Time t{};
  get_time(CLOCK_THREAD_CPUTIME_ID, &t);
  // Seconds and nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2,500.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double thread_cpu_ms() { return cpu_ms(&clock_gettime); }

// Shapes the text as a single run and pushes one sprite per glyph, adding to the caller's count.
// Every glyph gets origin.y unchanged, so origin is the left end of the baseline and not the top
// of the text; callers pass a point 3 above the row's bottom edge.
void push_text(Scene& scene, fonts::TextSystem& ts, FontId font, std::string_view text, Point<float> origin, float size,
               Hsla color, Bounds clip, size_t& glyphs) {
  FontRun run{text.size(), font};
  LineLayout line = ts.layout_line(text, size, std::span<const FontRun>(&run, 1));
  for (const ShapedRun& r : line.runs) {
    for (const ShapedGlyph& g : r.glyphs) {
      // The font is taken from the shaped run, not from the parameter, because glyph ids mean
      // something only in the font that shaped them.
      scene.push(GlyphSprite{{origin.x + g.x, origin.y}, r.font, g.id, size, color, clip});
      ++glyphs;
    }
  }
}

Quad rect(Bounds b, Hsla fill, Bounds clip = kWindow) {
  Quad q;
  q.bounds = b;
  q.clip = clip;
  q.background = fill;
  return q;
}

// Tallies kept by hand beside the pushes, for the printed report. A new push in graph_page needs
// its own increment, except for text, which push_text counts.
struct Counts {
  size_t glyphs = 0, quads = 0, paths = 0;
};

// Fills the window from top to bottom with 60 rows and adds to n as it goes. The quads come to
// 431: 1 background, 30 stripes, 40 for the labels and connectors of 20 rows, 240 lanes, 60 tints
// and 60 nodes.
Scene graph_page(fonts::TextSystem& ts, Counts& n) {
  FontId sans = ts.font_id(Font{"Geist"});
  FontId mono = ts.font_id(Font{"Geist Mono"});
  FontId medium = ts.font_id(Font{"Geist", FontWeight::Medium});
  const char* messages[] = {"Merge pull request #4821", "Fix an off-by-one in lanes", "Stop at shallow commits",
                            "Share one table for refs"};
  const char* authors[] = {"Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra"};
  const Hsla lanes[] = {rgb(0x4c8dff), rgb(0xe5534b), rgb(0x57ab5a), rgb(0xc69026), rgb(0xb083f0)};
  Scene scene;
  scene.push(rect(kWindow, rgb(0x1c1c1e)));
  ++n.quads;
  for (int row = 0; row < 60; ++row) {
    // Rows on whole pixels, 13 or 14 high, as a layout would place them.
    float y = std::round(static_cast<float>(row) * 800.0f / 60);
    // The height is the distance between two rounded edges, so rows meet without gaps or overlaps.
    // Row 0 spans 0 to 13, row 1 spans 13 to 27 (26.67 rounded) and row 2 spans 27 to 40.
    float row_h = std::round(static_cast<float>(row + 1) * 800.0f / 60) - y;
    Bounds row_bounds{{0, y}, {1280, row_h}};
    if (row % 2) {
      scene.push(rect(row_bounds, rgb(0x222226)));
      ++n.quads;
    }
    // Branch label and its connector.
    if (row % 3 == 0) {
      Quad label = rect({{8, y + 1}, {110, row_h - 2}}, rgba(0x4c8dff40));
      label.corner_radii = Corners<float>::all(4);
      label.border_widths = Edges<float>::all(1);
      label.border_colors = Edges<Hsla>::all(rgb(0x4c8dff));
      scene.push(label);
      push_text(scene, ts, medium, row % 2 ? "origin/main" : "feature/lanes", {14, y + row_h - 3}, 10, rgb(0xffffff),
                {{8, y}, {110, row_h}}, n.glyphs);
      scene.push(rect({{118, y + row_h / 2 - 0.5f}, {12, 1}}, rgba(0x4c8dff80)));
      n.quads += 2;
    }
    // Lanes: straight lanes are rectangles, lane changes are curves.
    float graph_x = 130;
    Bounds graph_clip{{graph_x, y}, {160, row_h}};
    for (int lane = 0; lane < 4; ++lane) {
      float x = graph_x + 12 + 14.0f * static_cast<float>(lane);
      scene.push(rect({{x - 1, y}, {2, row_h}}, lanes[lane], graph_clip));
      ++n.quads;
    }
    int node_lane = row % 4;
    float node_x = graph_x + 12 + 14.0f * static_cast<float>(node_lane);
    // A faint tint in the lane's colour runs from the node's right edge to the window's. For lane
    // 0 node_x is 142, so it starts at 146 and is 1134 wide.
    scene.push(rect({{node_x + 4, y}, {1280 - node_x - 4, row_h}}, lanes[node_lane].alpha_scaled(0.08f)));
    ++n.quads;
    // Two curves per row, both ending at its bottom edge: the first starts at mid-height, the
    // second at the top. Row 0 gets lanes 0 to 2 and 1 to 3, and row 2 gets 2 to 4 and 3 to 1. The
    // start and end lanes always differ, so no curve collapses into a straight line.
    for (int k = 0; k < 2; ++k) {
      float from = graph_x + 12 + 14.0f * static_cast<float>((row + k) % 4);
      float to = graph_x + 12 + 14.0f * static_cast<float>((row + k + 1) % 4 + 1);
      float ya = y + (k == 0 ? row_h / 2 : 0), yb = y + row_h;
      auto b = PathBuilder::stroke(2);
      b.move_to({from, ya});
      // The control points lie straight below the start and straight above the end, at half
      // height, so the curve leaves and arrives vertically, in line with the straight lanes.
      b.cubic_bezier_to({to, yb}, {from, (ya + yb) / 2}, {to, (ya + yb) / 2});
      auto path = std::move(b).build();
      PathPrimitive p;
      p.bounds = path->bounds;
      p.clip = graph_clip;
      p.color = lanes[(row + k) % 5];
      p.stroke_width = 2;
      scene.push_path(p, path->commands);
      ++n.paths;
    }
    Quad node = rect({{node_x - 4, y + row_h / 2 - 4}, {8, 8}}, rgb(0x1c1c1e));
    // A radius of 4 on an 8 by 8 quad makes the node a circle.
    node.corner_radii = Corners<float>::all(4);
    node.border_widths = Edges<float>::all(2);
    node.border_colors = Edges<Hsla>::all(lanes[node_lane]);
    scene.push(node);
    ++n.quads;
    // Message, author, date and SHA columns.
    float base = y + row_h - 3;
    push_text(scene, ts, sans, messages[row % 4], {300, base}, 11, rgb(0xe8e8ea), {{300, y}, {560, row_h}}, n.glyphs);
    push_text(scene, ts, sans, authors[row % 4], {880, base}, 11, rgb(0xa0a0a8), {{880, y}, {150, row_h}}, n.glyphs);
    push_text(scene, ts, sans, "3 days ago", {1040, base}, 11, rgb(0xa0a0a8), {{1040, y}, {120, row_h}}, n.glyphs);
    push_text(scene, ts, mono, "4f2a9c1e", {1180, base}, 11, rgb(0x8a8a90), {{1180, y}, {100, row_h}}, n.glyphs);
  }
  return scene;
}

int run_frame_gpu(std::span<const std::string> args) {
  const int frames = std::stoi(bench::option(args, "--frames", "300"));
  const float scale = std::stof(bench::option(args, "--scale", "1"));
  const std::string png = bench::option(args, "--png", "");

  auto ts = fonts::TextSystem::create();
  if (!ts) {
    std::fprintf(stderr, "frame-gpu: %s\n", ts.error().message().c_str());
    return 1;
  }
  std::vector<std::span<const uint8_t>> files;
  for (const fonts::BundledFont& f : fonts::bundled_fonts()) files.push_back(f.bytes);
  if (auto added = (*ts)->add_fonts(files); !added) {
    std::fprintf(stderr, "frame-gpu: %s\n", added.error().message().c_str());
    return 1;
  }
  auto offscreen = gpu::OffscreenRenderer::create(ts->get(), nullptr);
  if (!offscreen) {
    std::fprintf(stderr, "frame-gpu: %s\n", offscreen.error().message().c_str());
    return 1;
  }
  gpu::OffscreenRenderer& r = **offscreen;
  Counts counts;
  Scene scene = graph_page(**ts, counts);

  double first_cpu = thread_cpu_ms();
  // This draw is timed by itself because it meets empty caches; its cost would distort the figures
  // for warm frames.
  r.draw(scene, kWindow.size, scale);
  first_cpu = thread_cpu_ms() - first_cpu;
  r.finish();
  // Held as a copy, since the loop below draws many more frames before these numbers are printed.
  gpu::FrameStats first = r.renderer().last_frame();
  if (!png.empty()) {
    if (auto saved = r.read_pixels().save_png(png); !saved) {
      std::fprintf(stderr, "frame-gpu: %s\n", saved.error().message().c_str());
      return 1;
    }
  }

  std::vector<double> cpu, prepare, finish;
  uint32_t rasterised = 0, max_calls = 0;
  for (int i = 0; i < frames; ++i) {
    // Three readings split the frame: cp - c0 is the preparation alone and c1 - c0 is preparation
    // plus submission. Readings of 10.0, 10.3 and 10.4 give 0.3 and 0.4 ms.
    double c0 = thread_cpu_ms();
    r.prepare(scene, kWindow.size, scale);
    double cp = thread_cpu_ms();
    r.submit();
    double c1 = thread_cpu_ms();
    prepare.push_back(cp - c0);
    // Finishing is measured in wall time, because a thread that waits uses hardly any CPU time of
    // its own.
    auto w0 = std::chrono::steady_clock::now();
    r.finish();
    finish.push_back(bench::ms_since(w0));
    cpu.push_back(c1 - c0);
    const gpu::FrameStats& s = r.renderer().last_frame();
    // Summed over all warm frames, so 0 means that nothing had to be rasterised or uploaded again
    // after the first frame.
    rasterised += s.glyphs_rasterized + s.paths_rasterized + s.icons_rasterized + s.images_uploaded;
    max_calls = std::max(max_calls, s.draw_calls);
  }
  // Takes its values by copy, so sorting leaves the caller's order alone. With 300 values the
  // median is index 150 and the 95th percentile index 285; the cap keeps p = 1 on the last value.
  auto percentile = [](std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
  };
  std::printf(
      "frame-gpu renderer=\"%s\" size=1280x800 scale=%.1f glyphs=%zu quads=%zu paths=%zu first_frame_cpu_ms=%.2f "
      "first_frame_glyphs_rasterised=%u first_frame_paths_rasterised=%u\n",
      r.context().renderer_name(), scale, counts.glyphs, counts.quads, counts.paths, first_cpu,
      first.glyphs_rasterized, first.paths_rasterized);
  std::printf(
      "frame-gpu warm_frames=%d cpu_ms_median=%.3f cpu_ms_p95=%.3f prepare_cpu_ms_median=%.3f draw_calls_max=%u "
      "instances=%u rasterised_after_first=%u gpu_finish_ms_median=%.2f\n",
      frames, percentile(cpu, 0.5), percentile(cpu, 0.95), percentile(prepare, 0.5), max_calls,
      r.renderer().last_frame().instances, rasterised, percentile(finish, 0.5));
  return 0;
}

bench::Command frame_gpu_command("frame-gpu", "frame-gpu [--frames N] [--scale S] [--png PATH]", run_frame_gpu);

}  // namespace
