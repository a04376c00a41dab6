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

// Writers: initWrite, the records, and (unless told otherwise) getWriteBuf into `out`.
HRESULT qernWriteRecords(ISQERN3* qern, const Workloads& data, WrittenBuffer& out);
HRESULT qernWriteNested(ISQERN3* qern, WrittenBuffer& out);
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
    qern->loadUShort(&u16, &atEnd);
    qern->loadLong(&i32, &atEnd);
    qern->loadDouble(&real, &atEnd);
    qern->loadTwip(&twip, &atEnd);
    qern->loadBSTR(&text, &atEnd);
    qern->loadDate(&date, &atEnd);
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
    hr = qern->loadBlock(buffer, header.byteValueLength, &atEnd);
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
    for (size_t s = 0; s < kTextsPerRecord; ++s) {
      BSTR text = nullptr;
      qern->loadBSTR(&text, &atEnd);
      sink.text(text, SysStringLen(text));
      SysFreeString(text);
    }
  }
}

}  // namespace bench
