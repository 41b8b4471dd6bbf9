#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_base/utf8.h"

// Every span stays inside its line and after the previous one, and no line holds a control
// character.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw = zorv_base::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& line : zorv_app::commit_box::terminal_output::parse(raw)) {
    uint32_t at = 0;
    for (const auto& span : line.spans) {
      if (span.start < at || span.start >= span.end || span.end > line.text.size()) std::abort();
      at = span.end;
    }
    for (char c : line.text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  }
  return 0;
}
