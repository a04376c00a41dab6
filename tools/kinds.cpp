// The table of kind names.
#include "kinds.h"

namespace qern::tool {

namespace {

struct KindName {
  Kind kind;
  const char* name;
};

constexpr KindName kKinds[] = {
    {Kind::Byte, "byte"},           {Kind::Char, "char"},
    {Kind::SChar, "schar"},         {Kind::Short, "short"},
    {Kind::UShort, "ushort"},       {Kind::Long, "long"},
    {Kind::ULong, "ulong"},         {Kind::Double, "double"},
    {Kind::Compact8_16, "8_16"},    {Kind::Compact16_32, "16_32"},
    {Kind::Enum, "enum"},           {Kind::Twip, "twip"},
    {Kind::TwipPoint, "twipPoint"}, {Kind::TwipSize, "twipSize"},
    {Kind::TwipRect, "twipRect"},   {Kind::Block, "block"},
    {Kind::String, "string"},       {Kind::Date, "date"},
    {Kind::Time, "time"},           {Kind::DateTime, "dateTime"},
    {Kind::Record, "record"},       {Kind::Raw, "raw"},
};

}  // namespace

const char* kindName(Kind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

std::optional<Kind> kindFromName(std::string_view name, bool forValues) {
  for (const KindName& k : kKinds) {
    if (name != k.name) continue;
    if (!forValues && (k.kind == Kind::Block || k.kind == Kind::Raw)) return std::nullopt;
    return k.kind;
  }
  return std::nullopt;
}

std::string schemaKindList() {
  std::string out;
  for (const KindName& k : kKinds) {
    if (k.kind == Kind::Raw) continue;
    if (!out.empty()) out += ", ";
    out += k.kind == Kind::Block ? "block:N" : k.name;
  }
  return out;
}

}  // namespace qern::tool
