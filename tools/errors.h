// The tool's exit codes and the errors that end a command with one of them.
#pragma once

#include <stdexcept>
#include <string>

#include "qern/qern.hpp"

namespace qern::tool {

enum ExitCode : int {
  kExitOk = 0,
  kExitDamaged = 1,  // damaged data, a body that does not match its description, a stream that cannot be rebuilt
  kExitUsage = 2,    // bad usage: arguments, files that cannot be opened, malformed schema or build input
};

// The command line or a file named on it cannot be used.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data cannot be turned into what was asked (for example, it cannot be rebuilt byte for byte).
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The component or a stream answered a call with a failure.
class ComponentError : public std::runtime_error {
 public:
  ComponentError(const std::string& what, HRESULT status);
  HRESULT status() const { return status_; }

 private:
  HRESULT status_;
};

// "0x80004005 (E_FAIL)" for the codes the component and its streams use, the bare number otherwise.
std::string describeStatus(HRESULT status);

// Throws ComponentError for a failure status; `what` names the call.
inline void check(HRESULT status, const char* what) {
  if (FAILED(status)) throw ComponentError(what, status);
}
inline void check(HRESULT status, const std::string& what) {
  if (FAILED(status)) throw ComponentError(what, status);
}
// Throws ComponentError for a failed host-layer call, named as the layer names it.
inline void check(const qern::Status& status) {
  if (!status) throw ComponentError(status.error().what, status.error().status);
}

}  // namespace qern::tool
