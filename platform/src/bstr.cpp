// BSTR allocation: a 4-byte byte count right before the text, and two zero bytes after it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fault_points.h"
#include "qern_platform/automation.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);
constexpr size_t kTerminatorBytes = sizeof(OLECHAR);
// The byte count must fit its 32-bit prefix together with the prefix and terminator.
constexpr size_t kMaxStringBytes = UINT32_MAX - kPrefixBytes - kTerminatorBytes;

// A new string of `byteLength` bytes copied from `source`, or zeroed when `source` is null.
BSTR allocateBytes(const void* source, size_t byteLength) {
  if (byteLength > kMaxStringBytes || qern::platform::fault::stringAllocFails()) return nullptr;
  auto* raw = static_cast<BYTE*>(std::malloc(kPrefixBytes + byteLength + kTerminatorBytes));
  if (!raw) return nullptr;
  const auto prefix = static_cast<uint32_t>(byteLength);
  std::memcpy(raw, &prefix, kPrefixBytes);
  BYTE* text = raw + kPrefixBytes;
  if (source) {
    std::memcpy(text, source, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  std::memset(text + byteLength, 0, kTerminatorBytes);
  qern::platform::fault::stringMade();
  return reinterpret_cast<BSTR>(text);
}

BYTE* allocationOf(BSTR bstr) { return reinterpret_cast<BYTE*>(bstr) - kPrefixBytes; }

uint32_t byteLengthOf(BSTR bstr) {
  uint32_t prefix = 0;
  std::memcpy(&prefix, allocationOf(bstr), kPrefixBytes);
  return prefix;
}

}  // namespace

EXTERN_C BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t units = 0;
  while (psz[units] != 0) ++units;
  if (units > kMaxStringBytes / sizeof(OLECHAR)) return nullptr;
  return allocateBytes(psz, units * sizeof(OLECHAR));
}

EXTERN_C BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxStringBytes / sizeof(OLECHAR)) return nullptr;
  return allocateBytes(strIn, size_t{ui} * sizeof(OLECHAR));
}

EXTERN_C BSTR STDAPICALLTYPE SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocateBytes(psz, len); }

EXTERN_C void STDAPICALLTYPE SysFreeString(BSTR bstrString) {
  if (!bstrString) return;
  qern::platform::fault::stringFreed();
  std::free(allocationOf(bstrString));
}

EXTERN_C UINT STDAPICALLTYPE SysStringLen(BSTR pbstr) {
  return pbstr ? byteLengthOf(pbstr) / sizeof(OLECHAR) : 0;
}

EXTERN_C UINT STDAPICALLTYPE SysStringByteLen(BSTR bstr) { return bstr ? byteLengthOf(bstr) : 0; }
