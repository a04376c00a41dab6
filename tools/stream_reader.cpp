// Positioning, raw bytes and header decoding through the component's read operations.
#include "stream_reader.h"

#include <limits>
#include <string>

#include "errors.h"

namespace qern::tool {

namespace {

constexpr uint64_t kBlockChunk = 1u << 20;

}  // namespace

void StreamReader::moveTo(uint64_t target) {
  int64_t distance = static_cast<int64_t>(target - position_);
  do {
    const int64_t step = distance > std::numeric_limits<LONG>::max()   ? std::numeric_limits<LONG>::max()
                         : distance < std::numeric_limits<LONG>::min() ? std::numeric_limits<LONG>::min()
                                                                       : distance;
    check(codec_->seek(static_cast<LONG>(step)), "seek");
    position_ += static_cast<uint64_t>(step);
    distance -= step;
  } while (distance != 0);
}

std::vector<uint8_t> StreamReader::bytesAt(uint64_t offset, uint64_t count) {
  if (offset > size_ || count > size_ - offset) {
    throw ComponentError("reading " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                             " beyond the end of the data",
                         E_UNEXPECTED);
  }
  moveTo(offset);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  for (uint64_t done = 0; done < count;) {
    const ULONG chunk = static_cast<ULONG>(count - done < kBlockChunk ? count - done : kBlockChunk);
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = codec_->loadBlock(bytes.data() + done, chunk, &atEnd);
    if (status != S_OK) throw ComponentError("loadBlock", FAILED(status) ? status : E_UNEXPECTED);
    if (atEnd != VARIANT_FALSE) {
      throw ComponentError("loadBlock: the data ended early at offset " + std::to_string(position_), E_UNEXPECTED);
    }
    done += chunk;
    position_ += chunk;
  }
  return bytes;
}

QERNHeaderDataTag StreamReader::decodeHeader(bool nested, bool countedStrings) {
  QERNHeaderDataTag header = {};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  const ULONG before = unread();
  const HRESULT status = nested ? codec_->readHeader(&header, &atEnd) : codec_->loadHeader(&header, &atEnd);
  check(status, nested ? "readHeader" : "loadHeader");
  if (atEnd != VARIANT_FALSE) {
    throw ComponentError(
        "the component reported the end of the data inside the header at offset " + std::to_string(position_),
        E_UNEXPECTED);
  }
  // loadHeader replaces the unread count; readHeader lowers it by the header's bytes.
  if (nested && before - unread() != header.headerLength) {
    throw ComponentError("readHeader consumed a different number of bytes than it reported", E_UNEXPECTED);
  }
  position_ += header.headerLength;
  componentCounted_ = countedStrings;
  return header;
}

bool StreamReader::tryReadHeader(QERNHeaderDataTag& header) {
  header = {};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  const ULONG before = unread();
  check(codec_->readHeader(&header, &atEnd), "readHeader");
  position_ += static_cast<uint32_t>(before - unread());
  componentCounted_.reset();
  return atEnd == VARIANT_FALSE;
}

ULONG StreamReader::unread() const {
  ULONG count = 0;
  check(codec_->UnreadBytesForCurRec(&count), "UnreadBytesForCurRec");
  return count;
}

void StreamReader::afterLoad(const char* what, HRESULT status, VARIANT_BOOL atEnd) const {
  check(status, what);
  if (atEnd != VARIANT_FALSE) {
    throw ComponentError(std::string(what) + ": the data ended early at offset " + std::to_string(position_),
                         E_UNEXPECTED);
  }
}

}  // namespace qern::tool
