// BstrCaptureStream: the capturing sink behind loadBSTR.
#include "codec/bstr_capture_stream.h"

#include <cstring>
#include <utility>

namespace qern {

BstrCaptureStream::~BstrCaptureStream() { SysFreeString(captured_); }

HRESULT STDMETHODCALLTYPE BstrCaptureStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream)) {
    *ppvObject = static_cast<ISequentialStream*>(this);
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE BstrCaptureStream::Read(void* /*pv*/, ULONG /*cb*/, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BstrCaptureStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!pv && cb != 0) return STG_E_INVALIDPOINTER;
  SysFreeString(std::exchange(captured_, nullptr));
  // The copy never reads past the bytes written, terminated or not; the units need not be aligned.
  const auto* bytes = static_cast<const unsigned char*>(pv);
  const UINT units = cb / sizeof(OLECHAR);
  UINT length = 0;
  for (OLECHAR unit = 0; length < units; ++length) {
    std::memcpy(&unit, bytes + length * sizeof(OLECHAR), sizeof(OLECHAR));
    if (unit == 0) break;
  }
  captured_ = SysAllocStringLen(nullptr, length);
  copyFailed_ = captured_ == nullptr;
  if (captured_) {
    if (length != 0) std::memcpy(captured_, bytes, length * sizeof(OLECHAR));
    captured_[length] = 0;
  }
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

BSTR BstrCaptureStream::detach() { return std::exchange(captured_, nullptr); }

}  // namespace qern
