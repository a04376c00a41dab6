// The records written in place: the tree's block and sink, opening and closing records in it (the
// common cases of startRecord and endRecord), and the outermost record going out of it.
#include <cstdint>
#include <cstring>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/format.h"
#include "codec/header_encoding.h"
#include "codec/move_back.h"
#include "qern_base/status.h"

namespace qern {

namespace {

// A record nested in place whose bytes are at most this many is moved back over its unused header
// room as it closes; a larger one leaves a gap that the outermost record skips.
constexpr ULONGLONG kCompactUpTo = 64;

}  // namespace

void Codec::bindSink(ULONGLONG at) {
  treeBytes_ = tree_.block->blockBytes();
  sinkAt_ = treeBytes_ + at;
  sinkEnd_ = treeBytes_ + tree_.block->capacity();
}

bool Codec::growTree(size_t count) {
  const auto at = static_cast<size_t>(sinkAt_ - treeBytes_);
  if (count > SIZE_MAX - at || !tree_.block->reserveCapacity(at + count)) return false;
  bindSink(at);
  return true;
}

HRESULT Codec::appendToTree(const void* bytes, size_t count) {
  if (!growTree(count)) return STG_E_MEDIUMFULL;
  if (count != 0) std::memcpy(sinkAt_, bytes, count);
  sinkAt_ += count;
  return S_OK;
}

bool Codec::openTree() {
  MemoryStreamState* body = MemoryStreamState::of(current_.body.get());
  if (!body) return false;
  MemoryStreamState* main = ownMainStream_;
  ULONGLONG position = 0;
  if (main && main->positionAfter(0, &position) && position == main->size()) {
    const ULONG room = fixedHeaderSize(current_.recordType, current_.schema) + lengthGuess_;
    if (position + room <= main->capacity() || main->reserveCapacity(static_cast<size_t>(position + room))) {
      tree_.block = main;
      tree_.inMainStream = true;
      tree_.start = position;
      tree_.room = room;
      tree_.lengthRoom = lengthGuess_;
      bindSink(position + room);
      current_.inTree = 1;
      return true;
    }
  }
  tree_.block = body;
  tree_.inMainStream = false;
  tree_.start = 0;
  tree_.room = 0;
  tree_.lengthRoom = 0;
  bindSink(0);
  current_.inTree = 1;
  return true;
}

void Codec::dropTree() {
  tree_.block = nullptr;
  tree_.inMainStream = false;
  tree_.keptMainStream.reset();
  treeBytes_ = sinkAt_ = sinkEnd_ = nullptr;
}

void Codec::mainStreamLeaving() {
  ownMainStream_ = nullptr;
  if (tree_.inMainStream && !tree_.keptMainStream && MemoryStreamState::of(mainStream_.get()) == tree_.block) tree_.keptMainStream = mainStream_;
}

void Codec::leaveTree() {
  if (current_.inParent) {
    // The record's bytes go with it, as its own body would have: its parent reads as before it opened.
    sinkAt_ = treeBytes_ + current_.headerAt;
    gaps_.truncate(current_.gapIndex);
  } else {
    dropTree();
  }
  current_.inParent = 0;
  current_.inTree = 0;
}

// Inlined into endRecord: closing a record nested in place makes no call.
[[gnu::always_inline]] inline HRESULT Codec::closeInPlace() {
  BYTE* room = treeBytes_ + current_.headerAt;
  const auto stored = static_cast<ULONGLONG>(sinkAt_ - room) - format::kLargestHeader;
  // Gap bytes beyond what is stored wrap the difference far past any length field, as a body too long.
  const ULONGLONG bodySize = stored - current_.gapBytes;
  if (bodySize > format::kLargestBodyLength) return E_FAIL;

  // A small record (and so all within it) moves back over its unused room at once: each byte moves
  // only while its record is small, and small records leave no gaps to keep count of.
  if (stored <= kCompactUpTo && current_.gapBytes == 0 && current_.gapIndex + 1 == gaps_.count()) {
    const auto headerSize = static_cast<ULONG>(fixedHeaderSize(current_.recordType, current_.schema) + format::lengthFieldSizeFor(stored));
    // The body moves before the header is written, so the move reads no byte stored just before it.
    moveBack(room + headerSize, room + format::kLargestHeader, static_cast<size_t>(stored));
    encodeHeaderEndingAt(current_.recordType, current_.schema, stored, room + headerSize);
    sinkAt_ -= format::kLargestHeader - headerSize;
    gaps_.truncate(current_.gapIndex);
    // A record nested in place holds no body reference: its outermost record's stack entry does.
    stack_.popIntoBodiless(current_);
    return S_OK;
  }
  const ULONG unused = static_cast<ULONG>(format::kLargestHeader) -
                       encodeHeaderEndingAt(current_.recordType, current_.schema, bodySize, room + format::kLargestHeader);
  gaps_[current_.gapIndex].length = unused;
  // Summed before the parent's frame comes back, so that its count is stored once, not added to.
  const ULONGLONG parentGapBytes = stack_.last().gapBytes + current_.gapBytes + unused;
  stack_.popIntoBodiless(current_);
  current_.gapBytes = parentGapBytes;
  return S_OK;
}

BYTE* Codec::copyTreeBody(BYTE* to, ULONGLONG from, ULONGLONG end, ULONGLONG shift) {
  // Held in locals: the moves store bytes, which the compiler cannot tell from the lists' fields.
  BYTE* const bytes = treeBytes_;
  const size_t count = current_.gapBytes != 0 ? gaps_.count() : 0;
  const GapList::Gap* const gaps = count != 0 ? &gaps_[0] : nullptr;
  // A gap of no bytes only splits a piece in two, which moves the same bytes: none is skipped.
  for (size_t i = 0; i < count; ++i) {
    const ULONG length = gaps[i].length;
    const ULONGLONG pieceEnd = gaps[i].at + shift;
    moveBack(to, bytes + from, static_cast<size_t>(pieceEnd - from));
    to += pieceEnd - from;
    from = pieceEnd + length;
  }
  if (to != bytes + from) moveBack(to, bytes + from, static_cast<size_t>(end - from));
  return to + (end - from);
}

BYTE* Codec::moveTreeBodyBack(BYTE* to, ULONGLONG from, ULONGLONG end, ULONGLONG shift) {
  BYTE* const bytes = treeBytes_;
  const size_t count = current_.gapBytes != 0 ? gaps_.count() : 0;
  const GapList::Gap* const gaps = count != 0 ? &gaps_[0] : nullptr;
  size_t i = 0;
  auto movePiece = [&](size_t gap) {
    const ULONGLONG pieceEnd = gaps[gap].at + shift;
    moveBack(to, bytes + from, static_cast<size_t>(pieceEnd - from));
    to += pieceEnd - from;
    from = pieceEnd + gaps[gap].length;
  };
  // A piece of at most a Block16 moves as one whole Block16, which reads and writes up to a Block16
  // past it. The reads stay in the block when it has a Block16 of capacity past the tree; the writes
  // cover only bytes already read once the pieces lie at least a Block16 behind where they were.
  if (static_cast<size_t>(sinkEnd_ - (bytes + end)) >= sizeof(Block16)) {
    for (; i < count && static_cast<size_t>(bytes + from - to) < sizeof(Block16); ++i) movePiece(i);
    for (; i < count; ++i) {
      const ULONGLONG pieceEnd = gaps[i].at + shift;
      const auto piece = static_cast<size_t>(pieceEnd - from);
      if (piece <= sizeof(Block16)) {
        moveBlock16(to, bytes + from);
      } else {
        moveBack(to, bytes + from, piece);
      }
      to += piece;
      from = pieceEnd + gaps[i].length;
    }
  }
  for (; i < count; ++i) movePiece(i);
  if (to != bytes + from) moveBack(to, bytes + from, static_cast<size_t>(end - from));
  return to + (end - from);
}

// Inlined into closeTree: one call fewer for every outermost record.
[[gnu::always_inline]] inline HRESULT Codec::commitToMainStream() {
  ULONGLONG from = tree_.start + tree_.room;
  auto end = static_cast<ULONGLONG>(sinkAt_ - treeBytes_);
  const ULONGLONG stored = end - from;
  if (stored < current_.gapBytes) return E_FAIL;
  const ULONGLONG bodySize = stored - current_.gapBytes;
  // No length field holds more than 32 bits; such a body is refused before anything is written.
  if (bodySize > format::kLargestBodyLength) return E_FAIL;
  const size_t lengthSize = format::lengthFieldSizeFor(bodySize);
  const auto headerSize = static_cast<ULONG>(fixedHeaderSize(current_.recordType, current_.schema) + lengthSize);
  lengthGuess_ = static_cast<ULONG>(lengthSize);
  if (headerSize == tree_.room && current_.gapBytes == 0) {
    // The room fits the header and the body lies whole behind it: nothing moves.
    encodeHeaderEndingAt(current_.recordType, current_.schema, bodySize, treeBytes_ + from);
    tree_.block->takeAsData(end);
    return S_OK;
  }

  // A header longer than its room first moves the body on by the difference, once.
  ULONGLONG shift = 0;
  if (headerSize > tree_.room) {
    const ULONG more = headerSize - tree_.room;
    if (static_cast<size_t>(sinkEnd_ - sinkAt_) < more && !growTree(more)) return STG_E_MEDIUMFULL;
    std::memmove(treeBytes_ + from + more, treeBytes_ + from, static_cast<size_t>(stored));
    from += more;
    end += more;
    shift = more;
  }
  BYTE* bodyAt = treeBytes_ + tree_.start + headerSize;
  moveTreeBodyBack(bodyAt, from, end, shift);
  encodeHeaderEndingAt(current_.recordType, current_.schema, bodySize, bodyAt);
  tree_.block->takeAsData(tree_.start + headerSize + bodySize);
  return S_OK;
}

HRESULT Codec::moveTreeToBody() {
  MemoryStreamState* body = MemoryStreamState::of(current_.body.get());
  const ULONGLONG from = tree_.start + tree_.room;
  const auto end = static_cast<ULONGLONG>(sinkAt_ - treeBytes_);
  if (!body || end - from < current_.gapBytes) return E_FAIL;
  const ULONGLONG bodySize = end - from - current_.gapBytes;
  if (!body->roomAtEnd(static_cast<size_t>(bodySize)) && !body->reserveAppend(static_cast<size_t>(bodySize))) {
    return STG_E_MEDIUMFULL;
  }
  copyTreeBody(body->appendRoom(static_cast<size_t>(bodySize)), from, end, 0);
  current_.gapBytes = 0;
  gaps_.truncate(0);
  current_.inTree = 0;
  dropTree();
  return S_OK;
}

[[gnu::always_inline]] inline bool Codec::mainStreamTakesTree() const {
  MemoryStreamState* main = tree_.block;
  ULONGLONG position = 0;
  return !tree_.keptMainStream && isStreamOf(mainStream_.get(), main) && main->size() == tree_.start &&
         main->positionAfter(0, &position) && position == tree_.start;
}

HRESULT Codec::closeTree(bool* committed) {
  *committed = false;
  if (!tree_.inMainStream) return bodyOutOfTree();
  if (!mainStreamTakesTree()) return moveTreeToBody();
  QERN_RETURN_IF_FAILED(commitToMainStream());
  current_.open = 0;
  current_.inTree = 0;
  current_.gapBytes = 0;
  gaps_.truncate(0);
  dropTree();
  *committed = true;
  return S_OK;
}

HRESULT Codec::bodyOutOfTree() {
  if (tree_.inMainStream) return moveTreeToBody();
  // A tree in the record's own body: the body takes its bytes as data.
  tree_.block->takeAsData(static_cast<ULONGLONG>(sinkAt_ - treeBytes_));
  current_.inTree = 0;
  dropTree();
  return S_OK;
}

HRESULT Codec::emitIntoTree(const RecordFrame& child) {
  ULONGLONG stored = 0;
  ULONGLONG bodySize = 0;
  QERN_RETURN_IF_FAILED(measureBody(child, &stored, &bodySize));
  BYTE header[format::kLargestHeader];
  const ULONG headerSize = encodeHeaderEndingAt(child.recordType, child.schema, bodySize, header + format::kLargestHeader);
  if (static_cast<size_t>(sinkEnd_ - sinkAt_) < headerSize + bodySize && !growTree(static_cast<size_t>(headerSize + bodySize))) {
    return STG_E_MEDIUMFULL;
  }
  BYTE* to = sinkAt_ + headerSize;
  if (bodySize != 0) {
    if (MemoryStreamState* body = MemoryStreamState::of(child.body.get())) {
      std::memcpy(to, body->bytes(), static_cast<size_t>(bodySize));
    } else {
      const LARGE_INTEGER zero{};
      QERN_RETURN_IF_FAILED(child.body->Seek(zero, STREAM_SEEK_SET, nullptr));
      ULONG read = 0;
      QERN_RETURN_IF_FAILED(child.body->Read(to, static_cast<ULONG>(bodySize), &read));
      if (read != bodySize) return E_FAIL;
    }
  }
  std::memcpy(sinkAt_, header + format::kLargestHeader - headerSize, headerSize);
  sinkAt_ = to + bodySize;
  return S_OK;
}

[[gnu::always_inline]] inline bool Codec::openNestedQuickly(USHORT recordType_, USHORT schema) {
  if (static_cast<size_t>(sinkEnd_ - sinkAt_) < format::kLargestHeader || stack_.full() || gaps_.full()) return false;
  const auto at = static_cast<ULONGLONG>(sinkAt_ - treeBytes_);
  const auto gapIndex = static_cast<ULONG>(gaps_.count());
  (void)gaps_.append(at);
  sinkAt_ += format::kLargestHeader;
  // The parent hands its body reference to its stack entry, as a parent in the tree does. The copy
  // comes after the lists' updates, which it could otherwise make the compiler load again.
  (void)stack_.pushTakingBody(current_);
  makeNestedInPlace(current_, recordType_, schema, gapIndex, at);
  return true;
}

[[gnu::always_inline]] inline bool Codec::openOutermostQuickly(USHORT recordType_, USHORT schema) {
  MemoryStreamState* main = ownMainStream_;
  // A frame that is not open is neither in the tree nor nested in place: every path that clears `open`
  // takes the frame out of the tree first. Loading those flags here would also read across the one
  // store that cleared `open` and `inTree` at the last close, and wait for it to reach the cache.
  if (!main || !stack_.empty()) return false;
  MemoryStreamState* body = MemoryStreamState::of(current_.body.get());
  ULONGLONG bodyPosition = 0;
  if (!body || body->size() != 0 || !body->positionAfter(0, &bodyPosition) || bodyPosition != 0) return false;
  ULONGLONG position = 0;
  if (!main->positionAfter(0, &position) || position != main->size()) return false;
  const ULONG room = fixedHeaderSize(recordType_, schema) + lengthGuess_;
  if (position + room > main->capacity()) return false;
  gaps_.truncate(0);
  current_.recordType = recordType_;
  current_.schema = schema;
  current_.open = 1;
  current_.inTree = 1;
  tree_.block = main;
  tree_.inMainStream = true;
  tree_.start = position;
  tree_.room = room;
  tree_.lengthRoom = lengthGuess_;
  bindSink(position + room);
  return true;
}

[[gnu::always_inline]] inline bool Codec::closeOutermostQuickly() {
  if (!tree_.inMainStream || current_.gapBytes != 0 || !mainStreamTakesTree()) return false;
  const ULONGLONG from = tree_.start + tree_.room;
  const auto end = static_cast<ULONGLONG>(sinkAt_ - treeBytes_);
  const ULONGLONG bodySize = end - from;
  // The header fits its room when its length field takes the room kept for one.
  if (bodySize > format::kLargestBodyLength) return false;
  const size_t lengthSize = format::lengthFieldSizeFor(bodySize);
  if (lengthSize != tree_.lengthRoom) return false;
  lengthGuess_ = static_cast<ULONG>(lengthSize);
  encodeHeaderEndingAt(current_.recordType, current_.schema, bodySize, treeBytes_ + from);
  tree_.block->takeAsData(end);
  // closeTree's ending less what is known here: no gap bytes, no kept main stream to let go of.
  current_.open = 0;
  current_.inTree = 0;
  gaps_.truncate(0);
  tree_.block = nullptr;
  tree_.inMainStream = false;
  treeBytes_ = sinkAt_ = sinkEnd_ = nullptr;
  return true;
}

HRESULT STDMETHODCALLTYPE Codec::startRecord(USHORT recordType_, USHORT schema) {
  if (current_.open ? current_.inTree && openNestedQuickly(recordType_, schema)
                    : openOutermostQuickly(recordType_, schema)) {
    return S_OK;
  }
  return startRecordSlowly(recordType_, schema);
}

HRESULT STDMETHODCALLTYPE Codec::endRecord() {
  if (!stack_.empty()) {
    if (current_.open && current_.inParent) return closeInPlace();
  } else if (current_.open && current_.inTree && closeOutermostQuickly()) {
    return S_OK;
  }
  return endRecordSlowly();
}

}  // namespace qern
