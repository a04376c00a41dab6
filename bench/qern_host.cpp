// Making QERN objects through the exports, and the writers that drive them.
#include "qern_host.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

[[noreturn]] void fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "qern bench: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  std::exit(1);
}

HRESULT handOver(ISQERN3* qern, WrittenBuffer& out) { return qern->getWriteBuf(out.data(), out.size()); }

}  // namespace

QernObject::QernObject() {
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) fail("DllGetClassObject", hr);
  hr = factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&qern_));
  factory->Release();
  if (FAILED(hr) || !qern_) fail("CreateInstance", hr);
}

HRESULT qernWriteRecords(ISQERN3* qern, const Workloads& data, WrittenBuffer& out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  for (const SmallRecord& r : data.records) {
    qern->startRecord(kRecordType, kDefaultSchema);
    qern->saveUShort(r.u16);
    qern->saveLong(r.i32);
    qern->saveDouble(r.real);
    qern->saveTwip(r.twip);
    qern->saveBSTR(data.recordTexts[r.text]);
    qern->saveDate(r.date);
    hr = qern->endRecord();
    if (FAILED(hr)) return hr;
  }
  return handOver(qern, out);
}

HRESULT qernWriteNested(ISQERN3* qern, WrittenBuffer& out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  for (size_t chain = 0; chain < kChainCount; ++chain) {
    for (size_t d = 0; d < kNestingDepth; ++d) {
      qern->startRecord(kNestedType, kDefaultSchema);
      qern->saveLong(static_cast<LONG>(d));
    }
    for (size_t d = 0; d < kNestingDepth; ++d) {
      hr = qern->endRecord();
      if (FAILED(hr)) return hr;
    }
  }
  return handOver(qern, out);
}

HRESULT qernWriteBlocks(ISQERN3* qern, const Workloads& data, WrittenBuffer* out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < kBlockCount; ++i) {
    qern->startRecord(kBlockType, kDefaultSchema);
    hr = qern->saveBlock(const_cast<BYTE*>(data.block.data()), static_cast<ULONG>(data.block.size()));
    if (FAILED(hr)) return hr;
    hr = qern->endRecord();
    if (FAILED(hr)) return hr;
  }
  return out ? handOver(qern, *out) : S_OK;
}

HRESULT qernWriteTexts(ISQERN3* qern, const Workloads& data, WrittenBuffer& out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  for (size_t r = 0; r < kTextRecordCount; ++r) {
    qern->startRecord(kTextType, kDefaultSchema);
    for (size_t s = 0; s < kTextsPerRecord; ++s) qern->saveBSTR(data.unicodeText(r, s));
    hr = qern->endRecord();
    if (FAILED(hr)) return hr;
  }
  return handOver(qern, out);
}

}  // namespace bench
