// The empty memory streams that record bodies and writes start from.
#include "codec/record_frame.h"

namespace qern {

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
