// A host that reaches the installed component through QERNCreateInstance and the interface alone.
#include <cstdio>

#include "component_checks.h"

int main() {
#if defined(_WIN32)
  // A registered server needs the thread's component runtime; the POSIX build has no such step.
  const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
#endif
  ISQERN3* qern = nullptr;
  const HRESULT created = QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(&qern));
  std::printf("%s QERNCreateInstance (0x%08lX)\n", created == S_OK && qern ? "ok  " : "FAIL",
              static_cast<unsigned long>(created));
  int failures = qern ? qern_host::runComponentChecks(qern) : 1;
  if (qern && qern->Release() != 0) ++failures;
#if defined(_WIN32)
  if (initialised) CoUninitialize();
#endif
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
