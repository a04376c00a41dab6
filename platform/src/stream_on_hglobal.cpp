// Making a memory stream over a global memory block, and getting the block back from one.
#include "memory_stream.h"

using qern::platform::GlobalBlock;
using qern::platform::MemoryStream;
using qern::platform::SharedBlock;

// With no block the stream allocates an empty moveable one of its own. A block that is not one of
// ours is refused with E_INVALIDARG. On failure the caller's block is untouched and one the stream
// allocated is freed again.
EXTERN_C HRESULT STDAPICALLTYPE CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (qern::platform::fault::streamCreateFails()) return E_OUTOFMEMORY;
  const bool ownAllocation = hGlobal == nullptr;
  HGLOBAL handle = ownAllocation ? GlobalAlloc(GMEM_MOVEABLE, 0) : hGlobal;
  GlobalBlock* block = qern::platform::blockOf(handle);
  if (!block) return ownAllocation ? E_OUTOFMEMORY : E_INVALIDARG;
  SharedBlock* shared = SharedBlock::create(block);
  const HRESULT hr = shared ? MemoryStream::create(shared, 0, ppstm) : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    if (ownAllocation) GlobalFree(handle);
    return hr;
  }
  if (fDeleteOnRelease) shared->takeOwnership();
  return S_OK;
}

EXTERN_C HRESULT STDAPICALLTYPE GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (!pstm || !phglobal) return E_INVALIDARG;
  const MemoryStream* stream = MemoryStream::fromInterface(pstm);
  *phglobal = stream ? stream->handle() : nullptr;
  return stream ? S_OK : E_INVALIDARG;
}
