#include "zorv_app/repo/short_id.h"

namespace zorv_app::repo {

frame::SharedString short_id(const zorv_git::Oid& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[7];
  for (size_t i = 0; i < 7; ++i) {
    const uint8_t byte = id.bytes[i / 2];
    text[i] = kDigits[i % 2 == 0 ? byte >> 4 : byte & 0xF];
  }
  return frame::SharedString(std::string_view(text, 7));
}

}  // namespace zorv_app::repo
