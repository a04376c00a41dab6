// Rows of the text dump.
#include "text_output.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"
#include "output_file.h"

namespace qern::tool {

namespace {

constexpr size_t kBytesPerRow = 16;
constexpr size_t kItemWidth = 34;  // the preview column starts after the item's indent and text
constexpr uint64_t kRowsAtOnce = 256;

std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string preview(const std::vector<uint8_t>& bytes) {
  return padRight(hexBytes(bytes, true), kBytesPerRow * 3 - 1) + "  " + asciiBytes(bytes.data(), bytes.size());
}

std::string recordItem(const RecordInfo& record) {
  const Header& header = record.header;
  std::string item = "record " + std::to_string(header.type);
  if (header.schema != kDefaultSchema || header.layout.schemaWord) {
    char schema[24];
    std::snprintf(schema, sizeof schema, " schema 0x%04X", static_cast<unsigned>(header.schema));
    item += schema;
  }
  std::vector<std::string> flags = headerFlags(header.layout);
  for (const std::string& reason : header.differences) {
    if (reason == "defaultSchemaWord") flags.push_back("schema-word");
    if (reason == "wideLengthField") flags.push_back("wide-length");
    if (reason == "typeBitsWithExtendedBit") flags.push_back("bit10");
  }
  if (!flags.empty()) {
    item += " [";
    for (size_t i = 0; i < flags.size(); ++i) item += (i ? "," : "") + flags[i];
    item += "]";
  }
  if (!record.name.empty()) item += " " + record.name;
  return item;
}

}  // namespace

void TextPrinter::heading() { out_ << "    offset hdr       size  item\n"; }

void TextPrinter::row(uint64_t offset, const std::string& hdr, const std::string& size, int depth,
                      const std::string& item, const std::string& previewText) {
  std::string line = padLeft(std::to_string(offset), 10) + " " + padLeft(hdr, 3) + " " + padLeft(size, 10) + "  " +
                     std::string(static_cast<size_t>(depth) * 2, ' ') + item;
  if (!previewText.empty()) line = padRight(line, 27 + kItemWidth) + "  " + previewText;
  out_ << line << '\n';
}

void TextPrinter::byteRows(uint64_t offset, const std::string& hdr, const std::string& size, int depth,
                           const std::string& item, uint64_t dataOffset, uint64_t count) {
  const uint64_t first = std::min<uint64_t>(count, kBytesPerRow);
  std::string text = preview(reader_.bytesAt(dataOffset, first));
  if (!allBytes_ && count > first) text += "  (+" + std::to_string(count - first) + " bytes)";
  row(offset, hdr, size, depth, item, text);
  if (!allBytes_) return;
  // The rest a few hundred rows at a time, however long the run.
  for (uint64_t done = first; done < count;) {
    const std::vector<uint8_t> bytes =
        reader_.bytesAt(dataOffset + done, std::min(count - done, kRowsAtOnce * kBytesPerRow));
    for (size_t at = 0; at < bytes.size(); at += kBytesPerRow) {
      const size_t length = std::min(bytes.size() - at, kBytesPerRow);
      row(dataOffset + done + at, "", "", depth, "",
          preview(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length))));
    }
    done += bytes.size();
    requireWritten(out_);
  }
}

void TextPrinter::beginRecord(const RecordInfo& record, int depth) {
  const Header& header = record.header;
  std::string item = recordItem(record);
  if (record.guessed) item += " (nested records: a guess)";
  const std::string hdr = std::to_string(header.headerLength);
  const std::string size = std::to_string(header.bodyLength);
  // A body that is one raw run is previewed on the record's own row.
  bodyShown_ = !record.described && !record.guessed && !record.truncated && header.bodyLength > 0;
  if (bodyShown_) {
    byteRows(header.offset, hdr, size, depth, item, header.bodyOffset(), header.bodyLength);
  } else {
    row(header.offset, hdr, size, depth, item);
  }
}

void TextPrinter::value(const Value& v, int depth) {
  if (bodyShown_) {
    bodyShown_ = false;
    return;
  }
  std::string item = kindName(v.kind);
  if (v.kind == Kind::Block) item += ":" + std::to_string(v.size);
  if (!v.name.empty()) item += " " + v.name;
  if (v.kind == Kind::Raw || v.kind == Kind::Block) {
    byteRows(v.offset, "", std::to_string(v.size), depth, item, v.offset, v.size);
    return;
  }
  row(v.offset, "", std::to_string(v.size), depth, item + " = " + kindInfo(v.kind).text(v));
}

void TextPrinter::endRecord(const RecordInfo& record, int depth) {
  bodyShown_ = false;
  const Header& header = record.header;
  if (record.truncated) {
    problemRow({header.bodyOffset() + record.available,
                "the body runs past the end: " + std::to_string(record.available) + " of its " +
                    std::to_string(header.bodyLength) + " bytes are there",
                true},
               depth + 1);
  }
  if (depth == 0) requireWritten(out_);
}

void TextPrinter::rebuildDiffers(const RecordInfo&, uint64_t at) {
  problemRow(
      {at, "these values do not rebuild the body byte for byte (first difference here); --json keeps the body raw",
       false},
      1);
}

void TextPrinter::problemRow(const Problem& problem, int depth) {
  row(problem.offset, "", "", depth, "! " + problem.message);
}

void TextPrinter::problem(const Problem& problem) { report_.add(problem); }

}  // namespace qern::tool
