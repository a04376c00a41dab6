// ComRef: one owned reference to an interface, with explicit verbs for taking and giving it.
#pragma once

#include <utility>

#include "qern/qern.h"

namespace qern {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : ptr_(other.ptr_) { addRef(); }
  ComRef(ComRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~ComRef() { reset(); }

  // Copy-assignment takes the new reference before letting go of the old one, so self-assignment is safe.
  ComRef& operator=(const ComRef& other) {
    assign(other.ptr_);
    return *this;
  }
  // The member holds the new reference before the old one is released, as with assign.
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  // Takes over a reference the caller already owns; no AddRef.
  static ComRef adopt(T* ptr) {
    ComRef ref;
    ref.ptr_ = ptr;
    return ref;
  }
  // Shares a reference owned elsewhere: AddRef on the new one, then Release of the old one.
  void assign(T* ptr) {
    if (ptr) ptr->AddRef();
    T* old = std::exchange(ptr_, ptr);
    if (old) old->Release();
  }
  // Clears the member first, then releases, so a re-entrant call never sees a dangling pointer.
  void reset() {
    T* old = std::exchange(ptr_, nullptr);
    if (old) old->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* detach() { return std::exchange(ptr_, nullptr); }
  // An out-parameter slot for a function that returns a new reference; releases what was held. A
  // release that calls back and binds another reference here would be overwritten: where one may,
  // the caller resets first and checks the member is still empty.
  T** put() {
    reset();
    return &ptr_;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  void addRef() {
    if (ptr_) ptr_->AddRef();
  }
  T* ptr_ = nullptr;
};

}  // namespace qern
