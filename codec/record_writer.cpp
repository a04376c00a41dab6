// The write side: initWrite, opening and closing records but in the tree's common cases, emitting
// records, getWriteBuf.
#include <cstring>
#include <limits>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/format.h"
#include "codec/header_encoding.h"
#include "codec/held_stream.h"
#include "codec/memory_stream_state.h"
#include "codec/whole_write.h"
#include "qern_base/status.h"

namespace qern {

namespace {

// A main stream block of at most this capacity is kept across initWrite; a larger one is freed.
constexpr size_t kMaxKeptMainCapacity = size_t{256} << 20;

// One Write of the low `width` bytes of value, most significant first; the count is what the stream took.
HRESULT writeBigEndian(IStream* target, ULONGLONG value, ULONG width, ULONG* written) {
  BYTE bytes[8];
  coding::storeN(bytes, value, width);
  return writeWhole(target, bytes, width, written);
}

// One Write of a 16-bit header field straight to the target; what the stream took joins the running total.
HRESULT writeHeaderField(IStream* target, USHORT value, ULONG* total) {
  BYTE bytes[format::kWordSize];
  coding::store16(bytes, value);
  ULONG took = 0;
  const HRESULT hr = writeWhole(target, bytes, format::kWordSize, &took);
  *total += took;
  return hr;
}

// `count` bytes of `body` from `offset` on copied to the end of `target`; E_FAIL when fewer arrive.
// What arrived joins `copied`.
HRESULT copyPiece(IStream* body, IStream* target, ULONGLONG offset, ULONGLONG count, ULONGLONG* copied) {
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  QERN_RETURN_IF_FAILED(body->Seek(start, STREAM_SEEK_SET, nullptr));
  ULARGE_INTEGER toCopy{};
  toCopy.QuadPart = count;
  ULARGE_INTEGER copiedIn{};
  ULARGE_INTEGER copiedOut{};
  QERN_RETURN_IF_FAILED(body->CopyTo(target, toCopy, &copiedIn, &copiedOut));
  *copied += copiedOut.QuadPart;
  return copiedOut.QuadPart == copiedIn.QuadPart && copiedIn.QuadPart == count ? S_OK : E_FAIL;
}

// Lets go of a frame's body reference when the scope ends, whichever path leaves it.
class BodyRelease {
 public:
  explicit BodyRelease(RecordFrame& frame) : frame_(frame) {}
  BodyRelease(const BodyRelease&) = delete;
  BodyRelease& operator=(const BodyRelease&) = delete;
  ~BodyRelease() { frame_.body.reset(); }

