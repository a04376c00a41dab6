// Rebuilding decoded values through the writers and comparing the result with the data, in chunks.
#include "rebuild_check.h"

#include <algorithm>
#include <vector>

#include "errors.h"
#include "qern/qern.hpp"

namespace qern::tool {

namespace {

constexpr uint64_t kChunk = 1u << 20;

}  // namespace

void RebuildCheck::beginRecord(const RecordInfo& record, int depth) {
  if (depth == 0) {
    differsAt_.reset();
    check(codec_->initWrite(), "initWrite");
  }
  check(codec_->startRecord(record.header.type, record.header.schema), "startRecord");
}

void RebuildCheck::value(const Value& value, int /*depth*/) {
  if (value.kind == Kind::Raw || value.kind == Kind::Block) {
    for (uint64_t done = 0; done < value.size;) {
      std::vector<uint8_t> bytes = reader_.bytesAt(value.offset + done, std::min(kChunk, value.size - done));
      check(codec_->saveBlock(bytes.data(), static_cast<ULONG>(bytes.size())), "saveBlock");
      done += bytes.size();
    }
    return;
  }
  const KindInfo& kind = kindInfo(value.kind);
  check(kind.save(codec_, value), kind.saveName);
}

void RebuildCheck::endRecord(const RecordInfo& record, int depth) {
  check(codec_->endRecord(), "endRecord");
  if (depth != 0) return;
  qern::Buffer buffer;
  check(codec_->getWriteBuf(buffer.putData(), buffer.putSize()), "getWriteBuf");
  const auto* rebuilt = reinterpret_cast<const uint8_t*>(buffer.data());

  const Header& header = record.header;
  const size_t size = buffer.size();
  const size_t rebuiltHeader =
      size >= 2 ? headerLayout(static_cast<uint16_t>(rebuilt[0] << 8 | rebuilt[1])).headerLength : 0;
  const uint64_t rebuiltBody = size > rebuiltHeader ? size - rebuiltHeader : 0;
  uint64_t same = 0;
  for (uint64_t done = 0; done < header.bodyLength && same == done;) {
    const std::vector<uint8_t> body =
        reader_.bytesAt(header.bodyOffset() + done, std::min(kChunk, header.bodyLength - done));
    for (size_t i = 0; i < body.size() && done + i < rebuiltBody && body[i] == rebuilt[rebuiltHeader + done + i]; ++i) {
      ++same;
    }
    done += body.size();
  }
  if (same == header.bodyLength && rebuiltBody == header.bodyLength) return;
  differsAt_ = header.bodyOffset() + same;
}

}  // namespace qern::tool
