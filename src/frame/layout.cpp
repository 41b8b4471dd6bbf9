/*
 * Computes sizes and positions for a tree of boxes under flexbox and block rules. Nodes are
 * requested bottom up, since a parent takes the ids of its children, and compute_layout then works
 * down from the root. A container measures its children, breaks them into lines, settles main and
 * then cross sizes, and places them; positions and sizes are stored only when perform is set.
 * Nested containers push onto the same item and line vectors and cut them back on return, so a
 * reference into either must not be held across compute.
 */
#include "frame/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace frame {

namespace {

using OptSize = Size<std::optional<float>>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// CSS clamping: the minimum wins over the maximum.
float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Turns a border-box length into a content-box one. An unknown length stays unknown, and padding
// wider than the box gives 0: 10 minus 24 is 0.
std::optional<float> minus(std::optional<float> v, float amount) {
  if (!v) return std::nullopt;
  return std::max(0.0f, *v - amount);
}

template <class T>
T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T>
T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T>
Size<T> from_axes(T main, T cross, bool row) {
  return row ? Size<T>{main, cross} : Size<T>{cross, main};
}

bool same(const Size<std::optional<float>>& a, const Size<std::optional<float>>& b) { return a == b; }

// How free space is shared between n things (items of a line, lines of a container): the
// offset of the first and the extra space between two neighbours.
enum class Spread : uint8_t { Start, End, Center, Between, Around, Evenly };

// With 30 free and three things, Between gives {0, 15}, Around {5, 10} and Evenly {7.5, 7.5}. Free
// space is negative when the things overflow: End and Center then return a negative offset,
// Between falls back to the start, and Around and Evenly fall back to the centre.
std::pair<float, float> spread(Spread how, float free, float n) {
  switch (how) {
    case Spread::Start:
      return {0, 0};
    case Spread::End:
      return {free, 0};
    case Spread::Center:
      return {free / 2, 0};
    case Spread::Between:
      return {0, free > 0 && n > 1 ? free / (n - 1) : 0};
    case Spread::Around:
      return free > 0 ? std::pair{free / n / 2, free / n} : std::pair{free / 2, 0.0f};
    case Spread::Evenly:
      return free > 0 ? std::pair{free / (n + 1), free / (n + 1)} : std::pair{free / 2, 0.0f};
  }
  return {0, 0};
}

Spread spread_of(Justify j) {
  switch (j) {
    case Justify::Start:
      return Spread::Start;
    case Justify::End:
      return Spread::End;
    case Justify::Center:
      return Spread::Center;
    case Justify::SpaceBetween:
      return Spread::Between;
    case Justify::SpaceAround:
      return Spread::Around;
    case Justify::SpaceEvenly:
      return Spread::Evenly;
  }
  return Spread::Start;
}

// Stretch maps to Start because align_lines gives the free space to the lines themselves in that
// case.
Spread spread_of(AlignContent a) {
  switch (a) {
    case AlignContent::Start:
    case AlignContent::Stretch:
      return Spread::Start;
    case AlignContent::End:
      return Spread::End;
    case AlignContent::Center:
      return Spread::Center;
    case AlignContent::SpaceBetween:
      return Spread::Between;
    case AlignContent::SpaceAround:
      return Spread::Around;
    case AlignContent::SpaceEvenly:
      return Spread::Evenly;
  }
  return Spread::Start;
}

}  // namespace

// One in-flow child while its container is laid out. Lengths are kept by main and cross axis, with
// start and end in flow order, so one set of steps serves rows and columns, forwards and reversed.
// Sizes are border-box sizes without margins.
struct LayoutEngine::Item {
  LayoutId id;
  float m_main_start, m_main_end, m_cross_start, m_cross_end;
  bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
  float pb_main, pb_cross;
  std::optional<float> size_main, size_cross;
  float min_main, max_main, min_cross, max_cross;
  // basis is the size before flexing, hyp_main is basis clamped to the limits, and target_main is
  // the size after growing or shrinking. Lines are broken by hyp_main, but free space is shared
  // out from basis.
  float basis, hyp_main, target_main;
  float hyp_cross, target_cross;
  std::optional<float> baseline;
  float grow, shrink;
  bool frozen;
  Align align;
  // offset_main holds the clamping violation during resolve_flexible_lengths and becomes a
  // position only in place_items.
  float offset_main, offset_cross;

  float margins_main() const { return m_main_start + m_main_end; }
  float margins_cross() const { return m_cross_start + m_cross_end; }
};

namespace {
// A run of items on one line. first counts from the box's base in items_, not from the start of
// that vector, and offset is the distance from the cross start.
struct Line {
  size_t first;
  size_t count;
  float cross;
  float max_ascent;
  float offset;
};
// A stack shared by the containers being laid out on this thread. Each flex call works above its
// own line_base and cuts the vector back to it before returning.
thread_local std::vector<Line> t_lines;
}  // namespace

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

// Ids handed out earlier index nodes_, so they must not be used after this. t_lines needs no
// clearing, since each flex call removes what it added.
void LayoutEngine::clear() {
  nodes_.clear();
  children_.clear();
  items_.clear();
}

// Finds which outside inputs can change this box's result, so that matches compares only those.
// Padding on all four sides depends on the parent's width, as vertical padding resolves against
// the width too. Margins are left out because the container resolves them.
uint8_t LayoutEngine::own_reads(const Style& s) {
  auto fraction = [](const Length& l) { return l.unit == Length::Unit::Fraction; };
  uint8_t reads = 0;
  if (s.display == DisplayMode::Flex && s.flex_wrap != FlexWrap::NoWrap &&
      (s.flex_direction == FlexDirection::Column || s.flex_direction == FlexDirection::ColumnReverse)) {
    reads |= kReadsAvailableHeight;
  }
  if (fraction(s.size.width) || fraction(s.min_size.width) || fraction(s.max_size.width) ||
      fraction(s.padding.top) || fraction(s.padding.right) || fraction(s.padding.bottom) ||
      fraction(s.padding.left)) {
    reads |= kReadsParentWidth;
  }
  if (fraction(s.size.height) || fraction(s.min_size.height) || fraction(s.max_size.height)) {
    reads |= kReadsParentHeight;
  }
  return reads;
}

