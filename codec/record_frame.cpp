// The empty memory streams that record bodies and writes start from, and the size of a frame's body.
#include "codec/record_frame.h"

#include "codec/format.h"
#include "qern_base/status.h"

namespace qern {

HRESULT measureBody(const RecordFrame& frame, ULONGLONG* stored, ULONGLONG* bodySize) {
  *stored = 0;
  *bodySize = 0;
  if (frame.body) {
    STATSTG stat{};
    QERN_RETURN_IF_FAILED(frame.body->Stat(&stat, STATFLAG_NONAME));
    *stored = stat.cbSize.QuadPart;
  }
  // The gaps left by records nested in place are not part of the body.
  if (*stored < frame.gapBytes) return E_FAIL;
  // No length field holds more than 32 bits; such a body is refused before anything is written.
  if (*stored - frame.gapBytes > format::kLargestBodyLength) return E_FAIL;
  *bodySize = *stored - frame.gapBytes;
  return S_OK;
}

HRESULT createEmptyMemoryStream(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // Without a block of our own the stream allocates its own empty one.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, stream);
  if (FAILED(hr)) {
    // The stream never took the block over; it is still ours to free.
    *stream = nullptr;
    if (block) GlobalFree(block);
  }
  return hr;
}

}  // namespace qern
