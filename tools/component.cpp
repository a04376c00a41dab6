// Creating QERN objects through the portable creation function of the public headers.
#include "component.h"

#include "errors.h"
#include "qern_base/status.h"

namespace qern::tool {

ComponentSession::ComponentSession() {
#if defined(_WIN32)
  initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
#endif
}

ComponentSession::~ComponentSession() {
#if defined(_WIN32)
  if (initialised_) CoUninitialize();
#endif
}

ComRef<ISQERN3> createCodec() {
  ComRef<ISQERN3> codec;
  const HRESULT status = QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(codec.put()));
  if (FAILED(status) || !codec)
    throw ComponentError("creating the QERN component", FAILED(status) ? status : E_POINTER);
  return codec;
}

}  // namespace qern::tool
