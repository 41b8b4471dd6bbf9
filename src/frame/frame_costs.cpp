#include "frame/frame_costs.h"

#include <time.h>

namespace frame {

namespace {

// The monotonic clock, which is read without a system call: a frame takes hundreds of readings.
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

void CostMeter::start(FrameCosts& costs, double FrameCosts::*field) {
  costs_ = &costs;
  field_ = field;
  mark_ = now_ms();
}

void CostMeter::stop() {
  if (!costs_) return;
  charge(nullptr);
  costs_ = nullptr;
}

double FrameCosts::*CostMeter::charge(double FrameCosts::*field) {
  double FrameCosts::*before = field_;
  if (!costs_) return before;
  const double now = now_ms();
  if (field_) costs_->*field_ += now - mark_;
  mark_ = now;
  field_ = field;
  return before;
}

}  // namespace frame
