// What the example on the raw interface needs: starting the component, checking statuses, file names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qern/qern.h"

namespace example {

// Ends the program with a message when a call failed; the examples have no other error path.
inline void check(HRESULT status, const char* what) {
  if (FAILED(status)) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(status));
    std::exit(1);
  }
}

// The component runtime for the thread (a registered server on Windows needs it) and one object.
class Session {
 public:
  Session() {
    check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
    check(QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(&qern_)), "QERNCreateInstance");
  }
  ~Session() {
    qern_->Release();
    CoUninitialize();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ISQERN3* operator->() const { return qern_; }
  ISQERN3* get() const { return qern_; }

 private:
  ISQERN3* qern_ = nullptr;
};

// A file name from the command line as the wide text the platform's file functions take.
inline std::basic_string<OLECHAR> wideOf(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::basic_string<OLECHAR> result(static_cast<size_t>(size > 0 ? size : 1), OLECHAR(0));
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], size);
  result.resize(result.size() - 1);
  return result;
}

}  // namespace example
