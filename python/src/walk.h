// Walk, a reader over a range of the data, and WalkRef, its owners' count kept by the interpreter's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "qern/qern.hpp"
#include "source.h"

#ifdef Py_GIL_DISABLED
#error "WalkRef relies on the interpreter's lock: every copy and every release runs while holding it"
#endif

namespace qern::python {

// A reader of the host layer over a range of the data that starts at `base`.
struct Walk {
  std::shared_ptr<Source> source;
  uint64_t base;
  qern::Reader reader;
};

// A shared owner of a Walk, for the walk's records and cursors. Copied and released only by code
// holding the interpreter's lock, so the count is a plain integer: a shared_ptr's atomic count would
// cost two locked instructions per record once the process has a second thread.
class WalkRef {
 public:
  WalkRef() = default;
  static WalkRef make(Walk&& walk) { return WalkRef(new Counted{std::move(walk), 1}); }

  WalkRef(const WalkRef& other) noexcept : counted_(other.counted_) {
    if (counted_) ++counted_->owners;
  }
  WalkRef(WalkRef&& other) noexcept : counted_(std::exchange(other.counted_, nullptr)) {}
  WalkRef& operator=(WalkRef other) noexcept {
    std::swap(counted_, other.counted_);
    return *this;
  }
  ~WalkRef() {
    if (counted_ && --counted_->owners == 0) delete counted_;
  }

  Walk* operator->() const noexcept { return &counted_->walk; }
  Walk& operator*() const noexcept { return counted_->walk; }

 private:
  struct Counted {
    Walk walk;
    size_t owners;
  };
  explicit WalkRef(Counted* counted) noexcept : counted_(counted) {}

  Counted* counted_ = nullptr;
};

}  // namespace qern::python
