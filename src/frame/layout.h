#pragma once

// The layout engine: CSS flexbox (and a block layout for plain boxes) over a tree of nodes
// built anew every frame. Nodes point at the styles of the elements that requested them; a
// leaf may carry a measure function (text). Storage is kept from frame to frame.
//
// Sizes are border-box sizes. A root laid out in a definite space fills its width unless its
// style says otherwise; its height follows its content.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frame/geometry.h"
#include "frame/style.h"

namespace frame {

using LayoutId = uint32_t;

struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;

  static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
  std::optional<float> as_definite() const { return is_definite() ? std::optional<float>(value) : std::nullopt; }
  AvailableSpace minus(float amount) const { return is_definite() ? definite(value - amount) : *this; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

struct Measured {
  Size<float> size;
  std::optional<float> baseline;  // from the top of the box
};

// Measures a leaf's content box: `known` are sizes fixed by the parent, `available` the space.
// Leaves are laid out by width: the result may depend on `known.width` or, where that is not
// given, on `available.width`, but never on the available height (a measurement is reused
// for any available height).
using MeasureFn = Measured (*)(void* context, Size<std::optional<float>> known, Size<AvailableSpace> available);

class LayoutEngine {
 public:
  LayoutEngine();
  ~LayoutEngine();
  LayoutEngine(const LayoutEngine&) = delete;
  LayoutEngine& operator=(const LayoutEngine&) = delete;

  // Forgets every node (start of a frame); storage is kept.
  void clear();
  void set_rem_size(float rem) { rem_size_ = rem; }

  LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
  LayoutId request_measured_layout(const Style& style, MeasureFn measure, void* context);

  // Lays out the tree under `root` (which becomes a root at origin 0, 0).
  void compute_layout(LayoutId root, Size<AvailableSpace> available);

  // Bounds relative to the origin of the node's root.
  Bounds layout_bounds(LayoutId id) const;
  // The extent of the node's children and padding, measured from its border box's origin:
  // what a scroll container scrolls over.
  Size<float> content_size(LayoutId id) const;
  size_t node_count() const { return nodes_.size(); }

  // Off, every measurement is computed anew: the reference the cache is checked against.
  void set_caching(bool on) { caching_ = on; }

 private:
  // A measurement, found again for the same inputs. Inputs that cannot change the result are
  // left out of the match: the available space on an axis whose size is known, the available
  // height where no node below reads it, the parent's size where no fraction refers to it.
  struct CacheEntry {
    Size<std::optional<float>> known;
    Size<AvailableSpace> available;
    Size<std::optional<float>> parent_size;
    bool content_only;
    Measured result;
    bool valid = false;
  };
  // What a node's layout reads besides its known sizes (see CacheEntry).
  enum Reads : uint8_t {
    kReadsAvailableHeight = 1,  // a wrapping column at or below it breaks its lines by it
    kReadsParentWidth = 2,      // a fraction of the width in its size, limits or padding
    kReadsParentHeight = 4,     // a fraction of the height in its size or limits
  };
  struct Node {
    const Style* style;
    uint32_t first_child = 0;
    uint32_t child_count = 0;
    MeasureFn measure = nullptr;
    void* context = nullptr;
    Point<float> location;  // in the parent's border box
    Point<float> absolute;  // from the root's origin
    Size<float> size;
    Size<float> content;
    CacheEntry cache[3];
    uint8_t next_cache = 0;
    uint8_t reads = 0;
  };
  static uint8_t own_reads(const Style& style);
  bool matches(const CacheEntry& e, const Node& n, Size<std::optional<float>> known,
               Size<std::optional<float>> parent_size, Size<AvailableSpace> available, bool content_only) const;
  struct Item;

  // `content_only` sizes the node by its content, leaving out its own size and limits.
  Measured compute(LayoutId id, Size<std::optional<float>> known, Size<std::optional<float>> parent_size,
                   Size<AvailableSpace> available, bool perform, Point<float> origin, bool content_only = false);
  Measured compute_uncached(LayoutId id, Size<std::optional<float>> known, Size<std::optional<float>> parent_size,
                            Size<AvailableSpace> available, bool perform, Point<float> origin, bool content_only);
  Measured flex(LayoutId id, Size<std::optional<float>> known, Size<std::optional<float>> parent_size,
                Size<AvailableSpace> available, bool perform, Point<float> origin, bool content_only);

  // The steps of a flex container's layout, in order.
  struct FlexBox;
  FlexBox flex_box(LayoutId id, Size<std::optional<float>> known, Size<std::optional<float>> parent_size,
                   Size<AvailableSpace> available, bool content_only) const;
  void collect_items(FlexBox& box, bool perform, Point<float> origin);
  void collect_lines(FlexBox& box);
  float container_main_size(const FlexBox& box) const;
  void resolve_flexible_lengths(const FlexBox& box, size_t line_index);
  void cross_sizes(FlexBox& box);
  void align_lines(const FlexBox& box);
  void place_items(const FlexBox& box);
  void lay_out_items(const FlexBox& box, Size<float> size, Point<float> origin);

  void hide(LayoutId id, Point<float> origin);
  void layout_absolute(LayoutId child, const Node& parent, Size<float> border_box, const Edges<float>& border,
                       const Edges<float>& padding, bool row, Point<float> origin);

  std::vector<Node> nodes_;
  std::vector<LayoutId> children_;
  std::vector<Item> items_;
  float rem_size_ = 16;
  bool caching_ = true;
};

}  // namespace frame
