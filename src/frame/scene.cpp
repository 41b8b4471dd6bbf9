/*
 * Appends each primitive to the list of its kind and notes kind and index in one order list, which
 * alone keeps the paint order across the lists. Those indices stay valid until clear() empties all
 * the lists together. Path commands share one list, where each path owns a contiguous range.
 */
#include "frame/scene.h"

#include "frame/kept_storage.h"

namespace frame {

namespace {
template <class T>
uint32_t append(std::vector<T>& v, T value) {
  v.push_back(std::move(value));
  return static_cast<uint32_t>(v.size() - 1);
}
}  // namespace

void Scene::clear() {
  // Ticked once per clear, so all the lists get the same trim decision.
  const bool trim = trim_clock_.tick();
  empty_keeping(order_, trim);
  empty_keeping(quads_, trim);
  empty_keeping(shadows_, trim);
  empty_keeping(underlines_, trim);
  empty_keeping(glyphs_, trim);
  empty_keeping(icons_, trim);
  empty_keeping(images_, trim);
  empty_keeping(paths_, trim);
  empty_keeping(commands_, trim);
}

size_t Scene::storage_bytes() const {
  // Qualified because the member function hides the free one of the same name.
  return frame::storage_bytes(order_) + frame::storage_bytes(quads_) + frame::storage_bytes(shadows_) +
         frame::storage_bytes(underlines_) + frame::storage_bytes(glyphs_) + frame::storage_bytes(icons_) +
         frame::storage_bytes(images_) + frame::storage_bytes(paths_) + frame::storage_bytes(commands_);
}

void Scene::push(const Quad& q) { order_.push_back({PrimitiveKind::Quad, append(quads_, q)}); }
void Scene::push(const Shadow& s) { order_.push_back({PrimitiveKind::Shadow, append(shadows_, s)}); }
void Scene::push(const Underline& u) { order_.push_back({PrimitiveKind::Underline, append(underlines_, u)}); }
void Scene::push(const GlyphSprite& g) { order_.push_back({PrimitiveKind::Glyph, append(glyphs_, g)}); }
void Scene::push(IconSprite i) { order_.push_back({PrimitiveKind::Icon, append(icons_, std::move(i))}); }
void Scene::push(ImageSprite i) { order_.push_back({PrimitiveKind::Image, append(images_, std::move(i))}); }

// Overwrites the caller's range fields: with 4 commands stored and 3 given, the path gets first 4
// and count 3. The start must be read before the insert, and the span must not point into this
// scene's own commands, which the insert may reallocate.
void Scene::push_path(PathPrimitive p, std::span<const PathCommand> commands) {
  p.first_command = static_cast<uint32_t>(commands_.size());
  p.command_count = static_cast<uint32_t>(commands.size());
  commands_.insert(commands_.end(), commands.begin(), commands.end());
  order_.push_back({PrimitiveKind::Path, append(paths_, p)});
}

}  // namespace frame
