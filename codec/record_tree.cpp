// The records written in place: the tree's block and sink, opening and closing records in it, and
// the outermost record going out of it.
#include <cstdint>
#include <cstring>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/format.h"
#include "qern_base/status.h"

namespace qern {

namespace {

// A record nested in place whose bytes are at most this many is moved back over its unused header
// room as it closes; a larger one leaves a gap that the outermost record skips.
constexpr ULONGLONG kCompactUpTo = 64;

// The first and the last Word of `count` bytes (at least one Word, at most two) moved to `to`.
template <class Word>
void moveEnds(BYTE* to, const BYTE* from, size_t count) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
}

// memmove of `count` bytes to a lower address; the short pieces that closes and gaps move, most of
// them, in words without a call.
inline void moveBack(BYTE* to, const BYTE* from, size_t count) {
  if (count > 32) {
    std::memmove(to, from, count);
    return;
  }
  // Up to twice a word: both ends loaded before either is stored, so any overlap is safe.
  if (count >= 8) {
    if (count <= 16) return moveEnds<uint64_t>(to, from, count);
    // Longer: each word is loaded before it is stored, and each store lands below the bytes not yet loaded.
    for (; count >= 8; count -= 8, to += 8, from += 8) {
      uint64_t word;
      std::memcpy(&word, from, 8);
      std::memcpy(to, &word, 8);
    }
  }
  if (count >= 4) return moveEnds<uint32_t>(to, from, count);
  for (; count != 0; --count) *to++ = *from++;
}

// The header bytes of a record before its length field: header word, type word, schema word.
ULONG fixedHeaderSize(const RecordFrame& frame, USHORT defaultSchema) {
  return static_cast<ULONG>(format::kWordSize + (frame.recordType > format::kLargestShortType ? format::kWordSize : 0) +
                            (frame.schema != defaultSchema ? format::kWordSize : 0));
}

}  // namespace

ULONG Codec::encodeHeaderEndingAt(const RecordFrame& frame, ULONGLONG bodySize, BYTE* end) const {
  // Written backwards from the length field, the header word last, once its bits are known.
  BYTE* at = end;
  USHORT word = 0;
  if (bodySize == 0) {
  } else if (bodySize <= 0xFF) {
    *--at = static_cast<BYTE>(bodySize);
    word = format::lengthCodeBits(1);
  } else if (bodySize <= 0xFFFF) {
    coding::store16(at -= 2, static_cast<USHORT>(bodySize));
    word = format::lengthCodeBits(2);
  } else {
    coding::store32(at -= 4, static_cast<ULONG>(bodySize));
    word = format::lengthCodeBits(4);
  }
  if (frame.schema != defaultSchema_) {
    coding::store16(at -= format::kWordSize, frame.schema);
    word |= format::kSchemaPresent;
  }
  if (frame.recordType > format::kLargestShortType) {
    coding::store16(at -= format::kWordSize, frame.recordType);
    word |= format::kExtendedType;
  } else {
    word |= frame.recordType;
  }
  coding::store16(at -= format::kWordSize, word);
  return static_cast<ULONG>(end - at);
}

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
    const ULONG room = fixedHeaderSize(current_, defaultSchema_) + lengthGuess_;
    if (position + room <= main->capacity() || main->reserveCapacity(static_cast<size_t>(position + room))) {
      tree_.block = main;
      tree_.inMainStream = true;
      tree_.start = position;
      tree_.room = room;
      bindSink(position + room);
      current_.inTree = 1;
      return true;
    }
  }
  tree_.block = body;
  tree_.inMainStream = false;
  tree_.start = 0;
  tree_.room = 0;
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

HRESULT Codec::closeInPlace() {
  const ULONGLONG start = current_.headerAt + format::kLargestHeader;
  const auto stored = static_cast<ULONGLONG>(sinkAt_ - treeBytes_) - start;
  if (stored < current_.gapBytes) return E_FAIL;
  const ULONGLONG bodySize = stored - current_.gapBytes;
  if (bodySize > format::kLargestBodyLength) return E_FAIL;

  BYTE* room = treeBytes_ + current_.headerAt;
  const ULONG unused =
      static_cast<ULONG>(format::kLargestHeader) - encodeHeaderEndingAt(current_, bodySize, room + format::kLargestHeader);
  // A small record (and so all within it) moves back over its unused room at once: each byte moves
  // only while its record is small, and small records leave no gaps to keep count of.
  if (stored <= kCompactUpTo && current_.gapBytes == 0 && current_.gapIndex + 1 == gaps_.count()) {
    moveBack(room, room + unused, static_cast<size_t>(format::kLargestHeader - unused + stored));
    sinkAt_ -= unused;
    gaps_.truncate(current_.gapIndex);
  } else {
    gaps_[current_.gapIndex].length = unused;
    stack_.last().gapBytes += current_.gapBytes + unused;
  }
  stack_.pop(current_);
  return S_OK;
}

BYTE* Codec::copyTreeBody(BYTE* to, ULONGLONG from, ULONGLONG end, ULONGLONG shift) {
  for (size_t i = 0; current_.gapBytes != 0 && i < gaps_.count(); ++i) {
    const GapList::Gap& gap = gaps_[i];
    if (gap.length == 0) continue;
    const ULONGLONG pieceEnd = gap.at + shift;
    moveBack(to, treeBytes_ + from, static_cast<size_t>(pieceEnd - from));
    to += pieceEnd - from;
    from = pieceEnd + gap.length;
  }
  if (to != treeBytes_ + from) moveBack(to, treeBytes_ + from, static_cast<size_t>(end - from));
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
  const auto headerSize = static_cast<ULONG>(fixedHeaderSize(current_, defaultSchema_) + lengthSize);
  lengthGuess_ = static_cast<ULONG>(lengthSize);
  if (headerSize == tree_.room && current_.gapBytes == 0) {
    // The room fits the header and the body lies whole behind it: nothing moves.
    encodeHeaderEndingAt(current_, bodySize, treeBytes_ + from);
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
  copyTreeBody(bodyAt, from, end, shift);
  encodeHeaderEndingAt(current_, bodySize, bodyAt);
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

HRESULT Codec::closeTree(bool* committed) {
  *committed = false;
  if (!tree_.inMainStream) return bodyOutOfTree();
  MemoryStreamState* main = tree_.block;
  ULONGLONG position = 0;
  // The main stream still bound and untouched since the record opened takes the record in place.
  if (tree_.keptMainStream || MemoryStreamState::of(mainStream_.get()) != main || main->size() != tree_.start ||
      !main->positionAfter(0, &position) || position != tree_.start) {
    return moveTreeToBody();
  }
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
  const ULONG headerSize = encodeHeaderEndingAt(child, bodySize, header + format::kLargestHeader);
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

}  // namespace qern
