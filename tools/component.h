// Reaching the component: the one place that creates QERN objects for the tool.
#pragma once

#include "qern_base/com_ref.h"

namespace qern::tool {

// Keeps the platform's component runtime initialised for the thread while it lives (Windows only;
// nothing to do on POSIX, where the module is linked in).
class ComponentSession {
 public:
  ComponentSession();
  ~ComponentSession();
  ComponentSession(const ComponentSession&) = delete;
  ComponentSession& operator=(const ComponentSession&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;
};

// A new QERN object through its class object; throws ComponentError when it cannot be had.
ComRef<ISQERN3> createCodec();

}  // namespace qern::tool