 private:
  RecordFrame& frame_;
};

}  // namespace

HRESULT Codec::resetCurrentFrame() {
  if (current_.inTree) leaveTree();
  current_.open = 0;
  current_.gapBytes = 0;
  // A body no one else holds is emptied where it is: the same as releasing it and taking a new one.
  if (bodies_.emptyInPlace(current_.body)) return S_OK;
  bodies_.recycle(current_.body);
  current_.body.reset();
  return bodies_.take(current_.body);
}

bool Codec::bodyIsEmpty() const {
  MemoryStreamState* body = MemoryStreamState::of(current_.body.get());
  ULONGLONG position = 0;
  return body && !current_.inParent && body->size() == 0 && body->positionAfter(0, &position) && position == 0;
}

bool Codec::emitInPlace(const RecordFrame& frame, IStream* target) {
  MemoryStreamState* out = MemoryStreamState::of(target);
  MemoryStreamState* body = MemoryStreamState::of(frame.body.get());
  if (!out || !body || out->bytes() == body->bytes()) return false;
  const ULONGLONG stored = body->size();
  if (stored < frame.gapBytes) return false;
  const ULONGLONG bodySize = stored - frame.gapBytes;
  if (bodySize > format::kLargestBodyLength) return false;

  BYTE header[format::kLargestHeader];
  const ULONG headerSize = encodeHeaderEndingAt(frame.recordType, frame.schema, bodySize, header + format::kLargestHeader);
  if (!out->roomAtEnd(headerSize + bodySize) && !out->reserveAppend(headerSize + bodySize)) return false;
  BYTE* to = out->appendRoom(headerSize + bodySize);
  std::memcpy(to, header + format::kLargestHeader - headerSize, headerSize);
  to += headerSize;
  if (stored == 0) return true;
  // The body's bytes between the gaps its nested records left.
  const BYTE* bytes = body->bytes();
  ULONGLONG from = 0;
  for (size_t i = 0; frame.gapBytes != 0 && i < gaps_.count(); ++i) {
    const GapList::Gap& gap = gaps_[i];
    if (gap.length == 0) continue;
    std::memcpy(to, bytes + from, gap.at - from);
    to += gap.at - from;
    from = gap.at + gap.length;
  }
  std::memcpy(to, bytes + from, stored - from);
  body->setPosition(stored);  // where the rewind and CopyTo of emitRecord leave it
  return true;
}

// Inlined into startRecord: one call fewer for every record nested in place.
[[gnu::always_inline]] inline bool Codec::openInPlace() {
  if (static_cast<size_t>(sinkEnd_ - sinkAt_) < format::kLargestHeader && !growTree(format::kLargestHeader)) return false;
  const auto at = static_cast<ULONGLONG>(sinkAt_ - treeBytes_);
  if (!gaps_.append(at)) return false;
  sinkAt_ += format::kLargestHeader;
  current_.inParent = 1;
  current_.gapIndex = static_cast<ULONG>(gaps_.count() - 1);
  current_.headerAt = at;
  current_.gapBytes = 0;
  return true;
}

HRESULT STDMETHODCALLTYPE Codec::initWrite() {
  // The object's own main stream is emptied for the next stream, keeping its block up to a bound, so
  // that writing stream after stream reuses memory already mapped. Our own stream makes no host call.
  MemoryStreamState* main = MemoryStreamState::of(mainStream_.get());
  if (!main || !main->emptyForReuse(kMaxKeptMainCapacity)) {
    QERN_RETURN_IF_FAILED(releaseMainStream());
    const HRESULT created = createEmptyMemoryStream(mainStream_.put());
    bindCursor();
    QERN_RETURN_IF_FAILED(created);
  }
  ownMainStream_ = MemoryStreamState::of(mainStream_.get());
  // A frame left without a body makes the value writers answer E_UNEXPECTED; the write itself goes on.
  (void)resetCurrentFrame();
  return S_OK;
}

HRESULT Codec::startRecordSlowly(USHORT recordType_, USHORT schema) {
  if (current_.open) {
    // A parent in the tree hands its body reference to its stack entry: a record nested in place has
    // no body of its own. Any other parent's frame is copied, sharing the body.
    if (!(current_.inTree ? stack_.pushTakingBody(current_) : stack_.push(current_))) return E_FAIL;
    // The frame is now the parent's copy; the new record opens in place in the parent's tree or takes
    // a body of its own, whose creation failing is not reported.
    current_.inParent = 0;
    current_.gapBytes = 0;
    if (!current_.inTree || !openInPlace()) {
      current_.inTree = 0;
      (void)resetCurrentFrame();
    }
  } else {
    // Drops whatever was written while no record was open; a missing body is not reported. An empty
    // body of our own, as the last close left it, has nothing to drop.
    if (stack_.empty()) gaps_.truncate(0);
    if (!bodyIsEmpty()) (void)resetCurrentFrame();
  }
  current_.recordType = recordType_;
  current_.schema = schema;
  current_.open = 1;
  if (stack_.empty()) (void)openTree();
  return S_OK;
}

HRESULT Codec::endRecordSlowly() {
  ULONG written = 0;
  if (stack_.empty()) {
    if (!current_.open) return S_OK;
    if (current_.inTree) {
      bool committed = false;
      QERN_RETURN_IF_FAILED(closeTree(&committed));
      if (committed) return S_OK;
    }
    const HeldStream target(mainStream_);
    if (!emitInPlace(current_, target.get())) {
      // Left open when the main stream was lost while the record went out.
      QERN_RETURN_IF_FAILED(target.checked(emitRecord(current_, target.get(), &written)));
    }
    (void)resetCurrentFrame();
    return S_OK;
  }

  // A record nested in place is closed by endRecord itself.
  if (current_.open) {
    if (stack_.last().inTree) {
      QERN_RETURN_IF_FAILED(emitIntoTree(current_));
    } else {
      // The scratch frame shares the parent's body, so the child lands after what the parent holds.
      scratch_ = stack_.last();
      if (!emitInPlace(current_, scratch_.body.get())) {
        QERN_RETURN_IF_FAILED(emitRecord(current_, scratch_.body.get(), &written));
      }
    }
  }
  bodies_.recycle(current_.body);
  stack_.pop(current_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Codec::getWriteBuf(BYTE** pBuf, ULONG* pcActual) {
  if (!pcActual) return E_POINTER;
  *pcActual = 0;
  if (!pBuf) return E_POINTER;
  const HeldStream stream(mainStream_);
  if (!stream) return E_UNEXPECTED;

  // A stream whose size cannot be had is refused: handing over an empty buffer as a success would
  // lose every byte written.
  STATSTG stat{};
  QERN_RETURN_IF_FAILED(stream.checked(stream->Stat(&stat, STATFLAG_NONAME)));
  const ULONGLONG size = stat.cbSize.QuadPart;
  // The count handed back is 32 bits wide; a larger stream cannot be handed over whole.
  if (size > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;

  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  QERN_RETURN_IF_FAILED(stream.checked(stream->Seek(zero, STREAM_SEEK_CUR, &position)));
  QERN_RETURN_IF_FAILED(stream.checked(stream->Seek(zero, STREAM_SEEK_SET, nullptr)));

  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  // Back to where the next record belongs, so that it cannot overwrite what is already there; not
  // in a stream the object no longer has.
  const auto seekBack = [&] { return stream.checked(stream->Seek(back, STREAM_SEEK_SET, nullptr)); };
  auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(size)));
  if (!buffer) {
    (void)seekBack();
    return E_OUTOFMEMORY;
  }
  // From here on the buffer is the host's, whatever the outcome.
  *pBuf = buffer;

  const ULONG wanted = static_cast<ULONG>(size);
  ULONG read = 0;
  HRESULT hr = stream.checked(stream->Read(buffer, wanted, &read));
  if (SUCCEEDED(hr) && read != wanted) hr = E_FAIL;
  if (FAILED(hr)) {
    if (stream.stillBound()) (void)seekBack();
    return hr;
  }
  *pcActual = read;
  return seekBack();
}

HRESULT STDMETHODCALLTYPE Codec::emitULong(ULONG value, IStream* target, ULONG* written) {
  if (!target || !written) return E_POINTER;
  return writeBigEndian(target, value, 4, written);
}

HRESULT STDMETHODCALLTYPE Codec::emitUShort(USHORT value, IStream* target, ULONG* written) {
  if (!target || !written) return E_POINTER;
  return writeBigEndian(target, value, 2, written);
}

HRESULT STDMETHODCALLTYPE Codec::emitByte(BYTE value, IStream* target, ULONG* written) {
  if (!target || !written) return E_POINTER;
  return writeBigEndian(target, value, 1, written);
}

HRESULT STDMETHODCALLTYPE Codec::emitRecord(RecordFrame frame, IStream* target, ULONG* written) {
  const BodyRelease release(frame);
  if (!target || !written) return E_POINTER;
  *written = 0;
  // A main stream of the host's may call back and rebind the object during any Write to it; the
  // record then stops there. The caller holds the target for the call.
  const bool toMainStream = target == mainStream_.get();
  const auto checked = [&](HRESULT status) {
    return toMainStream && mainStream_.get() != target ? E_UNEXPECTED : status;
  };

  const bool extended = frame.recordType > format::kLargestShortType;

  // A body whose size cannot be had fails the record before anything is written; encoding it as an
  // empty record would drop its values and report success.
  ULONGLONG stored = 0;
  ULONGLONG bodySize = 0;
  QERN_RETURN_IF_FAILED(measureBody(frame, &stored, &bodySize));

  const size_t lengthSize = format::lengthFieldSizeFor(bodySize);
  const bool schemaDue = frame.schema != defaultSchema_;
  const USHORT word = format::writerWord(frame.recordType, lengthSize, schemaDue);

  QERN_RETURN_IF_FAILED(checked(writeHeaderField(target, word, written)));
  if (extended) QERN_RETURN_IF_FAILED(checked(writeHeaderField(target, frame.recordType, written)));

  ULONG step = 0;
  if (schemaDue) {
    QERN_RETURN_IF_FAILED(checked(emitUShort(frame.schema, target, &step)));
    *written += step;
  }
  if (lengthSize != 0) {
    const ULONG length = static_cast<ULONG>(bodySize);
    const HRESULT hr = lengthSize == 1   ? emitByte(static_cast<BYTE>(length), target, &step)
                       : lengthSize == 2 ? emitUShort(static_cast<USHORT>(length), target, &step)
                                         : emitULong(length, target, &step);
    QERN_RETURN_IF_FAILED(checked(hr));
    *written += step;
  }

  if (bodySize == 0) return S_OK;

  // The body's bytes between the gaps, each piece by one Seek and one CopyTo.
  ULONGLONG copied = 0;
  ULONGLONG from = 0;
  HRESULT hr = S_OK;
  for (size_t i = 0; SUCCEEDED(hr) && frame.gapBytes != 0 && i < gaps_.count(); ++i) {
    if (gaps_[i].length == 0) continue;
    hr = checked(copyPiece(frame.body.get(), target, from, gaps_[i].at - from, &copied));
    from = gaps_[i].at + gaps_[i].length;
  }
  if (SUCCEEDED(hr)) hr = checked(copyPiece(frame.body.get(), target, from, stored - from, &copied));
  // The length field already promised bodySize bytes; anything less is a broken record.
  if (SUCCEEDED(hr) && copied != bodySize) hr = E_FAIL;
  if (FAILED(hr)) {
    // The record stays open: its body must take further values at its end again.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(stored);
    (void)frame.body->Seek(end, STREAM_SEEK_SET, nullptr);
    return hr;
  }
  *written += static_cast<ULONG>(copied);
  return S_OK;
}

}  // namespace qern
