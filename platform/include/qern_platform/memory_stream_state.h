// MemoryStreamState: the platform memory stream's position and block, and the in-place operations on
// them that stand for its Read, Write and Seek in the component's hot loops.
//
// Internal to QERN, not for hosts. The component reads and writes the streams it holds in place,
// without a call through their interface table. Each operation does exactly what the stream's own
// call does in the case the operation covers, and declines (returns false, changes nothing) in every
// other case, where the caller makes the interface call itself. Fault-injection builds work in place
// too, so that the sanitizer suite runs these operations; their growth meets the switch as every
// allocation does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qern_platform/stream.h"

namespace qern::platform {

// Every handle points just past its GlobalBlock. A fixed block keeps its data right there, so the
// handle is the data pointer; a moveable block's header lives alone (the handle stays put) and its
// data is a separate allocation that may move. `size` is what GlobalSize reports; `capacity` is what
// `data` can hold, so the memory stream can grow geometrically while the size stays exact.
struct alignas(std::max_align_t) GlobalBlock {
  uint32_t magic;
  uint32_t flags;
  uint32_t lockCount;
  size_t size;
  size_t capacity;
  BYTE* data;
  GlobalBlock* nextHandle;  // the next block in its chain of the table of live handles
};

// What a memory stream and its clones share: the block, which changes only when a fixed block the
// streams own moves to grow. Every in-place operation looks it up afresh.
struct BlockRef {
  GlobalBlock* block;
};

// The state every platform memory stream begins with, and the in-place operations on it.
class MemoryStreamState : public IStream {
 public:
  // Whether `stream` is a platform memory stream: one comparison of the object's interface table
  // against the one every platform memory stream has. The one way the platform and the component
  // tell their own streams from a host's: nothing a host holds can carry that table, and no call
  // through the stream is made.
  static bool recognises(const IStream* stream) {
    if (!stream) return false;
    const void* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(stream), sizeof table);
    return table == interfaceTable_.load(std::memory_order_relaxed);
  }

  // `stream` for the in-place operations below, or null for any other than a platform memory stream.
  static MemoryStreamState* of(IStream* stream) {
    return recognises(stream) ? static_cast<MemoryStreamState*>(stream) : nullptr;
  }

  // The bytes from the position to the end of the data, for a caller that looks before it reads;
  // valid until the next operation on the stream. None when the position lies at or past the end.
  const BYTE* unreadBytes(size_t* count) const {
    const GlobalBlock* block = shared_->block;
    *count = position_ < block->size ? static_cast<size_t>(block->size - position_) : 0;
    return *count ? block->data + position_ : nullptr;
  }
  // Moves past `count` of the bytes unreadBytes showed: what a Read of them does.
  void consume(size_t count) { position_ += count; }

  // Where Seek by `move` from STREAM_SEEK_CUR would put the position, without moving it; false for a
  // target Seek refuses (before the start, or beyond the 64-bit range).
  bool positionAfter(LONGLONG move, ULONGLONG* target) const {
    if (move < 0) {
      const ULONGLONG back = 0 - static_cast<ULONGLONG>(move);
      if (back > position_) return false;
      *target = position_ - back;
      return true;
    }
    *target = position_ + static_cast<ULONGLONG>(move);
    return *target >= position_;
  }

  // positionAfter and the bytes at its target in one, for a move forward: whether at least `want`
  // bytes lie where Seek by `move` from STREAM_SEEK_CUR would put the position; if so `*target` is
  // that position and `*bytes` the data there, otherwise nothing is written. A move back is left to
  // the caller's other path.
  bool bytesAfterMove(LONGLONG move, size_t want, ULONGLONG* target, const BYTE** bytes) const {
    const GlobalBlock* block = shared_->block;
    // One carry rules out a move forward past the 64-bit range and every move back: a move back to
    // the start or after it carries, one before the start lands past the end of any data.
    const ULONGLONG at = position_ + static_cast<ULONGLONG>(move);
    if (at < position_) return false;
    const size_t size = block->size;
    if (at > size || size - at < want) return false;
    *target = at;
    *bytes = block->data + at;
    return true;
  }

