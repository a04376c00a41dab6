// The codec object's construction, destruction, main stream binding, rewinding and seeking.
#include "codec/codec.h"
#include "codec/held_stream.h"
#include "qern_base/status.h"

namespace qern {

namespace {

LARGE_INTEGER offsetOf(LONGLONG distance) {
  LARGE_INTEGER offset;
  offset.QuadPart = distance;
  return offset;
}

}  // namespace

// A failure to create the first body stream is not the object's failure: the value writers answer
// E_UNEXPECTED until a later reset of the frame succeeds.
Codec::Codec(UINT readAllocMode) : readAllocMode_(readAllocMode) { (void)resetCurrentFrame(); }

// Stack entries first (outermost to innermost), then the scratch and current bodies, then the main stream.
Codec::~Codec() { releaseState(); }

void Codec::releaseState() {
  bodies_.clear();
  dropTree();
  stack_.destroy();
  scratch_.body.reset();
  current_.body.reset();
  mainStream_.reset();
  bindCursor();
}

HRESULT Codec::restartReading(const HeldStream& stream) {
  unreadCount_ = 0;
  return stream.checked(stream->Seek(offsetOf(0), STREAM_SEEK_SET, nullptr));
}

HRESULT Codec::readCounted(void* destination, ULONG count, ULONG* delivered) {
  *delivered = 0;
  const HeldStream stream(mainStream_);
  if (!stream) return E_UNEXPECTED;
  const HRESULT status = stream.checked(stream->Read(destination, count, delivered));
  if (FAILED(status)) return status;
  // More than was asked for is the stream's fault, not data.
  if (*delivered > count) {
    *delivered = 0;
    return E_FAIL;
  }
  unreadCount_ -= *delivered;
  return status;
}

HRESULT Codec::releaseMainStream() {
  mainStreamLeaving();
  mainStream_.reset();
  bindCursor();
  return mainStream_ ? E_UNEXPECTED : S_OK;
}

HRESULT STDMETHODCALLTYPE Codec::init(IStream* pStream) {
  if (!pStream) return E_POINTER;
  const HeldStream stream(mainStream_, pStream);
  mainStreamLeaving();
  mainStream_.assign(pStream);
  bindCursor();
  if (!stream.stillBound()) return E_UNEXPECTED;  // the previous stream's Release bound another
  return restartReading(stream);
}

HRESULT STDMETHODCALLTYPE Codec::initRead(BYTE* bStream, ULONG ulLength) {
  if (!bStream) return E_POINTER;
  QERN_RETURN_IF_FAILED(releaseMainStream());

  // Without a block of our own the stream allocates one and grows it as the copy is written. An empty
  // copy takes no block: some platforms give a fixed block of 0 bytes the size 1, which the stream
  // would take as a byte of data.
  HGLOBAL block = ulLength == 0 ? nullptr : GlobalAlloc(readAllocMode_, ulLength);
  const HRESULT created = CreateStreamOnHGlobal(block, TRUE, mainStream_.put());
  bindCursor();
  if (FAILED(created)) {
    if (block) GlobalFree(block);  // the stream never took it over
    return created;
  }

  const HeldStream stream(mainStream_);
  ULONG written = 0;
  QERN_RETURN_IF_FAILED(stream->Write(bStream, ulLength, &written));
  if (written < ulLength) return E_OUTOFMEMORY;
  return restartReading(stream);
}

// bStream is the host's global memory handle; the stream reads the block in place and leaves it the host's.
HRESULT STDMETHODCALLTYPE Codec::initRead2(BYTE* bStream, ULONG /*ulLength*/) {
  if (!bStream) return E_POINTER;
  QERN_RETURN_IF_FAILED(releaseMainStream());
  const HRESULT created = CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(bStream), FALSE, mainStream_.put());
  bindCursor();
  QERN_RETURN_IF_FAILED(created);
  return restartReading(HeldStream(mainStream_));
}

HRESULT STDMETHODCALLTYPE Codec::close() { return releaseMainStream(); }

HRESULT STDMETHODCALLTYPE Codec::reset() {
  const HeldStream stream(mainStream_);
  if (!stream) return E_FAIL;
  const HRESULT sought = stream->Seek(offsetOf(0), STREAM_SEEK_SET, nullptr);
  if (!stream.stillBound()) return E_UNEXPECTED;
  if (FAILED(sought)) return E_FAIL;
  unreadCount_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Codec::seek(LONG byteLength) {
  const HeldStream stream(mainStream_);
  if (!stream) return E_FAIL;
  const HRESULT sought = stream->Seek(offsetOf(byteLength), STREAM_SEEK_CUR, nullptr);
  if (!stream.stillBound()) return E_UNEXPECTED;
  if (FAILED(sought)) return E_FAIL;
  unreadCount_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Codec::Size(ULONG* pVal) {
  if (!pVal) return E_POINTER;
  const HeldStream stream(mainStream_);
  if (!stream) return E_UNEXPECTED;
  *pVal = 0;
  STATSTG stat{};
  const HRESULT status = stream.checked(stream->Stat(&stat, STATFLAG_NONAME));
  if (FAILED(status)) return status;
  *pVal = stat.cbSize.u.LowPart;
  return status;
}

HRESULT STDMETHODCALLTYPE Codec::UnreadBytesForCurRec(ULONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<ULONG>(unreadCount_);
  return S_OK;
}

}  // namespace qern
