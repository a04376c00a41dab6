// Rebuilding decoded values through the writers and comparing the result with the data, in chunks.
#include "rebuild_check.h"

#include <algorithm>
#include <vector>

#include "errors.h"
#include "qern/qern.hpp"

namespace qern::tool {

namespace {

constexpr uint64_t kChunk = 1u << 20;

qern::Writer writerOver(ISQERN3* codec) {
  Result<Writer> writer = Writer::tryOver(qern::Object(qern::Ref<ISQERN3>::copyOf(codec)));
  if (!writer) throw ComponentError(writer.error().what, writer.error().status);
  return std::move(writer).value();
}

}  // namespace

RebuildCheck::RebuildCheck(StreamReader& reader, ISQERN3* codec) : reader_(reader), writer_(writerOver(codec)) {}

void RebuildCheck::closeAll() {
  while (!open_.empty()) open_.pop_back();
}

void RebuildCheck::beginRecord(const RecordInfo& record, int depth) {
  if (depth == 0) {
    differsAt_.reset();
    closeAll();
    check(writer_.tryRestart());
  }
  Result<OpenRecord> opened = open_.empty() ? writer_.tryRecord(record.header.type, record.header.schema)
                                            : open_.back().tryRecord(record.header.type, record.header.schema);
  if (!opened) check(Status(std::move(opened).error()));
  open_.push_back(std::move(*opened));
}

void RebuildCheck::value(const Value& value, int /*depth*/) {
  if (value.kind == Kind::Raw || value.kind == Kind::Block) {
    for (uint64_t done = 0; done < value.size;) {
      std::vector<uint8_t> bytes = reader_.bytesAt(value.offset + done, std::min(kChunk, value.size - done));
      check(open_.back().tryBlock(std::span<const uint8_t>(bytes)));
      done += bytes.size();
    }
    return;
  }
  const KindInfo& kind = kindInfo(value.kind);
  check(kind.save(open_.back(), value));
}

void RebuildCheck::endRecord(const RecordInfo& record, int depth) {
  const Status closed = open_.back().tryClose();
  open_.pop_back();
  check(closed);
  if (depth != 0) return;
  Result<Buffer> written = writer_.tryBytes();
  if (!written) check(Status(std::move(written).error()));
  const Buffer& buffer = *written;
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
