// Creating QERN objects: CoCreateInstance on Windows, the module's class object on POSIX.
#include "component.h"

#include "errors.h"
#include "qern_base/status.h"

namespace qern::tool {

namespace {

HRESULT createInstance(ISQERN3** codec) {
#if defined(_WIN32)
  return CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, IID_ISQERN3, reinterpret_cast<void**>(codec));
#else
  ComRef<IClassFactory> factory;
  QERN_RETURN_IF_FAILED(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(factory.put())));
  return factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(codec));
#endif
}

}  // namespace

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
  const HRESULT status = createInstance(codec.put());
  if (FAILED(status) || !codec)
    throw ComponentError("creating the QERN component", FAILED(status) ? status : E_POINTER);
  return codec;
}

}  // namespace qern::tool