// Children must be requested first, as their nodes are read here. The style is kept by pointer and
// has to outlive the layout. The child ids are copied into one unbroken run of children_.
LayoutId LayoutEngine::request_layout(const Style& style, std::span<const LayoutId> children) {
  uint8_t below = 0;
  for (LayoutId c : children) below |= nodes_[c].reads;
  Node& n = nodes_.emplace_back();
  n.style = &style;
  n.first_child = static_cast<uint32_t>(children_.size());
  n.child_count = static_cast<uint32_t>(children.size());
  // Fractions in a child resolve against this box, not against this box's parent, so only the
  // available-height bit passes up.
  n.reads = static_cast<uint8_t>(own_reads(style) | (below & kReadsAvailableHeight));
  children_.insert(children_.end(), children.begin(), children.end());
  return static_cast<LayoutId>(nodes_.size() - 1);
}

// A leaf whose content size comes from a callback. context is handed back to measure as it is, so
// what it points to must stay alive while layouts are computed.
LayoutId LayoutEngine::request_measured_layout(const Style& style, MeasureFn measure, void* context) {
  Node& n = nodes_.emplace_back();
  n.style = &style;
  n.first_child = static_cast<uint32_t>(children_.size());
  n.measure = measure;
  n.context = context;
  n.reads = own_reads(style);
  return static_cast<LayoutId>(nodes_.size() - 1);
}

// Settles the root's size first, as it has no container to do so. An automatic width fills a
// definite available width less the margins: 800 with margins of 10 on both sides gives 780. An
// automatic height is left to the content, and so is the width of an absolutely positioned root.
void LayoutEngine::compute_layout(LayoutId root, Size<AvailableSpace> available) {
  const Style& s = *nodes_[root].style;
  OptSize parent{available.width.as_definite(), available.height.as_definite()};
  OptSize known;
  known.width = s.size.width.resolve(parent.width, rem_size_);
  known.height = s.size.height.resolve(parent.height, rem_size_);
  if (!known.width && available.width.is_definite() && s.position != Position::Absolute) {
    float margins = s.margin.left.resolve_or_zero(parent.width, rem_size_) +
                    s.margin.right.resolve_or_zero(parent.width, rem_size_);
    float min_w = s.min_size.width.resolve(parent.width, rem_size_).value_or(0);
    float max_w = s.max_size.width.resolve(parent.width, rem_size_).value_or(kInf);
    known.width = clamp_size(available.width.value - margins, min_w, max_w);
  }
  if (known.width && s.size.width.is_auto() == false) {
    float min_w = s.min_size.width.resolve(parent.width, rem_size_).value_or(0);
    float max_w = s.max_size.width.resolve(parent.width, rem_size_).value_or(kInf);
    known.width = clamp_size(*known.width, min_w, max_w);
  }
  if (known.height) {
    float min_h = s.min_size.height.resolve(parent.height, rem_size_).value_or(0);
    float max_h = s.max_size.height.resolve(parent.height, rem_size_).value_or(kInf);
    known.height = clamp_size(*known.height, min_h, max_h);
  }
  nodes_[root].location = {};
  compute(root, known, parent, available, true, {});
}

// Gives root coordinates, not an offset from the parent, and is meaningful only after
// compute_layout.
Bounds LayoutEngine::layout_bounds(LayoutId id) const {
  const Node& n = nodes_[id];
  return {n.absolute, n.size};
}

// How far the content reaches, counted from the border box's corner. For a container it is at
// least the box's own size, and more when children overflow to the right or bottom; for a leaf it
// equals the size.
Size<float> LayoutEngine::content_size(LayoutId id) const { return nodes_[id].content; }

// Clears the whole subtree and not just its top, so layout_bounds gives a descendant of a box that
// is not displayed an empty size.
void LayoutEngine::hide(LayoutId id, Point<float> origin) {
  Node& n = nodes_[id];
  n.location = {};
  n.absolute = origin;
  n.size = {};
  n.content = {};
  for (uint32_t i = 0; i < n.child_count; ++i) hide(children_[n.first_child + i], origin);
}

// A box's layout reads the available space on an axis only where its size on that axis is
// not known (flex_box), and the available height only through its items' cross space in a
// row and the line breaking of a wrapping column (a column's items are measured at their own
// main sizes); measured leaves never read it.
bool LayoutEngine::matches(const CacheEntry& e, const Node& n, OptSize known, OptSize parent_size,
                           Size<AvailableSpace> available, bool content_only) const {
  // content_only is part of the key because it drops the box's own size and limits, so equal
  // inputs can still give different results.
  if (!e.valid || e.content_only != content_only || !same(e.known, known)) return false;
  if (!known.width && e.available.width != available.width) return false;
  if (!known.height && (n.reads & kReadsAvailableHeight) && e.available.height != available.height) return false;
  if ((n.reads & kReadsParentWidth) && e.parent_size.width != parent_size.width) return false;
  if ((n.reads & kReadsParentHeight) && e.parent_size.height != parent_size.height) return false;
  return true;
}

// The entry for both measuring and placing. A measuring call may answer from the node's cache; a
// performing call never does, because it has to write positions and sizes through the whole
// subtree. content_only asks for the content's size without regard to the box's own width, height
// and limits, and counts only when measuring.
Measured LayoutEngine::compute(LayoutId id, OptSize known, OptSize parent_size, Size<AvailableSpace> available,
                               bool perform, Point<float> origin, bool content_only) {
  if (!perform) {
    if (!caching_) return compute_uncached(id, known, parent_size, available, false, origin, content_only);
    Node& n = nodes_[id];
    for (const CacheEntry& e : n.cache) {
      if (matches(e, n, known, parent_size, available, content_only)) return e.result;
    }
    Measured r = compute_uncached(id, known, parent_size, available, false, origin, content_only);
    Node& again = nodes_[id];
    CacheEntry& slot = again.cache[again.next_cache];
    // The index runs 0, 1, 2 and back to 0, so a new result replaces the oldest of the three.
    again.next_cache = static_cast<uint8_t>((again.next_cache + 1) % 3);
    slot = CacheEntry{known, available, parent_size, content_only, r, true};
    return r;
  }
  return compute_uncached(id, known, parent_size, available, true, origin, false);
}

