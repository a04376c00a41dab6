// InUse: the rule that one Reader or Writer serves one thread at a time, kept by the interpreter's lock.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <utility>

#ifdef Py_GIL_DISABLED
#error "InUse relies on the interpreter's lock: every take and every release runs while holding it"
#endif

namespace qern::python {

// Taken and given back only while the caller holds the interpreter's lock, so the flag is seen and
// set in one step as far as other Python threads go; an operation that lets go of that lock in the
// middle stays marked busy, and a second thread arriving then is refused. A plain flag rather than a
// mutex: every read of a value takes it, and a try-lock costs as much as the read itself.
class InUse {
 public:
  class Hold {
   public:
    explicit Hold(std::atomic<bool>* busy) : busy_(busy) {}
    Hold(Hold&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      if (busy_) busy_->store(false, std::memory_order_relaxed);
    }

   private:
    std::atomic<bool>* busy_;
  };

  // Marks the object busy until the Hold goes; ValueError with `refusal` while another operation has it.
  Hold take(const char* refusal) {
    if (busy_.load(std::memory_order_relaxed)) throw pybind11::value_error(refusal);
    busy_.store(true, std::memory_order_relaxed);
    return Hold(&busy_);
  }

 private:
  std::atomic<bool> busy_{false};
};

}  // namespace qern::python
