/*
 * Walks the current stack with libbacktrace into a caller's array and writes frames and source
 * places as text into fixed buffers. prepare_backtraces() has to run first, because it creates the
 * shared state; until then a capture returns no frames and a location reads as unknown. Names can
 * be demangled while frames are written or afterwards in the finished text.
 */
#include "zorv_app/crash/backtrace.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zorv_app::crash {

namespace {

std::atomic<backtrace_state*> g_state{nullptr};

// Lookup errors are dropped on purpose: the results keep their starting values, such as a null
// name or file, and the writers print placeholders for a null name or location.
void ignore_error(void*, const char*, int) {}

// The array belongs to the caller. count is below capacity whenever take_frame is entered, since a
// capacity of 0 is turned away beforehand.
struct Capture {
  Frame* frames;
  size_t capacity;
  size_t count;
};

void take_symbol(void* data, uintptr_t, const char* name, uintptr_t, uintptr_t) {
  *static_cast<const char**>(data) = name;
}

int take_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto* capture = static_cast<Capture*>(data);
  if (pc == static_cast<uintptr_t>(-1)) return 1;  // past the outermost frame
  // Without debug information there is no function name, so the symbol table is asked; take_symbol
  // writes straight into this parameter, which may stay null.
  if (function == nullptr) {
    backtrace_syminfo(g_state.load(), pc, take_symbol, ignore_error, &function);
  }
  capture->frames[capture->count++] = Frame{pc, function, file, line};
  // A nonzero return ends the walk. Stopping as soon as the array is full keeps the next call from
  // writing past its end.
  return capture->count == capture->capacity ? 1 : 0;
}

int count_frame(void*, uintptr_t) { return 0; }

struct Place {
  const char* file = nullptr;
  int line = 0;
};

int take_place(void* data, uintptr_t, const char* file, int line, const char*) {
  auto* place = static_cast<Place*>(data);
  // An entry without a file gives no place, so the search goes on to the next enclosing call.
  if (file == nullptr) return 0;
  *place = Place{file, line};
  return 1;  // the innermost inlined call is where the instruction is
}

}  // namespace

void prepare_backtraces() {
  if (g_state.load() != nullptr) return;
  // The null file name lets the library find the running executable itself, and threaded=1 allows
  // several threads to use the state.
  g_state.store(backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr));
  // The first unwind sets up the unwinder's caches outside any signal handler.
  backtrace_simple(g_state.load(), 0, count_frame, ignore_error, nullptr);
}

size_t capture_frames(Frame* frames, size_t capacity) {
  backtrace_state* state = g_state.load();
  if (state == nullptr || capacity == 0) return 0;
  Capture capture{frames, capacity, 0};
  // Skipping 0 frames starts the trace at the caller of backtrace_full, which is this function.
  backtrace_full(state, 0, take_frame, ignore_error, &capture);
  return capture.count;
}

void append_location_of(uintptr_t pc, zorv_base::FixedText& out) {
  Place place;
  if (backtrace_state* state = g_state.load(); state != nullptr && pc != 0) {
    backtrace_pcinfo(state, pc, take_place, ignore_error, &place);
  }
  if (place.file == nullptr) {
    out.append("(unknown):0:0");
    return;
  }
  // The column is a fixed 0, because the lookup reports only file and line.
  out.append(place.file).append(":").append_decimal(place.line).append(":0");
}

namespace {

// The name of a frame line "   3: 0x5612 - name", or empty for any other line.
std::string_view frame_name(std::string_view line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  size_t digits = line.find_first_not_of("0123456789", i);
  // The npos test must come before substr, which throws for a start past the end. In the example
  // above, digits is 4, the hex digits run from 8 to 12, and the name starts at 15.
  if (digits == i || digits == std::string_view::npos || line.substr(digits, 4) != ": 0x") return {};
  size_t hex = line.find_first_not_of("0123456789abcdef", digits + 4);
  if (hex == digits + 4 || hex == std::string_view::npos || line.substr(hex, 3) != " - ") return {};
  return line.substr(hex + 3);
}

}  // namespace

std::string demangle_frame_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::string_view name = frame_name(line);
    char* demangled = nullptr;
    // The prefix test matters because __cxa_demangle also accepts bare type codes: a C function
    // named "i" would turn into "int".
    if (name.starts_with("_Z")) {
      int status = 0;
      demangled = abi::__cxa_demangle(std::string(name).c_str(), nullptr, nullptr, &status);
    }
    if (demangled != nullptr) {
      // The name is the tail of the line, so cutting its length off leaves the index and address
      // unchanged.
      out.append(line.substr(0, line.size() - name.size())).append(demangled);
      std::free(demangled);
    } else {
      out.append(line);
    }
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

void append_frames(const Frame* frames, size_t count, bool demangle, zorv_base::FixedText& out) {
  for (size_t i = 0; i < count; ++i) {
    const Frame& frame = frames[i];
    char index[8];
    zorv_base::FixedText index_text(index, sizeof index);
    index_text.append_unsigned(i);
    // Pads the index to four columns, so 3 gives "   3" and 12 gives "  12". frame_name() parses
    // this same layout, so the two must change together.
    for (size_t pad = index_text.size(); pad < 4; ++pad) out.append(" ");
    out.append(index_text.view()).append(": ").append_hex(frame.pc).append(" - ");
    char* demangled = nullptr;
    // Demangling allocates memory; passing false avoids that here and leaves the names for
    // demangle_frame_names().
    if (demangle && frame.function != nullptr) {
      int status = 0;
      demangled = abi::__cxa_demangle(frame.function, nullptr, nullptr, &status);
    }
    out.append(demangled != nullptr ? demangled : frame.function != nullptr ? frame.function : "<unknown>");
    std::free(demangled);
    out.append("\n");
    if (frame.file != nullptr) {
      out.append("                at ").append(frame.file).append(":").append_decimal(frame.line).append("\n");
    }
  }
}

}  // namespace zorv_app::crash