// Handles hidden boxes and leaves, and passes boxes with children to flex. A leaf takes its known
// size, else its style's size, else its measured content. Padding and border are a floor under the
// last two, even against a maximum: 30 of padding with a maximum width of 20 gives 30.
Measured LayoutEngine::compute_uncached(LayoutId id, OptSize known, OptSize parent_size,
                                        Size<AvailableSpace> available, bool perform, Point<float> origin,
                                        bool content_only) {
  const Node& n = nodes_[id];
  const Style& s = *n.style;
  if (s.display == DisplayMode::None) {
    if (perform) hide(id, origin);
    return {};
  }
  if (n.child_count > 0) return flex(id, known, parent_size, available, perform, origin, content_only);

  float rem = rem_size_;
  std::optional<float> pw = parent_size.width;
  Edges<float> pad{std::max(0.0f, s.padding.top.resolve_or_zero(pw, rem)),
                   std::max(0.0f, s.padding.right.resolve_or_zero(pw, rem)),
                   std::max(0.0f, s.padding.bottom.resolve_or_zero(pw, rem)),
                   std::max(0.0f, s.padding.left.resolve_or_zero(pw, rem))};
  const Edges<float>& b = s.border_widths;
  float pb_w = pad.left + pad.right + b.left + b.right;
  float pb_h = pad.top + pad.bottom + b.top + b.bottom;
  float min_w = pb_w, max_w = kInf, min_h = pb_h, max_h = kInf;
  if (!content_only) {
    min_w = std::max(pb_w, s.min_size.width.resolve(parent_size.width, rem).value_or(0));
    max_w = s.max_size.width.resolve(parent_size.width, rem).value_or(kInf);
    min_h = std::max(pb_h, s.min_size.height.resolve(parent_size.height, rem).value_or(0));
    max_h = s.max_size.height.resolve(parent_size.height, rem).value_or(kInf);
  }
  std::optional<float> w = known.width;
  std::optional<float> h = known.height;
  if (!w && !content_only) {
    if (auto v = s.size.width.resolve(parent_size.width, rem)) w = clamp_size(*v, min_w, max_w);
  }
  if (!h && !content_only) {
    if (auto v = s.size.height.resolve(parent_size.height, rem)) h = clamp_size(*v, min_h, max_h);
  }
  Measured content{};
  if (n.measure) {
    // The measure function works in content-box terms: a known width of 100 with 10 of padding and
    // 1 of border on each side reaches it as 78.
    OptSize inner{minus(w, pb_w), minus(h, pb_h)};
    Size<AvailableSpace> avail{available.width.minus(pb_w), available.height.minus(pb_h)};
    content = n.measure(n.context, inner, avail);
  }
  float width = w ? *w : clamp_size(content.size.width + pb_w, min_w, max_w);
  float height = h ? *h : clamp_size(content.size.height + pb_h, min_h, max_h);
  std::optional<float> baseline;
  if (content.baseline) baseline = *content.baseline + pad.top + b.top;
  if (perform) {
    Node& m = nodes_[id];
    m.absolute = origin;
    m.size = {width, height};
    m.content = m.size;
  }
  return {{width, height}, baseline};
}

// A flex (or block) container's box, resolved once: its axes, padding and border, its limits,
// its inner size where known, the gaps, and where its items and lines start in the shared
// vectors. The main and cross sizes are filled in as the steps find them.
struct LayoutEngine::FlexBox {
  LayoutId id;
  const Style* style;
  bool block, row, reverse, wrap, wrap_reverse;
  Edges<float> pad, border;
  Size<float> pb, min_c, max_c;
  OptSize inner;
  std::optional<float> inner_main, inner_cross;
  AvailableSpace avail_main, avail_cross;
  float main_gap = 0, cross_gap = 0;
  // The box's items are the count entries of items_ from base; line_base and line_count do the
  // same for t_lines.
  size_t base = 0, count = 0;
  size_t line_base = 0, line_count = 0;
  float main_size = 0, cross_size = 0;
};

// The order of the steps matters. Lines need the items' hypothetical sizes, flexing needs the
// container's main size, cross sizes need the flexed main sizes because text wraps at them, and
// placing needs the final cross sizes of the lines.
Measured LayoutEngine::flex(LayoutId id, OptSize known, OptSize parent_size, Size<AvailableSpace> available,
                            bool perform, Point<float> origin, bool content_only) {
  FlexBox box = flex_box(id, known, parent_size, available, content_only);
  collect_items(box, perform, origin);
  collect_lines(box);
  box.main_size = container_main_size(box);
  for (size_t l = 0; l < box.line_count; ++l) resolve_flexible_lengths(box, l);
  cross_sizes(box);
  align_lines(box);
  place_items(box);

  Size<float> size = from_axes(box.main_size, box.cross_size, box.row);
  size.width += box.pb.width;
  size.height += box.pb.height;

  std::optional<float> baseline;
  if (box.count > 0) {
    const Item& first = items_[box.base];
    if (first.baseline) {
      // A baseline is a vertical distance, which is the cross offset in a row and the main offset
      // in a column.
      float off = box.row ? first.offset_cross : first.offset_main;
      baseline = box.border.top + box.pad.top + off + *first.baseline;
    }
  }

  if (perform) lay_out_items(box, size, origin);

  // Removes this box's entries so that the container above finds its own at the end again.
  // lay_out_items still reads them, so this has to come after it.
  items_.resize(box.base);
  t_lines.resize(box.line_base);
  return {size, baseline};
}

