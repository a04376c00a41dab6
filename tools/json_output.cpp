// RecordNodes and Values as JSON.
#include "json_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dates.h"
#include "hex.h"
#include "text.h"

namespace qern::tool {

namespace {

Json payload(const Value& value, StreamReader& reader) {
  switch (value.kind) {
    case Kind::Double: {
      if (std::isfinite(value.real)) return value.real;
      uint64_t bits = 0;
      std::memcpy(&bits, &value.real, sizeof bits);
      char text[24];
      std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
      return text;
    }
    case Kind::TwipPoint:
      return Json{{"x", value.twips[0]}, {"y", value.twips[1]}};
    case Kind::TwipSize:
      return Json{{"cx", value.twips[0]}, {"cy", value.twips[1]}};
    case Kind::TwipRect:
      return Json{
          {"left", value.twips[0]}, {"top", value.twips[1]}, {"right", value.twips[2]}, {"bottom", value.twips[3]}};
    case Kind::Block:
    case Kind::Raw:
      return hexBytes(reader.bytesAt(value.offset, value.size), false);
    case Kind::String: {
      if (std::optional<std::string> text = utf8FromUtf16(value.text)) return *text;
      Json units = Json::array();
      for (char16_t unit : value.text) units.push_back(static_cast<unsigned>(unit));
      return units;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: {
      if (std::optional<std::string> text = dateText(value.real, value.kind)) return *text;
      return value.real;
    }
    case Kind::Record:
      return recordJson(*value.record, reader);
    default:
      return value.number;
  }
}

}  // namespace

Json valueJson(const Value& value, StreamReader& reader) {
  Json out;
  out[kindName(value.kind)] = payload(value, reader);
  if (value.kind != Kind::Record) {
    out["offset"] = value.offset;
    out["size"] = value.size;
  }
  if (!value.name.empty()) out["name"] = value.name;
  return out;
}

Json problemJson(const Problem& problem) {
  Json out{{"offset", problem.offset}, {"message", problem.message}, {"damage", problem.damage}};
  if (!problem.context.empty()) out["context"] = problem.context;
  return out;
}

Json recordJson(const RecordNode& node, StreamReader& reader) {
  const Header& header = node.header;
  Json out;
  out["offset"] = header.offset;
  out["headerLength"] = header.headerLength;
  out["bodyLength"] = header.bodyLength;
  out["type"] = header.type;
  out["schema"] = header.schema;
  out["header"] = hexBytes(header.bytes, false);
  if (!node.name.empty()) out["name"] = node.name;
  const std::vector<std::string> flags = headerFlags(header.layout);
  if (!flags.empty()) out["flags"] = flags;
  if (!header.differences.empty()) out["nonCanonical"] = header.differences;
  if (node.guessed) out["guess"] = true;
  if (node.truncated) out["truncated"] = true;
  Json values = Json::array();
  for (const Value& value : node.values) values.push_back(valueJson(value, reader));
  out["values"] = std::move(values);
  if (node.mismatch) out["mismatch"] = problemJson(*node.mismatch);
  if (node.rebuildDiffersAt) {
    Json decoded = Json::array();
    for (const Value& value : node.decoded) decoded.push_back(valueJson(value, reader));
    out["decoded"] = std::move(decoded);
    out["note"] = "the decoded values do not rebuild this body byte for byte (first difference at offset " +
                  std::to_string(*node.rebuildDiffersAt) + "), so \"values\" keeps the body raw";
  }
  return out;
}

}  // namespace qern::tool
