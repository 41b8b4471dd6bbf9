#pragma once

// What drawing a frame costs the UI thread, step by step, when a window is asked to measure
// it: the time of each step on the monotonic clock, each step's own (a step inside another is
// charged to itself only), so that the steps add up to the whole frame.

namespace frame {

struct FrameCosts {
  double render_ms = 0;    // views turned into elements and their layout requested
  double layout_ms = 0;    // the layout computed, also that of list rows as they are made
  double rows_ms = 0;      // list rows made by their lists' callbacks
  double text_ms = 0;      // text shaped that no cache held
  double prepaint_ms = 0;  // hitboxes, element state, hit tests
  double paint_ms = 0;     // the scene painted
  double present_ms = 0;   // the frame finished and handed to the platform
  double teardown_ms = 0;  // the elements and scene of an older frame dropped

  double total_ms() const {
    return render_ms + layout_ms + rows_ms + text_ms + prepaint_ms + paint_ms + present_ms + teardown_ms;
  }
};

// Charges processor time to the fields of a FrameCosts while it measures; does nothing (one
// test of a pointer) while it does not.
class CostMeter {
 public:
  // Starts charging to `field` of `costs`; stop() ends it.
  void start(FrameCosts& costs, double FrameCosts::*field);
  void stop();
  bool on() const { return costs_ != nullptr; }

  // Time from now on goes to `field` until the scope ends, then back to what had it before.
  class Scope {
   public:
    Scope(CostMeter& meter, double FrameCosts::*field) : meter_(meter.on() ? &meter : nullptr) {
      if (meter_) before_ = meter_->charge(field);
    }
    ~Scope() {
      if (meter_) meter_->charge(before_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CostMeter* meter_;
    double FrameCosts::*before_ = nullptr;
  };

  // Charges from now on to `field`; returns the field charged until now.
  double FrameCosts::*charge(double FrameCosts::*field);

 private:
  FrameCosts* costs_ = nullptr;
  double FrameCosts::*field_ = nullptr;
  double mark_ = 0;
};

}  // namespace frame
