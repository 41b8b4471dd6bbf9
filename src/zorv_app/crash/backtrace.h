#pragma once

// The calling thread's backtrace through GCC's libbacktrace, which unwinds and reads debug
// information into memory it maps itself (no malloc), so a signal handler may use it once its
// state exists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorv_base/panic.h"

namespace zorv_app::crash {

// One frame; an inlined call is a frame of its own. The texts live as long as the process.
struct Frame {
  uintptr_t pc = 0;
  const char* function = nullptr;  // from the debug information, else the symbol table
  const char* file = nullptr;
  int line = 0;
};

// Creates the symboliser's state and runs the unwinder once. Called once, at install time.
void prepare_backtraces();

// The calling thread's frames, innermost first; the number stored.
size_t capture_frames(Frame* frames, size_t capacity);

// "<file>:<line>:0" of a code address (its column is not known), or "(unknown):0:0".
void append_location_of(uintptr_t pc, zorv_base::FixedText& out);

// Every frame in full form: its index, address and name, and "at <file>:<line>" where known.
// Names are demangled when `demangle` is set (that allocates, so a signal handler passes false).
void append_frames(const Frame* frames, size_t count, bool demangle, zorv_base::FixedText& out);

// The text with the names of its frame lines (as append_frames writes them) demangled where
// they are not yet: a report written by a signal handler is mended once it is read.
std::string demangle_frame_names(std::string_view text);

}  // namespace zorv_app::crash