// A size passed in as known wins over the style and is not clamped here, so the caller must have
// applied the limits. Only a size read from the style is clamped.
LayoutEngine::FlexBox LayoutEngine::flex_box(LayoutId id, OptSize known, OptSize parent_size,
                                             Size<AvailableSpace> available, bool content_only) const {
  const float rem = rem_size_;
  const Style& s = *nodes_[id].style;
  FlexBox box{};
  box.id = id;
  box.style = &s;
  // A block container is laid out as a column that does not wrap or reverse and has no gaps;
  // collect_items also stops its items from flexing and stretches them across.
  box.block = s.display == DisplayMode::Block;
  box.row = !box.block && (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
  box.reverse = !box.block && (s.flex_direction == FlexDirection::RowReverse ||
                               s.flex_direction == FlexDirection::ColumnReverse);
  box.wrap = !box.block && s.flex_wrap != FlexWrap::NoWrap;
  box.wrap_reverse = !box.block && s.flex_wrap == FlexWrap::WrapReverse;
  const bool row = box.row;

  std::optional<float> pw = parent_size.width;
  box.pad = {std::max(0.0f, s.padding.top.resolve_or_zero(pw, rem)),
             std::max(0.0f, s.padding.right.resolve_or_zero(pw, rem)),
             std::max(0.0f, s.padding.bottom.resolve_or_zero(pw, rem)),
             std::max(0.0f, s.padding.left.resolve_or_zero(pw, rem))};
  box.border = s.border_widths;
  const Edges<float>& pad = box.pad;
  const Edges<float>& border = box.border;
  box.pb = {pad.left + pad.right + border.left + border.right, pad.top + pad.bottom + border.top + border.bottom};
  // With content_only these stay the only bounds, so the box's own limits cannot hide how large
  // its content is.
  box.min_c = {box.pb.width, box.pb.height};
  box.max_c = {kInf, kInf};
  if (!content_only) {
    box.min_c = {std::max(box.pb.width, s.min_size.width.resolve(parent_size.width, rem).value_or(0)),
                 std::max(box.pb.height, s.min_size.height.resolve(parent_size.height, rem).value_or(0))};
    box.max_c = {s.max_size.width.resolve(parent_size.width, rem).value_or(kInf),
                 s.max_size.height.resolve(parent_size.height, rem).value_or(kInf)};
  }
  OptSize own = known;
  if (!own.width && !content_only) {
    if (auto v = s.size.width.resolve(parent_size.width, rem)) {
      own.width = clamp_size(*v, box.min_c.width, box.max_c.width);
    }
  }
  if (!own.height && !content_only) {
    if (auto v = s.size.height.resolve(parent_size.height, rem)) {
      own.height = clamp_size(*v, box.min_c.height, box.max_c.height);
    }
  }
  box.inner = {minus(own.width, box.pb.width), minus(own.height, box.pb.height)};
  // Once the box's own size is settled its items are offered exactly the inner size; until then
  // they get what was offered to the box, less padding and border.
  Size<AvailableSpace> avail_inner{
      own.width ? AvailableSpace::definite(*box.inner.width) : available.width.minus(box.pb.width),
      own.height ? AvailableSpace::definite(*box.inner.height) : available.height.minus(box.pb.height)};

  box.inner_main = row ? box.inner.width : box.inner.height;
  box.inner_cross = row ? box.inner.height : box.inner.width;
  box.avail_main = row ? avail_inner.width : avail_inner.height;
  box.avail_cross = row ? avail_inner.height : avail_inner.width;
  if (!box.block) {
    Length gm = row ? s.gap.width : s.gap.height;
    Length gc = row ? s.gap.height : s.gap.width;
    box.main_gap = gm.resolve_or_zero(box.inner_main, rem);
    box.cross_gap = gc.resolve_or_zero(box.inner_cross, rem);
  }
  return box;
}

// Turns the in-flow children into Items with a base size and limits. Hidden and absolutely
// positioned children take no part in the flow. Each Item stays local until its measuring is done,
// because a nested container pushes onto items_ and cuts it back to the length it found.
void LayoutEngine::collect_items(FlexBox& box, bool perform, Point<float> origin) {
  const float rem = rem_size_;
  const Style& s = *box.style;
  const uint32_t first_child = nodes_[box.id].first_child;
  const uint32_t child_count = nodes_[box.id].child_count;
  const bool block = box.block, row = box.row, reverse = box.reverse, wrap_reverse = box.wrap_reverse;
  const OptSize inner = box.inner;
  box.base = items_.size();
  for (uint32_t c = 0; c < child_count; ++c) {
    LayoutId child = children_[first_child + c];
    const Style& cs = *nodes_[child].style;
    if (cs.display == DisplayMode::None) {
      if (perform) hide(child, origin);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    Item it{};
    it.id = child;
    // Margins and padding resolve against the inner width on all four sides, top and bottom
    // included.
    std::optional<float> ref_w = inner.width;
    auto margin = [&](const Length& l, bool& is_auto) {
      is_auto = l.is_auto();
      return l.resolve_or_zero(ref_w, rem);
    };
    bool al, ar, at, ab;
    float ml = margin(cs.margin.left, al), mr = margin(cs.margin.right, ar);
    float mt = margin(cs.margin.top, at), mb = margin(cs.margin.bottom, ab);
    if (row) {
      // Reversing swaps the ends: with margins of 5 left and 8 right, a reversed row has
      // m_main_start 8, as its items begin at the right edge. wrap_reverse does the same on the
      // cross axis.
      it.m_main_start = reverse ? mr : ml;
      it.m_main_end = reverse ? ml : mr;
      it.auto_main_start = reverse ? ar : al;
      it.auto_main_end = reverse ? al : ar;
      it.m_cross_start = wrap_reverse ? mb : mt;
      it.m_cross_end = wrap_reverse ? mt : mb;
      it.auto_cross_start = wrap_reverse ? ab : at;
      it.auto_cross_end = wrap_reverse ? at : ab;
    } else {
      it.m_main_start = reverse ? mb : mt;
      it.m_main_end = reverse ? mt : mb;
      it.auto_main_start = reverse ? ab : at;
      it.auto_main_end = reverse ? at : ab;
      it.m_cross_start = wrap_reverse ? mr : ml;
      it.m_cross_end = wrap_reverse ? ml : mr;
      it.auto_cross_start = wrap_reverse ? ar : al;
      it.auto_cross_end = wrap_reverse ? al : ar;
    }
    float ipl = std::max(0.0f, cs.padding.left.resolve_or_zero(ref_w, rem));
    float ipr = std::max(0.0f, cs.padding.right.resolve_or_zero(ref_w, rem));
    float ipt = std::max(0.0f, cs.padding.top.resolve_or_zero(ref_w, rem));
    float ipb = std::max(0.0f, cs.padding.bottom.resolve_or_zero(ref_w, rem));
    float pbw = ipl + ipr + cs.border_widths.left + cs.border_widths.right;
    float pbh = ipt + ipb + cs.border_widths.top + cs.border_widths.bottom;
    it.pb_main = row ? pbw : pbh;
    it.pb_cross = row ? pbh : pbw;
    std::optional<float> sw = cs.size.width.resolve(inner.width, rem);
    std::optional<float> sh = cs.size.height.resolve(inner.height, rem);
    it.size_main = row ? sw : sh;
    it.size_cross = row ? sh : sw;
    std::optional<float> minw = cs.min_size.width.resolve(inner.width, rem);
    std::optional<float> minh = cs.min_size.height.resolve(inner.height, rem);
    it.max_main = (row ? cs.max_size.width.resolve(inner.width, rem) : cs.max_size.height.resolve(inner.height, rem))
                      .value_or(kInf);
    it.max_cross = (row ? cs.max_size.height.resolve(inner.height, rem) : cs.max_size.width.resolve(inner.width, rem))
                       .value_or(kInf);
    it.min_cross = std::max(it.pb_cross, (row ? minh : minw).value_or(0));
    std::optional<float> min_main_set = row ? minw : minh;
    it.grow = block ? 0 : cs.flex_grow;
    it.shrink = block ? 0 : cs.flex_shrink;
    it.align = block ? Align::Stretch : (cs.align_self == Align::Auto ? s.align_items : cs.align_self);
    if (it.align == Align::Auto) it.align = Align::Stretch;
    // Baselines are horizontal, so items in a column have none to share and go to the start.
    if (!row && it.align == Align::Baseline) it.align = Align::Start;
    if (it.size_main) it.size_main = clamp_size(*it.size_main, std::max(it.pb_main, min_main_set.value_or(0)), it.max_main);
    if (it.size_cross) it.size_cross = clamp_size(*it.size_cross, it.min_cross, it.max_cross);

    // The cross size that content is measured with.
    std::optional<float> known_cross = it.size_cross;
    // An automatic cross margin takes up the free space itself, so such an item does not stretch.
    bool stretched = it.align == Align::Stretch && !it.size_cross && !it.auto_cross_start && !it.auto_cross_end;
    if (!known_cross && stretched && box.inner_cross) {
      // With an inner cross size of 200 and margins of 10 on both sides the item is measured at
      // 180, which is also what place_items gives it in a box that does not wrap.
      known_cross = clamp_size(*box.inner_cross - it.margins_cross(), it.min_cross, it.max_cross);
    }
    AvailableSpace cross_space = box.inner_cross ? AvailableSpace::definite(*box.inner_cross - it.margins_cross())
                                                 : box.avail_cross.minus(it.margins_cross());
    // An item whose width comes from its content but is capped (wrapped text in a box with a
    // maximum width) is measured down the column at the capped width, not at its content's.
    if (!known_cross && !row && it.max_cross < kInf) {
      // Asks for the content's width alone. With a cap of 300, content of 500 fixes the width at
      // 300 and the height is then that of the wrapped text; content of 120 leaves the width open.
      Measured free = compute(child, {}, inner, from_axes(AvailableSpace::max_content(), cross_space, row), false, {},
                              true);
      float content_cross = free.size.width;
      if (content_cross > it.max_cross) known_cross = clamp_size(content_cross, it.min_cross, it.max_cross);
    }

    // Flex base size.
    Length basis_len = block ? auto_length() : cs.flex_basis;
    // The base size is the first that exists of flex_basis, the item's own main size, and its size
    // at max-content.
    std::optional<float> basis = basis_len.resolve(box.inner_main, rem);
    bool from_content = false, from_size = false;
    if (!basis && it.size_main) {
      basis = it.size_main;
      from_size = true;
    }
    if (!basis) {
      Measured m = compute(child, from_axes<std::optional<float>>(std::nullopt, known_cross, row), inner,
                           from_axes(AvailableSpace::max_content(), cross_space, row), false, {});
      basis = row ? m.size.width : m.size.height;
      from_content = true;
    }
    it.basis = *basis;

    // The automatic minimum: no smaller than the content's minimum, unless it scrolls or clips.
    // An item that does not shrink from its own size never meets it: the minimum is at most
    // that size, and growing only adds to it.
    float min_main = min_main_set.value_or(0);
    // A basis set in the style still needs this minimum. With a basis of 0 and content no narrower
    // than 80, min_main and hyp_main are 80 while basis stays 0, so growth is shared from 0 but
    // the item never ends below 80.
    if (!min_main_set && !block && (it.shrink > 0 || !from_content) && !(it.shrink == 0 && from_size)) {
      Overflow ov = row ? cs.overflow.x : cs.overflow.y;
      if (ov == Overflow::Visible) {
        Measured m = compute(child, from_axes<std::optional<float>>(std::nullopt, known_cross, row), inner,
                             from_axes(AvailableSpace::min_content(), cross_space, row), false, {}, true);
        float content_min = row ? m.size.width : m.size.height;
        // The item's own size caps the automatic minimum: a width of 50 around content of 80 gives
        // a minimum of 50.
        if (it.size_main) content_min = std::min(content_min, *it.size_main);
        min_main = std::min(content_min, it.max_main);
      }
    }
    it.min_main = std::max(min_main, it.pb_main);
    it.hyp_main = clamp_size(it.basis, it.min_main, it.max_main);
    items_.push_back(it);
  }
  box.count = items_.size() - box.base;
}

// Fills lines greedily by outer hypothetical size. With a limit of 100, a gap of 10 and three
// items of 40, the sum runs 40, 90, 140, so the third item opens a second line. A new line takes
// its first item unchecked, so one larger than the limit still gets a place. No items means no
// lines.
void LayoutEngine::collect_lines(FlexBox& box) {
  std::vector<Line>& lines = t_lines;
  box.line_base = lines.size();
  float limit = kInf;
  if (box.wrap) {
    if (box.inner_main) {
      limit = *box.inner_main;
    } else if (box.avail_main.is_definite()) {
      limit = box.avail_main.value;
    } else if (box.avail_main.kind == AvailableSpace::Kind::MinContent) {
      // Any positive sum now exceeds the limit, which breaks the items into the shortest lines
      // they allow.
      limit = 0;
    }
  }
  float sum = 0;
  for (size_t i = 0; i < box.count; ++i) {
    const Item& it = items_[box.base + i];
    float outer = it.hyp_main + it.margins_main();
    if (lines.size() == box.line_base || (lines.back().count > 0 && sum + box.main_gap + outer > limit)) {
      lines.push_back(Line{i, 0, 0, 0, 0});
      sum = outer;
    } else {
      sum += box.main_gap + outer;
    }
    ++lines.back().count;
  }
  box.line_count = lines.size() - box.line_base;
}

// Without a known inner size the longest line decides. A row is also cut to a definite available
// width so that its items can shrink into it, while a column keeps the height its items ask for.
// Limits apply to the border box, so padding and border are added for the clamp and taken off
// again: 90 of items, 20 of padding and a minimum of 150 give 130.
float LayoutEngine::container_main_size(const FlexBox& box) const {
  if (box.inner_main) return *box.inner_main;
  const bool row = box.row;
  float longest = 0;
  for (size_t l = 0; l < box.line_count; ++l) {
    const Line& line = t_lines[box.line_base + l];
    float sum = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      const Item& it = items_[box.base + i];
      sum += it.hyp_main + it.margins_main();
    }
    sum += box.main_gap * static_cast<float>(line.count > 0 ? line.count - 1 : 0);
    longest = std::max(longest, sum);
  }
  if (row && box.avail_main.is_definite()) longest = std::min(longest, std::max(0.0f, box.avail_main.value));
  float pbm = row ? box.pb.width : box.pb.height;
  return clamp_size(longest + pbm, row ? box.min_c.width : box.min_c.height,
                    row ? box.max_c.width : box.max_c.height) -
         pbm;
}

// Shares out free space in rounds. With 300 of space and two bases of 100 that grow by 1 and 3,
// the first round gives 125 and 175. If the second item's maximum is 150 it is frozen there, and
// the next round gives the first item the 50 that remain, so both end at 150.
void LayoutEngine::resolve_flexible_lengths(const FlexBox& box, size_t line_index) {
  const Line line = t_lines[box.line_base + line_index];
  auto item = [&](size_t i) -> Item& { return items_[box.base + i]; };
  float space = box.main_size - box.main_gap * static_cast<float>(line.count > 0 ? line.count - 1 : 0);
  float hyp_sum = 0;
  for (size_t i = line.first; i < line.first + line.count; ++i) hyp_sum += item(i).hyp_main + item(i).margins_main();
  bool growing = hyp_sum < space;
  for (size_t i = line.first; i < line.first + line.count; ++i) {
    Item& it = item(i);
    it.target_main = it.hyp_main;
    float factor = growing ? it.grow : it.shrink;
    // These keep hyp_main: they have no factor, or a limit already holds them back in the
    // direction the line has to move.
    it.frozen = factor == 0 || (growing && it.basis > it.hyp_main) || (!growing && it.basis < it.hyp_main);
  }
  auto free_space = [&] {
    float used = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      const Item& it = item(i);
      used += (it.frozen ? it.target_main : it.basis) + it.margins_main();
    }
    return space - used;
  };
  const float initial_free = free_space();
  for (int guard = 0; guard < 64; ++guard) {
    bool all_frozen = true;
    float factors = 0, scaled = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      const Item& it = item(i);
      if (it.frozen) continue;
      all_frozen = false;
      factors += growing ? it.grow : it.shrink;
      scaled += it.shrink * std::max(0.0f, it.basis - it.pb_main);
    }
    if (all_frozen) break;
    float free = free_space();
    if (factors < 1) {
      // Factors that add up to less than 1 take only that part of the free space: one item that
      // grows by 0.5 with 100 free gets 50.
      float limited = initial_free * factors;
      if (std::fabs(limited) < std::fabs(free)) free = limited;
    }
    float total_violation = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      Item& it = item(i);
      if (it.frozen) continue;
      float target = it.basis;
      if (free != 0) {
        if (growing) {
          if (factors > 0) target = it.basis + free * it.grow / factors;
        } else if (scaled > 0) {
          // Shrinking is weighted by the base size without padding and border. With 200 of space
          // and bases of 100 and 200 that shrink equally and have no padding, the 100 too many
          // split 1 to 2, leaving about 66.7 and 133.3.
          target = it.basis + free * (it.shrink * std::max(0.0f, it.basis - it.pb_main)) / scaled;
        }
      }
      float clamped = clamp_size(target, it.min_main, it.max_main);
      it.target_main = clamped;
      it.offset_main = clamped - target;  // the violation, kept here for the freezing step
      total_violation += clamped - target;
    }
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      Item& it = item(i);
      if (it.frozen) continue;
      float v = it.offset_main;
      // A positive total means that raising items to their minimum cost more than holding others
      // to their maximum gave back, so the raised ones are frozen and the rest share again; a
      // negative total works the other way round. A total near zero freezes all and ends the
      // rounds.
      if (std::fabs(total_violation) < 1e-4f || (total_violation > 0 && v > 0) || (total_violation < 0 && v < 0)) {
        it.frozen = true;
      }
    }
  }
}

