// QERN as a host sees it: an object made through the module's exports, driven through ISQERN3.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "qern/qern.h"
#include "sinks.h"
#include "workloads.h"

namespace bench {

// One reference to a QERN object, made through DllGetClassObject and the class object's CreateInstance.
class QernObject {
 public:
  // Exits the process with a message when the module cannot make an object.
  QernObject();
  QernObject(const QernObject&) = delete;
  QernObject& operator=(const QernObject&) = delete;
  ~QernObject() { qern_->Release(); }

  ISQERN3* operator->() const { return qern_; }
  ISQERN3* get() const { return qern_; }

 private:
  ISQERN3* qern_ = nullptr;
};

// The buffer getWriteBuf hands over, freed with the task allocator.
class WrittenBuffer {
 public:
  WrittenBuffer() = default;
  WrittenBuffer(const WrittenBuffer&) = delete;
  WrittenBuffer& operator=(const WrittenBuffer&) = delete;
  ~WrittenBuffer() { CoTaskMemFree(data_); }

  BYTE** data() { return &data_; }
  ULONG* size() { return &size_; }
  std::vector<uint8_t> bytes() const { return {data_, data_ + size_}; }
  ULONG count() const { return size_; }

 private:
  BYTE* data_ = nullptr;
  ULONG size_ = 0;
};

// Every status of a run folded into one, at the cost of an or per call: any failing call, or any value
// load that reports the end, makes the run fail.
class Statuses {
 public:
  void operator()(HRESULT hr) {
    bits_ |= hr;
    ends_ |= atEnd_;
  }
  VARIANT_BOOL* atEnd() { return &atEnd_; }
  HRESULT result() const { return FAILED(bits_) || ends_ ? E_FAIL : S_OK; }

 private:
  HRESULT bits_ = S_OK;
  VARIANT_BOOL atEnd_ = VARIANT_FALSE;
  VARIANT_BOOL ends_ = VARIANT_FALSE;
};

// Writers: initWrite, the records, and (unless told otherwise) getWriteBuf into `out`.
HRESULT qernWriteRecords(ISQERN3* qern, const Workloads& data, WrittenBuffer& out);
// `chains` chains of records nested `depth` deep, one long in each.
HRESULT qernWriteNested(ISQERN3* qern, WrittenBuffer& out, size_t depth = kNestingDepth, size_t chains = kChainCount);
HRESULT qernWriteBlocks(ISQERN3* qern, const Workloads& data, WrittenBuffer* out);
HRESULT qernWriteTexts(ISQERN3* qern, const Workloads& data, WrittenBuffer& out);

// Readers over a host block bound with initRead2 (nothing copied).
template <class Sink>
HRESULT qernReadRecords(ISQERN3* qern, const HostBlock& host, Sink& sink) {
  HRESULT hr = qern->initRead2(static_cast<BYTE*>(host.handle), static_cast<ULONG>(host.size));
  if (FAILED(hr)) return hr;
  QERNHeaderDataTag header;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  for (;;) {
    hr = qern->loadHeader(&header, &atEnd);
    if (FAILED(hr) || atEnd) return hr;
    USHORT u16 = 0;
    LONG i32 = 0;
    DOUBLE real = 0;
    LONG twip = 0;
    BSTR text = nullptr;
    DATE date = 0;
    Statuses all;
    all(qern->loadUShort(&u16, all.atEnd()));
    all(qern->loadLong(&i32, all.atEnd()));
    all(qern->loadDouble(&real, all.atEnd()));
    all(qern->loadTwip(&twip, all.atEnd()));
    all(qern->loadBSTR(&text, all.atEnd()));
    all(qern->loadDate(&date, all.atEnd()));
    hr = all.result();
    if (FAILED(hr)) {
      SysFreeString(text);
      return hr;
    }
    sink.value(u16);
    sink.value(static_cast<uint32_t>(i32));
    sink.real(real);
    sink.value(static_cast<uint32_t>(twip));
    sink.text(text, SysStringLen(text));
    sink.real(date);
    SysFreeString(text);
  }
}

template <class Sink>
HRESULT qernWalkHeaders(ISQERN3* qern, const HostBlock& host, Sink& sink) {
  HRESULT hr = qern->initRead2(static_cast<BYTE*>(host.handle), static_cast<ULONG>(host.size));
  if (FAILED(hr)) return hr;
  QERNHeaderDataTag header;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  for (;;) {
    hr = qern->loadHeader(&header, &atEnd);
    if (FAILED(hr) || atEnd) return hr;
    sink.value(header.byteValueLength);
  }
}

// `buffer` has room for one block.
template <class Sink>
HRESULT qernReadBlocks(ISQERN3* qern, const HostBlock& host, Sink& sink, BYTE* buffer) {
  HRESULT hr = qern->initRead2(static_cast<BYTE*>(host.handle), static_cast<ULONG>(host.size));
  if (FAILED(hr)) return hr;
  QERNHeaderDataTag header;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  for (;;) {
    hr = qern->loadHeader(&header, &atEnd);
    if (FAILED(hr) || atEnd) return hr;
    Statuses all;
    all(qern->loadBlock(buffer, header.byteValueLength, all.atEnd()));
    hr = all.result();
    if (FAILED(hr)) return hr;
    sink.value(buffer[0] + buffer[header.byteValueLength - 1]);
  }
}

template <class Sink>
HRESULT qernReadTexts(ISQERN3* qern, const HostBlock& host, Sink& sink) {
  HRESULT hr = qern->initRead2(static_cast<BYTE*>(host.handle), static_cast<ULONG>(host.size));
  if (FAILED(hr)) return hr;
  QERNHeaderDataTag header;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  for (;;) {
    hr = qern->loadHeader(&header, &atEnd);
    if (FAILED(hr) || atEnd) return hr;
    Statuses all;
    for (size_t s = 0; s < kTextsPerRecord; ++s) {
      BSTR text = nullptr;
      all(qern->loadBSTR(&text, all.atEnd()));
      sink.text(text, SysStringLen(text));
      SysFreeString(text);
    }
    hr = all.result();
    if (FAILED(hr)) return hr;
  }
}

}  // namespace bench
