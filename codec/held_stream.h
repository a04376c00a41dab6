// HeldStream: one operation's own reference to the main stream and the check that the object still has it.
#pragma once

#include "qern_base/com_ref.h"

namespace qern {

// A host stream may call back into the object from any of its methods, its last Release included,
// and rebind or release the main stream there. An operation that calls into the main stream holds it
// here for the length of the call, makes every call through this reference, and after each call asks
// checked() or stillBound(): once the object no longer has the stream, the operation stops with
// E_UNEXPECTED and leaves the binding as the call back left it.
class HeldStream {
 public:
  // Holds the stream `binding` has now.
  explicit HeldStream(const ComRef<IStream>& binding) : binding_(binding), held_(binding) {}
  // Holds `stream`, which the operation is about to make `binding`'s.
  HeldStream(const ComRef<IStream>& binding, IStream* stream) : binding_(binding) { held_.assign(stream); }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;

  IStream* get() const { return held_.get(); }
  IStream* operator->() const { return held_.get(); }
  explicit operator bool() const { return static_cast<bool>(held_); }

  bool stillBound() const { return binding_.get() == held_.get(); }
  // A call's status while the object still has the stream; E_UNEXPECTED once it has lost it.
  HRESULT checked(HRESULT status) const { return stillBound() ? status : E_UNEXPECTED; }

 private:
  const ComRef<IStream>& binding_;
  ComRef<IStream> held_;
};

}  // namespace qern