void LayoutEngine::cross_sizes(FlexBox& box) {
  const bool row = box.row;
  // The items' cross sizes; measuring may grow items_ and t_lines, so both are indexed afresh.
  for (size_t i = 0; i < box.count; ++i) {
    Item& it = items_[box.base + i];
    bool need_baseline = it.align == Align::Baseline;
    // The set size already answers the question, so measuring is needed only for a baseline.
    if (it.size_cross && !need_baseline) {
      it.hyp_cross = *it.size_cross;
      continue;
    }
    AvailableSpace cross_space = box.inner_cross ? AvailableSpace::definite(*box.inner_cross - it.margins_cross())
                                                 : box.avail_cross.minus(it.margins_cross());
    LayoutId child = it.id;
    float target = it.target_main;
    std::optional<float> cross_known = it.size_cross;
    // The flexed main size goes in as known, so wrapped text in a row reports the height it has at
    // its final width.
    Measured m = compute(child, from_axes<std::optional<float>>(target, cross_known, row), box.inner,
                         from_axes(AvailableSpace::definite(target), cross_space, row), false, {});
    Item& again = items_[box.base + i];
    again.hyp_cross = cross_known ? *cross_known : clamp_size(row ? m.size.height : m.size.width, again.min_cross,
                                                              again.max_cross);
    again.baseline = m.baseline;
  }

  // The lines' cross sizes.
  std::vector<Line>& lines = t_lines;
  for (size_t l = 0; l < box.line_count; ++l) {
    Line& line = lines[box.line_base + l];
    float max_outer = 0, max_ascent = 0, max_descent = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      const Item& it = items_[box.base + i];
      float outer = it.hyp_cross + it.margins_cross();
      if (it.align == Align::Baseline) {
        // An item without a baseline is lined up by its bottom edge.
        float ascent = it.baseline.value_or(it.hyp_cross) + it.m_cross_start;
        max_ascent = std::max(max_ascent, ascent);
        max_descent = std::max(max_descent, outer - ascent);
      }
      max_outer = std::max(max_outer, outer);
    }
    line.max_ascent = max_ascent;
    // Shared baselines can need more room than the largest item: ascents of 20 and 12 with
    // descents of 5 and 10 take 30, though the items are only 25 and 22 high.
    line.cross = std::max(max_outer, max_ascent + max_descent);
  }

  // The container's cross size.
  const size_t line_count = box.line_count;
  // A single line in an unwrapped box takes the whole cross size, so items stretch and align
  // against the box and not against the largest item. Wrapped lines keep their own sizes, and
  // align_lines deals with what is left.
  if (!box.wrap && box.inner_cross) {
    box.cross_size = *box.inner_cross;
    if (line_count == 1) lines[box.line_base].cross = box.cross_size;
  } else {
    float total = box.cross_gap * static_cast<float>(line_count > 0 ? line_count - 1 : 0);
    for (size_t l = 0; l < line_count; ++l) total += lines[box.line_base + l].cross;
    if (box.inner_cross) {
      box.cross_size = *box.inner_cross;
    } else {
      // A column's width is held to the available width, while a row may become higher than the
      // available height.
      if (!row && box.avail_cross.is_definite()) total = std::min(total, std::max(0.0f, box.avail_cross.value));
      float pbc = row ? box.pb.height : box.pb.width;
      box.cross_size = clamp_size(total + pbc, row ? box.min_c.height : box.min_c.width,
                                  row ? box.max_c.height : box.max_c.width) -
                       pbc;
    }
    if (!box.wrap && line_count == 1) lines[box.line_base].cross = box.cross_size;
  }
}

