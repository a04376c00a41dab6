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

// The bytes then belong to `out`, whose destructor frees them. It should come in empty, as a
// buffer it already held is not freed here.
HRESULT handOver(ISQERN3* qern, WrittenBuffer& out) { return qern->getWriteBuf(out.data(), out.size()); }

}  // namespace

QernObject::QernObject() {
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success code with a null pointer counts as failure too, so the message can show 0x00000000.
  if (FAILED(hr) || !factory) fail("DllGetClassObject", hr);
  hr = factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&qern_));
  // Released before the check, so the factory's reference is given up whichever way creation went.
  factory->Release();
  if (FAILED(hr) || !qern_) fail("CreateInstance", hr);
}

HRESULT qernWriteRecords(ISQERN3* qern, const Workloads& data, WrittenBuffer& out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  // From here on a failing call does not stop the run. Its status is folded in and the caller gets
  // E_FAIL at the end, not the original code.
  Statuses all;
  for (const SmallRecord& r : data.records) {
    all(qern->startRecord(kRecordType, kDefaultSchema));
    all(qern->saveUShort(r.u16));
    all(qern->saveLong(r.i32));
    all(qern->saveDouble(r.real));
    all(qern->saveTwip(r.twip));
    all(qern->saveBSTR(data.recordTexts[r.text]));
    all(qern->saveDate(r.date));
    all(qern->endRecord());
  }
  all(handOver(qern, out));
  return all.result();
}

HRESULT qernWriteNested(ISQERN3* qern, WrittenBuffer& out, size_t depth, size_t chains) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  Statuses all;
  for (size_t chain = 0; chain < chains; ++chain) {
    for (size_t d = 0; d < depth; ++d) {
      all(qern->startRecord(kNestedType, kDefaultSchema));
      all(qern->saveLong(static_cast<LONG>(d)));
    }
    // The records close only after all have been opened, which is what nests them: depth 2 gives
    // start, start, end, end.
    for (size_t d = 0; d < depth; ++d) all(qern->endRecord());
  }
  all(handOver(qern, out));
  return all.result();
}

HRESULT qernWriteBlocks(ISQERN3* qern, const Workloads& data, WrittenBuffer* out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  Statuses all;
  for (size_t i = 0; i < kBlockCount; ++i) {
    all(qern->startRecord(kBlockType, kDefaultSchema));
    // saveBlock takes a non-const pointer, hence the cast. The same block serves every record, so
    // its bytes have to stay as they are.
    all(qern->saveBlock(const_cast<BYTE*>(data.block.data()), static_cast<ULONG>(data.block.size())));
    all(qern->endRecord());
  }
  // With a null `out` the bytes stay in the QERN object, which is how the case without getWriteBuf
  // leaves out that copy.
  if (out) all(handOver(qern, *out));
  return all.result();
}

HRESULT qernWriteTexts(ISQERN3* qern, const Workloads& data, WrittenBuffer& out) {
  HRESULT hr = qern->initWrite();
  if (FAILED(hr)) return hr;
  Statuses all;
  for (size_t r = 0; r < kTextRecordCount; ++r) {
    all(qern->startRecord(kTextType, kDefaultSchema));
    // qernReadTexts loads this same number of strings per record, so the two loops have to agree.
    for (size_t s = 0; s < kTextsPerRecord; ++s) all(qern->saveBSTR(data.unicodeText(r, s)));
    all(qern->endRecord());
  }
  all(handOver(qern, out));
  return all.result();
}

}  // namespace bench
