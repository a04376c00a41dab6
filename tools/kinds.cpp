// The table of kinds: one row each, with the component calls and checks that row names.
#include "kinds.h"

#include <limits>

#include "model.h"
#include "qern/qern.hpp"
#include "stream_reader.h"
#include "text.h"
#include "value_parse.h"
#include "value_show.h"

namespace qern::tool {

namespace {

// Gathers, for a kind of value, the code that loads it, checks it in a document, saves it and
// shows it, in one constant table that the three functions at the end look up. A load goes through
// StreamReader::consume into the Value field that suits the kind (number, real, twips or text), a
// parse fills the same field from JSON, and the save, json and text entries read it back from
// there. A row's entries must therefore agree on the field and on the order of its slots. Rows are
// found by enumerator value, so their order is checked at compile time.
constexpr int64_t kLongMin = std::numeric_limits<int32_t>::min();
// Also the upper limit for 16_32 and twip, so a document cannot give those kinds a number above
// 2147483647.
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();

// `Interface` is the one of ISQERN3's bases that declares the load.
template <class T, class Interface>
uint32_t readNumber(StreamReader& reader, Value& value, const char* what,
                    HRESULT (STDMETHODCALLTYPE Interface::*load)(T*, VARIANT_BOOL*)) {
  // T is deduced from the load's own parameter, so the widening to 64 bits below follows that
  // type: with an unsigned T the top half of the range stays positive.
  T number{};
  // consume sees just the end flag; the number comes back through the reference capture and is
  // picked up after consume returns.
  const uint32_t taken = reader.consume(what, [&](VARIANT_BOOL* end) { return (reader.codec()->*load)(&number, end); });
  value.number = static_cast<int64_t>(number);
  return taken;
}

// Serves double and the three calendar kinds alike, since their loads all hand out a DOUBLE. The
// calendar rows interpret value.real later, with the kind bound into their own functions.
template <class Interface>
uint32_t readReal(StreamReader& reader, Value& value, const char* what,
                  HRESULT (STDMETHODCALLTYPE Interface::*load)(DOUBLE*, VARIANT_BOOL*)) {
  DOUBLE real = 0;
  const uint32_t taken = reader.consume(what, [&](VARIANT_BOOL* end) { return (reader.codec()->*load)(&real, end); });
  value.real = real;
  return taken;
}

// Keeps the pair in the order the load gives it: x and y for twipPoint, cx and cy for twipSize.
// The last two slots are zeroed because a pair has no use for them.
template <class Interface>
uint32_t readPair(StreamReader& reader, Value& value, const char* what,
                  HRESULT (STDMETHODCALLTYPE Interface::*load)(LONG*, LONG*, VARIANT_BOOL*)) {
  LONG a = 0, b = 0;
  const uint32_t taken = reader.consume(what, [&](VARIANT_BOOL* end) { return (reader.codec()->*load)(&a, &b, end); });
  value.twips = {a, b, 0, 0};
  return taken;
}

// The load gives top, bottom, left, right, but twips holds left, top, right, bottom. A rectangle
// with top 10, bottom 40, left 5 and right 25 is stored as {5, 10, 25, 40}; the twipRect row's
// other entries count on that order.
uint32_t readRect(StreamReader& reader, Value& value) {
  LONG top = 0, bottom = 0, left = 0, right = 0;
  const uint32_t taken = reader.consume("loadTwipRect", [&](VARIANT_BOOL* end) {
    return reader.codec()->loadTwipRect(&top, &bottom, &left, &right, end);
  });
  value.twips = {left, top, right, bottom};
  return taken;
}

// The Bstr receives the component's string and lives until this function returns, so its text has
// to be moved into value.text before then.
uint32_t readString(StreamReader& reader, Value& value) {
  qern::Bstr text;
  const uint32_t taken =
      reader.consume("loadBSTR", [&](VARIANT_BOOL* end) { return reader.codec()->loadBSTR(text.put(), end); });
  value.text = text.u16();
  return taken;
}

// Shared by block and raw. The span carries the length the bytes have; the size a schema gives a
// block is not compared here.
qern::Status saveBytes(qern::OpenRecord& rec, const Value& value) {
  return rec.tryBlock(std::span<const uint8_t>(value.bytes));
}

qern::Status saveString(qern::OpenRecord& rec, const Value& value) { return rec.tryString(std::u16string_view(value.text)); }

// The limits are template arguments so that an instantiation is a plain function that fits the
// table's parse pointer. They matter to the save entries, which narrow value.number with a bare
// cast: without the check, 256 for a byte would be written as 0.
template <int64_t Low, int64_t High>
void parseNumber(const Json& payload, Value& value, const std::string& where) {
  value.number = integerIn(payload, Low, High, where);
}

void parseBytes(const Json& payload, Value& value, const std::string& where) { value.bytes = bytesOf(payload, where); }

// Stores into value.real, the field readReal fills, so a date from a document and one loaded from
// a record go through the same save and display code. K tells dateOf which of the three forms to
// expect.
template <Kind K>
void parseCalendar(const Json& payload, Value& value, const std::string& where) {
  value.real = dateOf(payload, K, where);
}

// Used by the char row too, so JSON carries a char as its number; the letter appears in the text
// dump alone.
Json numberJson(const Value& value) { return value.number; }
std::string numberText(const Value& value) { return std::to_string(value.number); }

// Adds the character for printable ASCII: 65 gives "65 'A'", while 10, 127 and 200 give the bare
// number, which keeps control bytes out of the dump.
std::string charText(const Value& value) {
  const auto c = static_cast<char>(value.number);
  return value.number >= 0x20 && value.number < 0x7F ? std::to_string(value.number) + " '" + c + "'"
                                                     : std::to_string(value.number);
}

// Binds the kind at compile time, because a table entry is a plain function pointer that takes a
// Value and has no room for a captured kind.
template <Kind K>
Json calendarPayload(const Value& value) {
  return calendarJson(value.real, K);
}
template <Kind K>
std::string calendarValueText(const Value& value) {
  return calendarText(value.real, K);
}

// Labels the first two slots: 100 and 200 with "x" and "y" give "x 100, y 200".
std::string pairText(const Value& value, const char* first, const char* second) {
  return std::string(first) + " " + std::to_string(value.twips[0]) + ", " + second + " " +
         std::to_string(value.twips[1]);
}

// Columns follow KindInfo: kind, name, size rule, size, wide, then read, parse, save, json and
// text. For a compact row the size counts values, not bytes: twipRect is 4 wide values, so 8 to 16
// bytes in a body. Block and raw have no read, json or text, and record has no functions whatever,
// so a caller must deal with those kinds before calling through a pointer.
constexpr KindInfo kKinds[] = {
    {Kind::Byte, "byte", SizeRule::Fixed, 1, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadByte", &ISQERN3::loadByte); }, parseNumber<0, 0xFF>,
     [](qern::OpenRecord& r, const Value& v) { return r.tryByte(static_cast<uint8_t>(v.number)); }, numberJson,
     numberText},
    {Kind::Char, "char", SizeRule::Fixed, 1, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadChar", &ISQERN3::loadChar); }, parseNumber<0, 0xFF>,
     [](qern::OpenRecord& r, const Value& v) { return r.tryChar(static_cast<uint8_t>(v.number)); }, numberJson,
     charText},
    {Kind::SChar, "schar", SizeRule::Fixed, 1, false,
     [](StreamReader& r, Value& v) {
       const uint32_t taken = readNumber(r, v, "loadSChar", &ISQERN3::loadSChar);
       // Brings a byte loaded as 0 to 255 into the signed range, so 200 becomes -56; a number
       // already between -128 and 127 is unchanged. The result then fits the limits this row's
       // parse sets.
       v.number = static_cast<signed char>(v.number);
       return taken;
     },
     parseNumber<-128, 127>, [](qern::OpenRecord& r, const Value& v) { return r.trySChar(static_cast<int8_t>(v.number)); }, numberJson, numberText},
    {Kind::Short, "short", SizeRule::Fixed, 2, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadShort", &ISQERN3::loadShort); },
     parseNumber<-32768, 32767>, [](qern::OpenRecord& r, const Value& v) { return r.tryShort(static_cast<int16_t>(v.number)); }, numberJson, numberText},
    {Kind::UShort, "ushort", SizeRule::Fixed, 2, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadUShort", &ISQERN3::loadUShort); },
     parseNumber<0, 0xFFFF>, [](qern::OpenRecord& r, const Value& v) { return r.tryUShort(static_cast<uint16_t>(v.number)); }, numberJson, numberText},
    {Kind::Long, "long", SizeRule::Fixed, 4, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadLong", &ISQERN3::loadLong); },
     parseNumber<kLongMin, kLongMax>,
     [](qern::OpenRecord& r, const Value& v) { return r.tryLong(static_cast<int32_t>(v.number)); }, numberJson,
     numberText},
    {Kind::ULong, "ulong", SizeRule::Fixed, 4, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadULong", &ISQERN3::loadULong); },
     parseNumber<0, 0xFFFFFFFF>, [](qern::OpenRecord& r, const Value& v) { return r.tryULong(static_cast<uint32_t>(v.number)); }, numberJson, numberText},
    {Kind::Double, "double", SizeRule::Fixed, 8, false,
     [](StreamReader& r, Value& v) { return readReal(r, v, "loadDouble", &ISQERN3::loadDouble); },
     [](const Json& p, Value& v, const std::string& at) { v.real = doubleOf(p, at); },
     [](qern::OpenRecord& r, const Value& v) { return r.tryDouble(v.real); },
     [](const Value& v) { return realJson(v.real); }, [](const Value& v) { return realText(v.real); }},
    {Kind::Compact8_16, "8_16", SizeRule::Compact, 1, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "load8_16", &ISQERN3::load8_16); }, parseNumber<0, 32767>,
     [](qern::OpenRecord& r, const Value& v) { return r.tryCompact8_16(static_cast<uint16_t>(v.number)); }, numberJson,
     numberText},
    {Kind::Compact16_32, "16_32", SizeRule::Compact, 1, true,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "load16_32", &ISQERN3::load16_32); },
     parseNumber<0, kLongMax>, [](qern::OpenRecord& r, const Value& v) { return r.tryCompact16_32(static_cast<uint32_t>(v.number)); }, numberJson, numberText},
    {Kind::Enum, "enum", SizeRule::Compact, 1, false,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadEnum", &ISQERN3::loadEnum); }, parseNumber<0, 32767>,
     [](qern::OpenRecord& r, const Value& v) { return r.tryEnum(static_cast<int32_t>(v.number)); }, numberJson,
     numberText},
    {Kind::Twip, "twip", SizeRule::Compact, 1, true,
     [](StreamReader& r, Value& v) { return readNumber(r, v, "loadTwip", &ISQERN3::loadTwip); },
     parseNumber<0, kLongMax>, [](qern::OpenRecord& r, const Value& v) { return r.tryTwip(static_cast<int32_t>(v.number)); }, numberJson, numberText},
    {Kind::TwipPoint, "twipPoint", SizeRule::Compact, 2, true,
     [](StreamReader& r, Value& v) { return readPair(r, v, "loadTwipPoint", &ISQERN3::loadTwipPoint); },
     [](const Json& p, Value& v, const std::string& at) {
       // Fills the two slots that this row's save, json and text entries read; the other two are
       // left as they were.
       v.twips[0] = twipMember(p, "x", at);
       v.twips[1] = twipMember(p, "y", at);
     },
     [](qern::OpenRecord& r, const Value& v) { return r.tryTwipPoint({v.twips[0], v.twips[1]}); },
     [](const Value& v) {
       // Pairs that begin with a string make nlohmann build an object, and the ordered type keeps
       // x ahead of y in the output.
       return Json{{"x", v.twips[0]}, {"y", v.twips[1]}};
     },
     [](const Value& v) { return pairText(v, "x", "y"); }},
    {Kind::TwipSize, "twipSize", SizeRule::Compact, 2, true,
     [](StreamReader& r, Value& v) { return readPair(r, v, "loadTwipSize", &ISQERN3::loadTwipSize); },
     [](const Json& p, Value& v, const std::string& at) {
       // The same two slots as a point, under other member names, so both kinds can share readPair
       // and pairText.
       v.twips[0] = twipMember(p, "cx", at);
       v.twips[1] = twipMember(p, "cy", at);
     },
     [](qern::OpenRecord& r, const Value& v) { return r.tryTwipSize({v.twips[0], v.twips[1]}); },
     [](const Value& v) {
       return Json{{"cx", v.twips[0]}, {"cy", v.twips[1]}};
     },
     [](const Value& v) { return pairText(v, "cx", "cy"); }},
    {Kind::TwipRect, "twipRect", SizeRule::Compact, 4, true, readRect,
     [](const Json& p, Value& v, const std::string& at) {
       // Members are looked up in the load's order, top, bottom, left, right, but go to the slots
       // for left, top, right, bottom. The indices 1, 3, 0, 2 are deliberate; renumbering them in
       // sequence would swap edges.
       v.twips[1] = twipMember(p, "top", at);
       v.twips[3] = twipMember(p, "bottom", at);
       v.twips[0] = twipMember(p, "left", at);
       v.twips[2] = twipMember(p, "right", at);
     },
     [](qern::OpenRecord& r, const Value& v) { return r.tryTwipRect({v.twips[0], v.twips[1], v.twips[2], v.twips[3]}); },
     [](const Value& v) {
       return Json{{"left", v.twips[0]}, {"top", v.twips[1]}, {"right", v.twips[2]}, {"bottom", v.twips[3]}};
     },
     [](const Value& v) {
       return "left " + std::to_string(v.twips[0]) + ", top " + std::to_string(v.twips[1]) + ", right " +
              std::to_string(v.twips[2]) + ", bottom " + std::to_string(v.twips[3]);
     }},
    {Kind::Block, "block", SizeRule::Block, 0, false, nullptr, parseBytes, saveBytes, nullptr, nullptr},
    {Kind::String, "string", SizeRule::String, 0, false, readString,
     [](const Json& p, Value& v, const std::string& at) { v.text = textOf(p, at); }, saveString,
     [](const Value& v) { return textJson(v.text); }, [](const Value& v) { return quoted(v.text); }},
    {Kind::Date, "date", SizeRule::Fixed, 4, false,
     [](StreamReader& r, Value& v) { return readReal(r, v, "loadDate", &ISQERN3::loadDate); },
     parseCalendar<Kind::Date>, [](qern::OpenRecord& r, const Value& v) { return r.tryDate(qern::calendar::fromDate(v.real)); },
     calendarPayload<Kind::Date>, calendarValueText<Kind::Date>},
    {Kind::Time, "time", SizeRule::Fixed, 4, false,
     [](StreamReader& r, Value& v) { return readReal(r, v, "loadTime", &ISQERN3::loadTime); },
     parseCalendar<Kind::Time>, [](qern::OpenRecord& r, const Value& v) { return r.tryTime(qern::calendar::fromTime(v.real)); },
     calendarPayload<Kind::Time>, calendarValueText<Kind::Time>},
    {Kind::DateTime, "dateTime", SizeRule::Fixed, 8, false,
     [](StreamReader& r, Value& v) { return readReal(r, v, "loadDateTime", &ISQERN3::loadDateTime); },
     parseCalendar<Kind::DateTime>, [](qern::OpenRecord& r, const Value& v) { return r.tryDateTime(qern::calendar::fromDateTime(v.real)); },
     calendarPayload<Kind::DateTime>, calendarValueText<Kind::DateTime>},
    {Kind::Record, "record", SizeRule::Record, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {Kind::Raw, "raw", SizeRule::Raw, 0, false, nullptr, parseBytes, saveBytes, nullptr, nullptr},
};