// align_content counts only in a wrapping box. Stretch divides free space equally, so 30 free adds
// 10 to each of three lines, and leaves the lines alone when they overflow. This has to run before
// place_items, which stretches items to line.cross.
void LayoutEngine::align_lines(const FlexBox& box) {
  std::vector<Line>& lines = t_lines;
  const size_t line_count = box.line_count;
  float total = box.cross_gap * static_cast<float>(line_count > 0 ? line_count - 1 : 0);
  for (size_t l = 0; l < line_count; ++l) total += lines[box.line_base + l].cross;
  float free = box.cross_size - total;
  float start = 0, between = 0;
  if (box.wrap && line_count > 0) {
    float n = static_cast<float>(line_count);
    if (box.style->align_content == AlignContent::Stretch) {
      if (free > 0) {
        for (size_t l = 0; l < line_count; ++l) lines[box.line_base + l].cross += free / n;
      }
    } else {
      std::tie(start, between) = spread(spread_of(box.style->align_content), free, n);
    }
  }
  float cursor = start;
  for (size_t l = 0; l < line_count; ++l) {
    Line& line = lines[box.line_base + l];
    line.offset = cursor;
    cursor += line.cross + box.cross_gap + between;
  }
}

// Works in flow order from the main and cross start and mirrors each offset last, so reversed
// boxes share the same arithmetic.
void LayoutEngine::place_items(const FlexBox& box) {
  const float main_size = box.main_size, main_gap = box.main_gap;
  for (size_t l = 0; l < box.line_count; ++l) {
    const Line line = t_lines[box.line_base + l];
    float used = main_gap * static_cast<float>(line.count > 0 ? line.count - 1 : 0);
    int auto_margins = 0;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      Item& it = items_[box.base + i];
      bool stretch = it.align == Align::Stretch && !it.size_cross && !it.auto_cross_start && !it.auto_cross_end;
      it.target_cross = stretch ? clamp_size(line.cross - it.margins_cross(), it.min_cross, it.max_cross) : it.hyp_cross;
      used += it.target_main + it.margins_main();
      auto_margins += it.auto_main_start + it.auto_main_end;
    }
    float free = main_size - used;
    float per_auto = 0, start = 0, between = 0;
    float n = static_cast<float>(line.count);
    // Automatic margins take the free space before justify_content does: with 100 free and one
    // automatic start margin, on the last item, that item moves 100 towards the end. On a line
    // that overflows they add nothing and justify_content applies.
    if (free > 0 && auto_margins > 0) {
      per_auto = free / static_cast<float>(auto_margins);
    } else {
      std::tie(start, between) = spread(spread_of(box.style->justify_content), free, n);
    }
    float cursor = start;
    for (size_t i = line.first; i < line.first + line.count; ++i) {
      Item& it = items_[box.base + i];
      cursor += (it.auto_main_start ? per_auto : 0) + it.m_main_start;
      // In a reversed box of 300, a first item of 100 without margins has cursor 0 and lands at
      // 200.
      it.offset_main = box.reverse ? main_size - cursor - it.target_main : cursor;
      cursor += it.target_main + it.m_main_end + (it.auto_main_end ? per_auto : 0) + main_gap + between;

      float outer = it.target_cross + it.margins_cross();
      float cross_free = line.cross - outer;
      float off;
      // Automatic cross margins overrule align. With 40 free, two of them move the item by 20 and
      // so centre it, and a start margin alone moves it by 40.
      if ((it.auto_cross_start || it.auto_cross_end) && cross_free > 0) {
        int autos = it.auto_cross_start + it.auto_cross_end;
        off = it.m_cross_start + (it.auto_cross_start ? cross_free / static_cast<float>(autos) : 0);
      } else {
        switch (it.align) {
          case Align::End:
            off = cross_free + it.m_cross_start;
            break;
          case Align::Center:
            off = cross_free / 2 + it.m_cross_start;
            break;
          case Align::Baseline:
            // Moves the item until its baseline meets the line's: a max_ascent of 20 and a
            // baseline of 12 without margins give 8.
            off = line.max_ascent - (it.baseline.value_or(it.hyp_cross) + it.m_cross_start) + it.m_cross_start;
            break;
          default:
            off = it.m_cross_start;
            break;
        }
      }
      float logical = line.offset + off;
      // Mirrors within the whole box, which reverses the order of the lines too: in a cross size
      // of 100, an item of 20 at 0 lands at 80.
      it.offset_cross = box.wrap_reverse ? box.cross_size - logical - it.target_cross : logical;
    }
  }
}

