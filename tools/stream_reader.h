// StreamReader: the component's read side with the tool's own account of where the stream stands.
//
// The tool never asks the component to read bytes that are not there: it knows the size of the data
// and checks every read against it first, so short reads never happen and each load consumes exactly
// what its kind takes. It moves with seek in steps that fit the 32-bit distance, and moves before
// every header, so the component's 32-bit unread count never has to span a body.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qern/qern.h"

namespace qern::tool {

class StreamReader {
 public:
  StreamReader(ISQERN3* codec, uint64_t size) : codec_(codec), size_(size) {}

  ISQERN3* codec() const { return codec_; }
  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }

  // Moves the stream to `target` and leaves the component's unread count at 0.
  void moveTo(uint64_t target);

  // The `count` bytes at `offset`, which must lie inside the data.
  std::vector<uint8_t> bytesAt(uint64_t offset, uint64_t count);

  // Decodes the header at the current position with loadHeader (top level) or readHeader (nested),
  // whose header word declares `countedStrings`. Throws ComponentError on a failure or when the
  // component reports the end of the data.
  QERNHeaderDataTag decodeHeader(bool nested, bool countedStrings);

  // readHeader at the current position, which may meet the end of the data: false then. The string
  // form the component uses afterwards is not known to the tool.
  bool tryReadHeader(QERNHeaderDataTag& header);

  // Runs one load at the current position and returns the bytes it consumed; throws on a failure
  // status or a raised end-of-data flag.
  template <class Load>
  uint32_t consume(const char* what, Load&& load) {
    const ULONG before = unread();
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = load(&atEnd);
    afterLoad(what, status, atEnd);
    const uint32_t consumed = static_cast<uint32_t>(before - unread());
    position_ += consumed;
    return consumed;
  }

  // Bit 12 of the last header the component decoded, which chooses the form its string loads read;
  // nothing when the tool does not know it.
  std::optional<bool> componentCountedStrings() const { return componentCounted_; }

 private:
  ULONG unread() const;
  void afterLoad(const char* what, HRESULT status, VARIANT_BOOL atEnd) const;

  ISQERN3* codec_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::optional<bool> componentCounted_;
};

}  // namespace qern::tool