// Compares each row's kind with its position: if the byte and char rows changed places, the check
// would fail at index 0.
constexpr bool inKindOrder() {
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (static_cast<size_t>(kKinds[i].kind) != i) return false;
  }
  // The loop alone would not notice rows missing from the end, so the count is checked too. It is
  // taken from Raw, which therefore has to stay the last enumerator.
  return std::size(kKinds) == static_cast<size_t>(Kind::Raw) + 1;
}
static_assert(inKindOrder(), "one row per kind, in the order of the enumeration");

}  // namespace

// Indexes without a bounds check, relying on the assertion above and on `kind` being a real
// enumerator. The reference is to a static table and stays valid for the whole run.
const KindInfo& kindInfo(Kind kind) { return kKinds[static_cast<size_t>(kind)]; }

// The match is exact and case-sensitive, so "Byte" and "block:16" both give nothing; a block's
// size has to be split off before the name is looked up. "record" is accepted with either setting
// of `forValues`.
std::optional<Kind> kindFromName(std::string_view name, bool forValues) {
  for (const KindInfo& info : kKinds) {
    if (name != info.name) continue;
    // Names in the table are distinct, so a refused name can end the search here.
    if (!forValues && (info.kind == Kind::Block || info.kind == Kind::Raw)) return std::nullopt;
    return info.kind;
  }
  return std::nullopt;
}

// Follows table order, from "byte, char, schar" to "record", so a new row shows up in error
// messages without a change here.
std::string schemaKindList() {
  std::string out;
  for (const KindInfo& info : kKinds) {
    if (info.kind == Kind::Raw) continue;
    if (!out.empty()) out += ", ";
    // The bare name would mislead, since kindFromName refuses "block" for a schema.
    out += info.kind == Kind::Block ? "block:N" : info.name;
  }
  return out;
}

}  // namespace qern::tool