// Stores this box's result and performs the layout of its children, in-flow items first. Item
// offsets count from the content box, so border and padding are added to get the location in the
// border box, and origin to get the absolute position.
void LayoutEngine::lay_out_items(const FlexBox& box, Size<float> size, Point<float> origin) {
  const LayoutId id = box.id;
  const bool row = box.row, reverse = box.reverse, wrap_reverse = box.wrap_reverse;
  const Edges<float>& pad = box.pad;
  const Edges<float>& border = box.border;
  {
    Node& self = nodes_[id];
    self.absolute = origin;
    self.size = size;
  }
  // Both inner sizes are final here, so fractions inside the children resolve even on an axis that
  // was still unknown while measuring.
  Size<std::optional<float>> child_parent{size.width - box.pb.width, size.height - box.pb.height};
  float extent_x = size.width, extent_y = size.height;
  for (size_t i = 0; i < box.count; ++i) {
    // A copy, because compute can push onto items_ and move its storage.
    const Item it = items_[box.base + i];
    Point<float> loc = row ? Point<float>{it.offset_main, it.offset_cross} : Point<float>{it.offset_cross, it.offset_main};
    loc.x += border.left + pad.left;
    loc.y += border.top + pad.top;
    nodes_[it.id].location = loc;
    Size<float> sz = from_axes(it.target_main, it.target_cross, row);
    compute(it.id, {sz.width, sz.height}, child_parent,
            {AvailableSpace::definite(sz.width), AvailableSpace::definite(sz.height)}, true, origin + loc);
    // Margins were stored in flow order, so the one on the right has to be picked by direction: in
    // a reversed row it is m_main_start.
    float end_main = row ? loc.x + sz.width + (reverse ? it.m_main_start : it.m_main_end)
                         : loc.x + sz.width + (wrap_reverse ? it.m_cross_start : it.m_cross_end);
    float end_cross = row ? loc.y + sz.height + (wrap_reverse ? it.m_cross_start : it.m_cross_end)
                          : loc.y + sz.height + (reverse ? it.m_main_start : it.m_main_end);
    extent_x = std::max(extent_x, end_main + pad.right + border.right);
    extent_y = std::max(extent_y, end_cross + pad.bottom + border.bottom);
  }
  const uint32_t first_child = nodes_[id].first_child;
  const uint32_t child_count = nodes_[id].child_count;
  for (uint32_t c = 0; c < child_count; ++c) {
    LayoutId child = children_[first_child + c];
    const Style& cs = *nodes_[child].style;
    if (cs.display == DisplayMode::None || cs.position != Position::Absolute) continue;
    // Absolute children wait until here because their insets need the box's final size. They
    // cannot change that size, but they can extend the content.
    layout_absolute(child, nodes_[id], size, border, pad, row, origin);
    const Node& cn = nodes_[child];
    extent_x = std::max(extent_x, cn.location.x + cn.size.width + pad.right + border.right);
    extent_y = std::max(extent_y, cn.location.y + cn.size.height + pad.bottom + border.bottom);
  }
  nodes_[id].content = {extent_x, extent_y};
}

