/*
 * Carries a failure's reason as text that message() returns unchanged.
 */
#pragma once

#include <string>

namespace frame::gpu {

struct GpuError {
  std::string reason;
  std::string message() const { return reason; }
  std::string debug() const { return "GpuError { \"" + reason + "\" }"; }
};

}  // namespace frame::gpu
