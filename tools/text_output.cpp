// Rows of the text dump.
#include "text_output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "dates.h"
#include "hex.h"
#include "text.h"

namespace qern::tool {

namespace {

constexpr size_t kBytesPerRow = 16;
constexpr size_t kItemWidth = 34;  // the preview column starts after the item's indent and text

std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string preview(const std::vector<uint8_t>& bytes) {
  return padRight(hexBytes(bytes, true), kBytesPerRow * 3 - 1) + "  " + asciiBytes(bytes.data(), bytes.size());
}

std::string realText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "?";
}

std::string recordItem(const RecordNode& node) {
  const Header& header = node.header;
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
  if (!node.name.empty()) item += " " + node.name;
  return item;
}

// A record whose whole body is one raw run shows it on its own row.
bool bodyIsOneRun(const RecordNode& node) {
  return !node.described && !node.guessed && node.values.size() == 1 && node.values[0].kind == Kind::Raw &&
         node.values[0].offset == node.header.bodyOffset();
}

}  // namespace

std::string valueText(const Value& value) {
  switch (value.kind) {
    case Kind::Char: {
      const auto c = static_cast<char>(value.number);
      return value.number >= 0x20 && value.number < 0x7F ? std::to_string(value.number) + " '" + c + "'"
                                                         : std::to_string(value.number);
    }
    case Kind::Double:
      return realText(value.real);
    case Kind::TwipPoint:
      return "x " + std::to_string(value.twips[0]) + ", y " + std::to_string(value.twips[1]);
    case Kind::TwipSize:
      return "cx " + std::to_string(value.twips[0]) + ", cy " + std::to_string(value.twips[1]);
    case Kind::TwipRect:
      return "left " + std::to_string(value.twips[0]) + ", top " + std::to_string(value.twips[1]) + ", right " +
             std::to_string(value.twips[2]) + ", bottom " + std::to_string(value.twips[3]);
    case Kind::String:
      return quoted(value.text);
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: {
      if (std::optional<std::string> text = dateText(value.real, value.kind, ' ')) return *text;
      return "DATE " + realText(value.real) + " (no calendar value)";
    }
    default:
      return std::to_string(value.number);
  }
}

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
  const uint64_t first = count < kBytesPerRow ? count : kBytesPerRow;
  std::string text = preview(reader_.bytesAt(dataOffset, first));
  if (!allBytes_ && count > first) text += "  (+" + std::to_string(count - first) + " bytes)";
  row(offset, hdr, size, depth, item, text);
  for (uint64_t done = first; allBytes_ && done < count; done += kBytesPerRow) {
    const uint64_t length = count - done < kBytesPerRow ? count - done : kBytesPerRow;
    row(dataOffset + done, "", "", depth, "", preview(reader_.bytesAt(dataOffset + done, length)));
  }
}

void TextPrinter::record(const RecordNode& node, int depth) {
  const Header& header = node.header;
  std::string item = recordItem(node);
  if (node.guessed) item += " (nested records: a guess)";
  const std::string hdr = std::to_string(header.headerLength);
  const std::string size = std::to_string(header.bodyLength);

  if (bodyIsOneRun(node) && !node.truncated) {
    byteRows(header.offset, hdr, size, depth, item, node.values[0].offset, node.values[0].size);
    return;
  }
  row(header.offset, hdr, size, depth, item);
  if (node.truncated) {
    if (node.available) {
      byteRows(header.bodyOffset(), "", std::to_string(node.available), depth + 1, "raw", header.bodyOffset(),
               node.available);
    }
    problem({header.bodyOffset() + node.available,
             "the body runs past the end: " + std::to_string(node.available) + " of its " +
                 std::to_string(header.bodyLength) + " bytes are there",
             true},
            depth + 1);
    return;
  }
  const std::vector<Value>& values = node.rebuildDiffersAt ? node.decoded : node.values;
  bool mismatchShown = !node.mismatch;
  for (const Value& v : values) {
    if (!mismatchShown && v.offset >= node.mismatch->offset) {
      problem(*node.mismatch, depth + 1);
      mismatchShown = true;
    }
    value(v, depth + 1);
  }
  if (!mismatchShown) problem(*node.mismatch, depth + 1);
  if (node.rebuildDiffersAt) {
    problem({*node.rebuildDiffersAt,
             "these values do not rebuild the body byte for byte (first difference here); --json keeps the body raw",
             false},
            depth + 1);
  }
}

void TextPrinter::value(const Value& v, int depth) {
  if (v.kind == Kind::Record) {
    record(*v.record, depth);
    return;
  }
  std::string item = kindName(v.kind);
  if (v.kind == Kind::Block) item += ":" + std::to_string(v.size);
  if (!v.name.empty()) item += " " + v.name;
  if (v.kind == Kind::Raw || v.kind == Kind::Block) {
    byteRows(v.offset, "", std::to_string(v.size), depth, item, v.offset, v.size);
    return;
  }
  row(v.offset, "", std::to_string(v.size), depth, item + " = " + valueText(v));
}

void TextPrinter::problem(const Problem& problem, int depth) {
  row(problem.offset, "", "", depth, "! " + problem.message);
}

}  // namespace qern::tool