// Sizes and places a child against the padding box, which is the border box without its borders.
// On each axis the size comes from the style, else from two opposite insets, else from the
// content.
void LayoutEngine::layout_absolute(LayoutId child, const Node& parent, Size<float> border_box,
                                   const Edges<float>& border, const Edges<float>& padding, bool row,
                                   Point<float> origin) {
  const float rem = rem_size_;
  const Style& ps = *parent.style;
  const Style& cs = *nodes_[child].style;
  Size<float> cb{border_box.width - border.left - border.right, border_box.height - border.top - border.bottom};
  std::optional<float> cw = cb.width, ch = cb.height;
  float ml = cs.margin.left.resolve_or_zero(cw, rem), mr = cs.margin.right.resolve_or_zero(cw, rem);
  float mt = cs.margin.top.resolve_or_zero(cw, rem), mb = cs.margin.bottom.resolve_or_zero(cw, rem);
  std::optional<float> left = cs.inset.left.resolve(cw, rem), right = cs.inset.right.resolve(cw, rem);
  std::optional<float> top = cs.inset.top.resolve(ch, rem), bottom = cs.inset.bottom.resolve(ch, rem);
  float min_w = cs.min_size.width.resolve(cw, rem).value_or(0), max_w = cs.max_size.width.resolve(cw, rem).value_or(kInf);
  float min_h = cs.min_size.height.resolve(ch, rem).value_or(0),
        max_h = cs.max_size.height.resolve(ch, rem).value_or(kInf);
  std::optional<float> w = cs.size.width.resolve(cw, rem);
  std::optional<float> h = cs.size.height.resolve(ch, rem);
  // In a padding box 200 wide, left 10 and right 20 without margins give 170. Insets that leave
  // less than nothing are raised to the minimum by the clamp that follows.
  if (!w && left && right) w = cb.width - *left - *right - ml - mr;
  if (!h && top && bottom) h = cb.height - *top - *bottom - mt - mb;
  if (w) w = clamp_size(*w, min_w, max_w);
  if (h) h = clamp_size(*h, min_h, max_h);
  Size<AvailableSpace> avail{AvailableSpace::definite(cb.width - left.value_or(0) - right.value_or(0) - ml - mr),
                             AvailableSpace::definite(cb.height - top.value_or(0) - bottom.value_or(0) - mt - mb)};
  // Only measures, because a box held by its right or bottom edge cannot be placed before its size
  // is known.
  Measured m = compute(child, {w, h}, {cw, ch}, avail, false, {});
  float width = w ? *w : clamp_size(m.size.width, min_w, max_w);
  // Shrink to fit: a box that took all the space left is still never narrower than its content
  // can be (a submenu placed past its parent's right edge has less than none).
  if (!w && m.size.width >= avail.width.value - 0.01f) {
    Measured narrowest = compute(child, {std::nullopt, h}, {cw, ch}, {AvailableSpace::min_content(), avail.height},
                                 false, {});
    if (narrowest.size.width > m.size.width) {
      // With 40 available and content that needs 90, the width becomes 90 unless a maximum holds
      // it lower, and the content is measured again because its height depends on the width.
      width = clamp_size(narrowest.size.width, min_w, max_w);
      m = compute(child, {width, h}, {cw, ch}, {AvailableSpace::definite(width), avail.height}, false, {});
    }
  }
  float height = h ? *h : clamp_size(m.size.height, min_h, max_h);

  // Without insets the box sits where the container's alignment would put a single item.
  auto static_offset = [](float space, float size, int mode) {
    // Mode 1 is the end, 2 the centre and 0 the start: a space of 100 and a size of 40 give 60, 30
    // and 0.
    return mode == 1 ? space - size : mode == 2 ? (space - size) / 2 : 0.0f;
  };
  auto justify_mode = [&] {
    return ps.justify_content == Justify::End ? 1 : ps.justify_content == Justify::Center ? 2 : 0;
  };
  auto align_mode = [&] {
    Align a = cs.align_self == Align::Auto ? ps.align_items : cs.align_self;
    return a == Align::End ? 1 : a == Align::Center ? 2 : 0;
  };
  bool block = ps.display == DisplayMode::Block;
  float content_w = cb.width - padding.left - padding.right;
  float content_h = cb.height - padding.top - padding.bottom;
  float x, y;
  // When both insets are set, left decides the position and right acts only on the size; top and
  // bottom work the same way.
  if (left) {
    x = border.left + *left + ml;
  } else if (right) {
    x = border.left + cb.width - *right - width - mr;
  } else {
    // Horizontal is the main axis in a row and the cross axis in a column, so x and y swap the two
    // modes. In a block both use the start.
    int mode = block ? 0 : (row ? justify_mode() : align_mode());
    x = border.left + padding.left + ml + static_offset(content_w - ml - mr, width, mode);
  }
  if (top) {
    y = border.top + *top + mt;
  } else if (bottom) {
    y = border.top + cb.height - *bottom - height - mb;
  } else {
    int mode = block ? 0 : (row ? align_mode() : justify_mode());
    y = border.top + padding.top + mt + static_offset(content_h - mt - mb, height, mode);
  }
  nodes_[child].location = {x, y};
  // Runs last, with size and position settled, to store the results for the child's whole subtree.
  compute(child, {width, height}, {cw, ch}, {AvailableSpace::definite(width), AvailableSpace::definite(height)}, true,
          origin + Point<float>{x, y});
}

}  // namespace frame
