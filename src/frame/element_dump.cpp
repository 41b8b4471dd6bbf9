// The element tree as JSON. It lives in the framework because only the window sees the
// elements, their bounds, the texts they show and the focus; the program decides whether to
// turn it on (a test asks for it through the environment), and while it is off the only cost
// is a parent index per recorded element.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "frame/window.h"

namespace frame {

namespace {

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Whole pixels read best and compare exactly; fractions are kept where layout made them.
void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) v = 0;
  if (v == std::floor(v) && std::fabs(v) < 1e9f) {
    out += fmt::format("{}", static_cast<long long>(v));
  } else {
    out += fmt::format("{:.2f}", v);
  }
}

void append_bounds(std::string& out, const Bounds& b) {
  out += '[';
  append_number(out, b.origin.x);
  out += ',';
  append_number(out, b.origin.y);
  out += ',';
  append_number(out, b.size.width);
  out += ',';
  append_number(out, b.size.height);
  out += ']';
}

std::string hex_color(Hsla color) {
  Rgba c = color.to_rgba();
  auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// Written beside the target and renamed over it, so that a reader never sees half a tree.
void write_whole(const std::filesystem::path& path, std::string_view data) {
  std::string tmp = path.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  if (left == 0) {
    std::rename(tmp.c_str(), path.c_str());
  } else {
    ::unlink(tmp.c_str());
  }
}

}  // namespace

void Window::dump_element_tree_to(std::filesystem::path path) {
  dump_ = std::make_unique<TreeDump>();
  dump_->path = std::move(path);
  refresh();
}

void Window::record_text(const SharedString& text, const Bounds& bounds, std::span<const TextRun> runs) {
  if (!dump_) return;
  TextRecord r{record_stack_.back(), text, bounds, bounds.intersect(content_mask()), {}};
  r.runs.reserve(runs.size());
  for (const TextRun& run : runs) r.runs.emplace_back(run.len, run.color);
  next_->texts.push_back(std::move(r));
}

std::string Window::element_tree_json() const {
  const Frame& f = *rendered_;
  std::string out;
  out.reserve(256 + f.records.size() * 64 + f.texts.size() * 96);
  out += "{\"title\":";
  append_string(out, title_);
  out += ",\"size\":[";
  append_number(out, viewport_.width);
  out += ',';
  append_number(out, viewport_.height);
  out += "],\"active\":";
  out += active_ ? "true" : "false";

  // The ids of the focused element and of the elements around it, outermost first.
  int32_t focused = -1;
  if (FocusId id = focused_id()) {
    for (size_t i = f.nodes.size(); i-- > 0;) {
      if (f.nodes[i].focus == id) {
        focused = f.nodes[i].record;
        break;
      }
    }
  }
  std::vector<int32_t> chain;
  for (int32_t r = focused; r >= 0; r = f.records[static_cast<size_t>(r)].parent) chain.push_back(r);
  out += ",\"focus\":[";
  for (size_t i = chain.size(); i-- > 0;) {
    append_string(out, f.records[static_cast<size_t>(chain[i])].id.text());
    if (i) out += ',';
  }
  out += "],\"focused\":";
  if (focused >= 0) {
    append_string(out, f.records[static_cast<size_t>(focused)].id.text());
  } else {
    out += "null";
  }

  out += ",\"elements\":[";
  for (size_t i = 0; i < f.records.size(); ++i) {
    const ElementRecord& r = f.records[i];
    if (i) out += ',';
    out += "\n{\"id\":";
    append_string(out, r.id.text());
    out += fmt::format(",\"parent\":{},\"bounds\":", r.parent);
    append_bounds(out, r.bounds);
    out += '}';
  }
  out += "],\"texts\":[";
  for (size_t i = 0; i < f.texts.size(); ++i) {
    const TextRecord& t = f.texts[i];
    if (i) out += ',';
    out += "\n{\"text\":";
    append_string(out, t.text.view());
    out += fmt::format(",\"parent\":{},\"bounds\":", t.parent);
    append_bounds(out, t.bounds);
    out += ",\"visible\":";
    append_bounds(out, t.visible);
    out += ",\"runs\":[";
    size_t start = 0;
    for (size_t k = 0; k < t.runs.size(); ++k) {
      if (k) out += ',';
      size_t len = std::min(t.runs[k].first, t.text.size() - std::min(start, t.text.size()));
      out += "{\"text\":";
      append_string(out, t.text.view().substr(std::min(start, t.text.size()), len));
      out += ",\"color\":";
      append_string(out, hex_color(t.runs[k].second));
      out += '}';
      start += t.runs[k].first;
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

void Window::write_element_tree() {
  std::string tree = element_tree_json();
  if (tree == dump_->last) return;
  ++dump_->written;
  write_whole(dump_->path, fmt::format("{{\"seq\":{},", dump_->written) + tree.substr(1));
  dump_->last = std::move(tree);
}

}  // namespace frame
