// writeWhole: one Write that must take every byte, the check every fixed-width writer makes.
#pragma once

#include "qern/qern.h"

namespace qern {

// One Write of `count` bytes; `*took` is what the stream took. The stream's failure passes on
// unchanged; a success that took fewer bytes is E_OUTOFMEMORY, and any other success is S_OK.
inline HRESULT writeWhole(IStream* target, const void* bytes, ULONG count, ULONG* took) {
  *took = 0;
  const HRESULT hr = target->Write(bytes, count, took);
  if (FAILED(hr)) return hr;
  return *took == count ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qern