  // Write of `cb` bytes at the end of the data when the block already has room for them.
  bool appendInPlace(const void* pv, ULONG cb) {
    GlobalBlock* block = shared_->block;
    if (position_ != block->size || block->capacity - block->size < cb) return false;
    copyBytes(block->data + position_, pv, cb);
    block->size += cb;
    position_ += cb;
    return true;
  }
  // Whether `cb` more bytes fit at the end as they are: the position at the end, room in the block.
  bool roomAtEnd(size_t cb) const {
    const GlobalBlock* block = shared_->block;
    return position_ == block->size && block->capacity - block->size >= cb;
  }
  // Room for `cb` more bytes at the end, so the appends that follow go in place. False when the
  // position is not at the end or the block cannot grow; nothing changes then.
  QERN_PLATFORM_API bool reserveAppend(size_t cb);

  // Write of `cb` bytes at the end of the data when the block already has room, with the bytes left
  // for the caller to fill at once: their address, or null (nothing changed) without room.
  BYTE* appendRoom(size_t cb) {
    GlobalBlock* block = shared_->block;
    if (position_ != block->size || block->capacity - block->size < cb) return nullptr;
    BYTE* room = block->data + position_;
    block->size += cb;
    position_ += cb;
    return room;
  }
  // The data's bytes from `offset` on, for a caller that overwrites some of them in place; null when
  // fewer than `cb` bytes lie there.
  BYTE* bytesToOverwrite(ULONGLONG offset, size_t cb) {
    GlobalBlock* block = shared_->block;
    if (offset > block->size || block->size - offset < cb) return nullptr;
    return block->data + offset;
  }

  // Cuts the data back to `size` bytes, with the position at the new end, when it holds at least that
  // many: what SetSize and a Seek to the end do.
  bool truncate(ULONGLONG size) {
    GlobalBlock* block = shared_->block;
    if (size > block->size) return false;
    block->size = static_cast<size_t>(size);
    position_ = size;
    return true;
  }

  // Any position, as Seek with STREAM_SEEK_SET puts it.
  void setPosition(ULONGLONG position) { position_ = position; }
  // The size Stat reports, what the block can hold without growing, and the bytes themselves (valid
  // until the next operation on the stream).
  ULONGLONG size() const { return shared_->block->size; }
  size_t capacity() const { return shared_->block->capacity; }
  const BYTE* bytes() const { return shared_->block->data; }

  // The bytes of the block from its start, the data and the room after it alike, for a caller that
  // keeps bytes of its own past the end of the data; valid until the block grows.
  BYTE* blockBytes() { return shared_->block->data; }
  // Room for `capacity` bytes in the block, keeping every byte it holds, those past the end of the
  // data included; the data and the position are unchanged. False when the block cannot grow.
  QERN_PLATFORM_API bool reserveCapacity(size_t capacity);
  // Takes the block's bytes up to `size` as the data, with the position at the new end: what a Write
  // of the bytes past the end of the data would leave. False, nothing changed, beyond the capacity.
  bool takeAsData(ULONGLONG size) {
    GlobalBlock* block = shared_->block;
    if (size > block->capacity) return false;
    block->size = static_cast<size_t>(size);
    position_ = size;
    return true;
  }
  // Whether the caller holds the only reference and no clone, host or lock reaches the moveable block
  // the stream owns: what emptyForReuse asks, without emptying.
  QERN_PLATFORM_API bool heldAlone() const;

  // Empties a stream for reuse as a new, empty one: true when the caller holds its only reference,
  // no clone shares its block and the stream owns a moveable block of at most `maxCapacity` bytes.
  // The stream then has size and position 0 and keeps its capacity; otherwise nothing changes.
  QERN_PLATFORM_API bool emptyForReuse(size_t maxCapacity);

 protected:
  // The widths of single values are copied inline; anything else by memcpy.
  static void copyBytes(BYTE* to, const void* from, size_t count) {
    switch (count) {
      case 1: std::memcpy(to, from, 1); break;
      case 2: std::memcpy(to, from, 2); break;
      case 4: std::memcpy(to, from, 4); break;
      case 8: std::memcpy(to, from, 8); break;
      default: std::memcpy(to, from, count); break;
    }
  }

  MemoryStreamState(BlockRef* shared, ULONGLONG position) : shared_(shared), position_(position) {}
  ~MemoryStreamState() = default;
  // Called once per stream made, with the interface table it carries.
  static void noteInterfaceTable(const void* table) { interfaceTable_.store(table, std::memory_order_relaxed); }

  std::atomic<ULONG> refs_{1};
  BlockRef* shared_;
  ULONGLONG position_;

 private:
  QERN_PLATFORM_API static std::atomic<const void*> interfaceTable_;
};

}  // namespace qern::platform
