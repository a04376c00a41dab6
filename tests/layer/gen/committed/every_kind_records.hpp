// every_kind_records.hpp: the record types of every_kind_schema.json, written by qern gen --cpp; regenerate it rather than edit it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qern/qern.hpp"

namespace every {

// A value held through a pointer and copied and compared as the value: a single nested record,
// which may be of the type that holds it.
template <class T>
class Nested {
 public:
  // Allocates straight away, so p_ points to a T from the start and the operators below can
  // dereference it without a check. A default Nested<AnyRecord> thus holds an OtherRecord of type
  // 0 with an empty body.
  Nested() : p_(std::make_unique<T>()) {}
  // Not explicit, so a Leaf or an AnyRecord can be assigned to a child or pushed into a list of
  // records as it is. The constraint keeps Nested itself out: without it a non-const Nested would
  // match this template better than the copy constructor.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Nested> && std::is_constructible_v<T, U &&>)
  Nested(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}
  // Copies the T, not the pointer, so the two values change independently. It dereferences
  // `other`, which must therefore not have been moved from.
  Nested(const Nested& other) : p_(std::make_unique<T>(*other)) {}
  Nested(Nested&& other) noexcept : p_(std::move(other.p_)) {}  // `other` may then only be assigned
  // Taking the argument by value serves both copy and move assignment. A copy is finished before
  // the swap, so a failed allocation leaves this value as it was, and self-assignment works. The
  // old value is destroyed with the parameter. Since it only swaps pointers, it also gives a
  // moved-from Nested a value again.
  Nested& operator=(Nested other) noexcept {
    p_.swap(other.p_);
    return *this;
  }
  ~Nested() = default;

  // Constness passes through to the value, unlike with a bare unique_ptr: a const record gives a
  // const child.
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  // Compares the values behind the pointers, so two separately built records can be equal. Neither
  // side may have been moved from.
  bool operator==(const Nested& other) const { return *p_ == *other.p_; }

 private:
  // Null only after a move out of this object. The pointer also lets T be incomplete where a
  // Nested<T> member is declared, which EveryKind and Wide need because AnyRecord contains them.
  std::unique_ptr<T> p_;
};

// Declared ahead because AnyRecord lists these types before they are defined, while two of them
// hold an AnyRecord in turn.
struct EveryKind;
struct Leaf;
struct Wide;
struct Record12;

// A record of a type (or schema) the schema does not describe, kept whole.
struct OtherRecord {
  // Type and schema are carried along with the body, since the type alone does not say which
  // header to write back.
  uint16_t type = 0;
  uint16_t schema = qern::kDefaultSchema;
  // The body bytes as they stood, with nested records still in encoded form and not checked.
  std::vector<std::byte> body;

  bool operator==(const OtherRecord&) const = default;

  // Takes a record of whatever type, without a check. It keeps what lies between the cursor and
  // the end of the body, so the record must not have been read from before if the body is to be
  // whole.
  static qern::Result<OtherRecord> tryRead(qern::Record& rec_);
  template <class Into>
  qern::Status tryWrite(Into& into_) const;
};

// Any record: an OtherRecord (first, so that an empty AnyRecord holds no record of its own), or
// one of the described types.
using AnyRecord = std::variant<OtherRecord, EveryKind, Leaf, Wide, Record12>;

// The record as the type its header names (the entry for its type and schema, else its type's
// entry without a schema), or as an OtherRecord.
qern::Result<AnyRecord> tryReadAny(qern::Record& rec_);
// The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).
template <class Into>
qern::Status tryWriteAny(Into& into_, const AnyRecord& record_);

// Every outermost record from the reader's current one to the end of the data.
qern::Result<std::vector<AnyRecord>> tryReadAll(qern::Reader& reader);
std::vector<AnyRecord> readAll(qern::Reader& reader);
qern::Status tryWriteAll(qern::Writer& writer, const std::vector<AnyRecord>& records);
void writeAll(qern::Writer& writer, const std::vector<AnyRecord>& records);

namespace detail {

// The reader's next outermost record, as T.
template <class T>
qern::Result<T> readNext(qern::Reader& reader, const char* name) {
  // Takes the record from the reader before its type is known. If T refuses it, the reader has
  // already moved on, and the next call gets the record after it.
  qern::Result<std::optional<qern::Record>> next = reader.tryNext();
  if (!next) return std::move(next).error();
  // The outer test was for a failed read, this one is for the optional inside it: the data ended
  // cleanly. For tryReadAll that is the normal end, but here a record was asked for, so it is an
  // error. Offset and type stay empty because there is no record to name.
  if (!*next) return qern::Error{qern::kTruncated, std::string(name) + ": no record before the end of the data", {}, {}};
  return T::tryRead(**next);
}

// Reports a value that this code, not the record's own write methods, finds unfit. Going through
// tryFail marks the failure on the open record, so the writer gives no bytes afterwards; returning
// a fresh Error would leave the writer unaware of it. The error is then taken back out of the
// status to put the field name in front.
inline qern::Error refusal(qern::OpenRecord& rec_, std::string what, std::string_view where) {
  qern::Status failed = rec_.tryFail(qern::kInvalidValue, std::move(what));
  return qern::withContext(std::move(failed).error(), where);
}

}  // namespace detail

// Record type 10 ("every kind"), any schema without an entry of its own.
struct EveryKind {
  static constexpr uint16_t kType = 10;
  // Filled from the header on reading and written back from here, because records of this type are
  // accepted under differing schemas.
  uint16_t schema = qern::kDefaultSchema;
  // One repetition of the group that runs to the end of the body.
  struct Item {
    qern::TwipPoint at{};  // twipPoint
    std::string label{};  // string
    bool operator==(const Item& other) const;
  };
  uint8_t byteValue{};  // byte
  uint8_t charValue{};  // char
  int8_t scharValue{};  // schar
  int16_t shortValue{};  // short
  uint16_t ushortValue{};  // ushort
  int32_t longValue{};  // long
  uint32_t ulongValue{};  // ulong
  double doubleValue{};  // double
  // The long form spends its top bit on marking itself, which leaves 15 bits: 32767 is the largest
  // value that can be written, although the C++ type goes to 65535.
  uint16_t small{};  // 8_16
  uint32_t large{};  // 16_32
  // Held as a plain number; nothing here compares it with a list of allowed values.
  int32_t colour{};  // enum
  // Stored in two bytes or in four: 5 fits the short form 00 05, while 32768 needs the long form
  // 80 00 80 00.
  int32_t width{};  // twip
  qern::TwipPoint origin{};  // twipPoint
  qern::TwipSize extent{};  // twipSize
  qern::TwipRect frame{};  // twipRect
  // Must hold exactly three bytes when written. The default is an empty vector, so a
  // default-constructed EveryKind is refused until this is filled.
  std::vector<std::byte> magic{};  // block:3
  std::string title{};  // string
  std::chrono::sys_days day{};  // date
  std::chrono::seconds opens{};  // time
  std::chrono::sys_seconds stamped{};  // dateTime
  Nested<AnyRecord> child{};  // record
  // Absent is not the same as empty: an empty string still takes bytes in the body, an absent one
  // takes none. It may be left out only if revision and marks are left out too.
  std::optional<std::string> note{};  // string, absent from older bodies
  std::optional<uint32_t> revision{};  // ulong, absent from older bodies
  // No count is stored, so these can be told apart from the optional values only when both note
  // and revision are present.
  std::vector<Item> marks{};  // repeated to the end of the body

  // Defined further down, once the record types are complete, because comparing child compares the
  // AnyRecord variant made of them.
  bool operator==(const EveryKind& other) const;

  // The values of `rec`'s body, which must be of this type; kInvalidValue when they do not fill it.
  static qern::Result<EveryKind> tryRead(qern::Record& rec_);
  static EveryKind read(qern::Record& rec_);
  // The reader's next outermost record, which must be of this type.
  static qern::Result<EveryKind> tryRead(qern::Reader& reader);
  static EveryKind read(qern::Reader& reader);
  // The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).
  template <class Into>
  qern::Status tryWrite(Into& into_) const;
  template <class Into>
  void write(Into& into_) const {
    // The returned status is unwrapped here, so a failure surfaces through value() instead of
    // being dropped.
    tryWrite(into_).value();
  }
};

// Record type 11 ("leaf"), any schema without an entry of its own.
struct Leaf {
  static constexpr uint16_t kType = 11;
  uint16_t schema = qern::kDefaultSchema;
  // Has the same 15-bit limit as EveryKind::small: 300 is written, 40000 is refused.
  uint16_t id{};  // 8_16
  // An empty tag survives the round trip, since its string still takes bytes: {"a", ""} reads back
  // as two tags.
  std::vector<std::string> tags{};  // repeated to the end of the body

  bool operator==(const Leaf& other) const;

  // The values of `rec`'s body, which must be of this type; kInvalidValue when they do not fill it.
  static qern::Result<Leaf> tryRead(qern::Record& rec_);
  static Leaf read(qern::Record& rec_);
  // The reader's next outermost record, which must be of this type.
  static qern::Result<Leaf> tryRead(qern::Reader& reader);
  static Leaf read(qern::Reader& reader);
  // The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).
  template <class Into>
  qern::Status tryWrite(Into& into_) const;
  template <class Into>
  void write(Into& into_) const {
    tryWrite(into_).value();
  }
};

// Record type 1500 ("wide"), schema 1400.
struct Wide {
  static constexpr uint16_t kType = 1500;
  // Part of what identifies the type, so it is a constant and not a member as in the other
  // records. The same type number under another schema is not a Wide.
  static constexpr uint16_t kSchema = 1400;
  // Elements may be of differing types, including Wide itself. With none, the body is empty.
  std::vector<Nested<AnyRecord>> records{};  // repeated to the end of the body

  bool operator==(const Wide& other) const;

  // The values of `rec`'s body, which must be of this type; kInvalidValue when they do not fill it.
  static qern::Result<Wide> tryRead(qern::Record& rec_);
  static Wide read(qern::Record& rec_);
  // The reader's next outermost record, which must be of this type.
  static qern::Result<Wide> tryRead(qern::Reader& reader);
  static Wide read(qern::Reader& reader);
  // The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).
  template <class Into>
  qern::Status tryWrite(Into& into_) const;
  template <class Into>
  void write(Into& into_) const {
    tryWrite(into_).value();
  }
};

// Record type 12, any schema without an entry of its own.
struct Record12 {
  static constexpr uint16_t kType = 12;
  uint16_t schema = qern::kDefaultSchema;
  uint16_t value1{};  // ushort
  int32_t value2{};  // long

  bool operator==(const Record12& other) const;

  // The values of `rec`'s body, which must be of this type; kInvalidValue when they do not fill it.
  static qern::Result<Record12> tryRead(qern::Record& rec_);
  static Record12 read(qern::Record& rec_);
  // The reader's next outermost record, which must be of this type.
  static qern::Result<Record12> tryRead(qern::Reader& reader);
  static Record12 read(qern::Reader& reader);
  // The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).
  template <class Into>
  qern::Status tryWrite(Into& into_) const;
  template <class Into>
  void write(Into& into_) const {
    tryWrite(into_).value();
  }
};

namespace detail {

// Lifts a typed result into the variant. An error passes through unchanged, so the field names
// already put in front of it stay as they are.
template <class T>
qern::Result<AnyRecord> asAny(qern::Result<T> read) {
  if (!read) return std::move(read).error();
  return AnyRecord(std::move(*read));
}

}  // namespace detail

inline qern::Result<OtherRecord> OtherRecord::tryRead(qern::Record& rec_) {
  // Takes the raw bytes up to the end of the body, without walking the nested records in them.
  qern::Result<std::vector<std::byte>> bytes = rec_.tryRest();
  if (!bytes) return std::move(bytes).error();
  return OtherRecord{rec_.type(), rec_.schema(), std::move(*bytes)};
}

template <class Into>
qern::Status OtherRecord::tryWrite(Into& into_) const {
  // Writes the header from the kept type and schema, then the body as one block. Nested headers
  // inside the body are already encoded and go out as they are.
  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(type, schema);
  if (!opened_) return std::move(opened_).error();
  if (qern::Status s_ = opened_->tryBlock(std::span<const std::byte>(body)); !s_) return s_;
  return opened_->tryClose();
}

inline qern::Result<AnyRecord> tryReadAny(qern::Record& rec_) {
  // The entry for both type and schema has to come before those for a type alone. Type 1500 under
  // another schema matches nothing below and ends as an OtherRecord, while type 12 under schema
  // 1400 is still a Record12.
  if (rec_.type() == 1500 && rec_.schema() == 1400) return detail::asAny(Wide::tryRead(rec_));
  // Once the type matches, a body that does not fit is an error; it does not fall back to
  // OtherRecord.
  if (rec_.type() == 10) return detail::asAny(EveryKind::tryRead(rec_));
  if (rec_.type() == 11) return detail::asAny(Leaf::tryRead(rec_));
  if (rec_.type() == 12) return detail::asAny(Record12::tryRead(rec_));
  return detail::asAny(OtherRecord::tryRead(rec_));
}

template <class Into>
qern::Status tryWriteAny(Into& into_, const AnyRecord& record_) {
  // The held alternative picks its own tryWrite. `into_` may be a Writer or an OpenRecord because
  // those functions need nothing from it but tryRecord.
  return std::visit([&into_](const auto& r_) { return r_.tryWrite(into_); }, record_);
}

inline qern::Result<std::vector<AnyRecord>> tryReadAll(qern::Reader& reader) {
  std::vector<AnyRecord> records;
  for (;;) {
    qern::Result<std::optional<qern::Record>> next = reader.tryNext();
    // Data that breaks off inside a record comes out here as an error, not as the end. Records
    // read so far are dropped with the local vector.
    if (!next) return std::move(next).error();
    if (!*next) return records;
    // The record must be decoded before the next turn of the loop: once the reader has moved on,
    // reads from it are refused with kNotCurrent.
    qern::Result<AnyRecord> record = tryReadAny(**next);
    if (!record) return std::move(record).error();
    records.push_back(std::move(*record));
  }
}

inline qern::Status tryWriteAll(qern::Writer& writer, const std::vector<AnyRecord>& records) {
  for (const AnyRecord& record : records) {
    // Stops at the first record that fails; those after it are not tried.
    if (qern::Status s_ = tryWriteAny(writer, record); !s_) return s_;
  }
  return {};
}

inline std::vector<AnyRecord> readAll(qern::Reader& reader) { return tryReadAll(reader).value(); }
inline void writeAll(qern::Writer& writer, const std::vector<AnyRecord>& records) {
  tryWriteAll(writer, records).value();
}

inline EveryKind EveryKind::read(qern::Record& rec_) { return tryRead(rec_).value(); }
// Goes through readNext to the overload for a Record, which does the type check and the decoding.
inline qern::Result<EveryKind> EveryKind::tryRead(qern::Reader& reader) {
  return detail::readNext<EveryKind>(reader, "EveryKind");
}
inline EveryKind EveryKind::read(qern::Reader& reader) { return tryRead(reader).value(); }

inline bool EveryKind::operator==(const EveryKind& other) const {
  // The schema counts, so equal bodies under different schemas differ. The double is compared with
  // ==, so a record holding NaN is not equal even to its own copy. An absent note differs from an
  // empty one, and child is compared by value down through its nested records.
  return schema == other.schema &&
         byteValue == other.byteValue &&
         charValue == other.charValue &&
         scharValue == other.scharValue &&
         shortValue == other.shortValue &&
         ushortValue == other.ushortValue &&
         longValue == other.longValue &&
         ulongValue == other.ulongValue &&
         doubleValue == other.doubleValue &&
         small == other.small &&
         large == other.large &&
         colour == other.colour &&
         width == other.width &&
         origin == other.origin &&
         extent == other.extent &&
         frame == other.frame &&
         magic == other.magic &&
         title == other.title &&
         day == other.day &&
         opens == other.opens &&
         stamped == other.stamped &&
         child == other.child &&
         note == other.note &&
         revision == other.revision &&
         marks == other.marks;
}

inline bool EveryKind::Item::operator==(const Item& other) const {
  return at == other.at &&
         label == other.label;
}

inline qern::Result<EveryKind> EveryKind::tryRead(qern::Record& rec_) {
  // Always passes when called from tryReadAny; it matters for direct calls and for readNext. The
  // schema is not checked but is reported in the message. Nothing of the body has been read yet.
  if (rec_.type() != kType) {
    return qern::Error{qern::kInvalidValue, "EveryKind: the record is of type " + std::to_string(rec_.type()) + " under schema " + std::to_string(rec_.schema()), rec_.offset(), rec_.type()};
  }
  EveryKind out_;
  out_.schema = rec_.schema();
  {
    // From here on the reads must keep the order of the schema and of tryWrite: each moves the
    // cursor, and the body holds no field names that would show a swap. On failure withContext
    // puts the field in front, and outer records add theirs before it, as in "EveryKind.child:
    // Leaf.id: ".
    qern::Result<uint8_t> v_ = rec_.tryByte();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.byteValue");
    out_.byteValue = std::move(*v_);
  }
  {
    qern::Result<uint8_t> v_ = rec_.tryChar();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.charValue");
    out_.charValue = std::move(*v_);
  }
  {
    qern::Result<int8_t> v_ = rec_.trySChar();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.scharValue");
    out_.scharValue = std::move(*v_);
  }
  {
    qern::Result<int16_t> v_ = rec_.tryShort();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.shortValue");
    out_.shortValue = std::move(*v_);
  }
  {
    qern::Result<uint16_t> v_ = rec_.tryUShort();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.ushortValue");
    out_.ushortValue = std::move(*v_);
  }
  {
    qern::Result<int32_t> v_ = rec_.tryLong();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.longValue");
    out_.longValue = std::move(*v_);
  }
  {
    qern::Result<uint32_t> v_ = rec_.tryULong();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.ulongValue");
    out_.ulongValue = std::move(*v_);
  }
  {
    qern::Result<double> v_ = rec_.tryDouble();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.doubleValue");
    out_.doubleValue = std::move(*v_);
  }
  {
    qern::Result<uint16_t> v_ = rec_.tryCompact8_16();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.small");
    out_.small = std::move(*v_);
  }
  {
    // In the test stream the values before this one take 25 bytes (23 of fixed size and 2 for
    // small), and this one takes 4. With the body length cut to 27 the read therefore fails here,
    // and the message starts with "EveryKind.large: ".
    qern::Result<uint32_t> v_ = rec_.tryCompact16_32();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.large");
    out_.large = std::move(*v_);
  }
  {
    qern::Result<int32_t> v_ = rec_.tryEnum();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.colour");
    out_.colour = std::move(*v_);
  }
  {
    qern::Result<int32_t> v_ = rec_.tryTwip();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.width");
    out_.width = std::move(*v_);
  }
  {
    // The two coordinates choose their form separately: {1, 70000} takes 2 + 4 = 6 bytes.
    qern::Result<qern::TwipPoint> v_ = rec_.tryTwipPoint();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.origin");
    out_.origin = std::move(*v_);
  }
  {
    qern::Result<qern::TwipSize> v_ = rec_.tryTwipSize();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.extent");
    out_.extent = std::move(*v_);
  }
  {
    qern::Result<qern::TwipRect> v_ = rec_.tryTwipRect();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.frame");
    out_.frame = std::move(*v_);
  }
  {
    // The size comes from the schema and is not stored in the body, so it must match the check in
    // tryWrite.
    qern::Result<std::vector<std::byte>> v_ = rec_.tryBlock(3);
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.magic");
    out_.magic = std::move(*v_);
  }
  {
    qern::Result<std::string> v_ = rec_.tryString();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.title");
    out_.title = std::move(*v_);
  }
  {
    qern::Result<std::chrono::sys_days> v_ = rec_.tryDate();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.day");
    out_.day = std::move(*v_);
  }
  {
    qern::Result<std::chrono::seconds> v_ = rec_.tryTime();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.opens");
    out_.opens = std::move(*v_);
  }
  {
    qern::Result<std::chrono::sys_seconds> v_ = rec_.tryDateTime();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.stamped");
    out_.stamped = std::move(*v_);
  }
  {
    // The result is tested twice: first for a failed read, then for an empty optional. The child
    // is required, so a body that ends here is an error. That error carries the offset and type of
    // this record, as there is no child to name.
    qern::Result<std::optional<qern::Record>> child_ = rec_.tryNextChild();
    if (!child_) return qern::withContext(std::move(child_).error(), "EveryKind.child");
    if (!*child_) {
      return qern::withContext(qern::Error{qern::kTruncated, "no nested record before the end of the body", rec_.offset(), rec_.type()}, "EveryKind.child");
    }
    // Decodes the child completely before rec_ is read again, because reading the parent makes the
    // child no longer current. This recurses when the child is itself an EveryKind or a Wide.
    qern::Result<AnyRecord> v_ = tryReadAny(**child_);
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.child");
    out_.child = std::move(*v_);
  }
  // Absence has no marker of its own: the value is absent exactly when the body ends here. A body
  // that ends partway through the string is an error instead.
  if (!rec_.atEnd()) {
    qern::Result<std::string> v_ = rec_.tryString();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.note");
    out_.note = std::move(*v_);
  }
  // If note was absent the cursor is still at the end, so revision is skipped as well.
  if (!rec_.atEnd()) {
    qern::Result<uint32_t> v_ = rec_.tryULong();
    if (!v_) return qern::withContext(std::move(v_).error(), "EveryKind.revision");
    out_.revision = std::move(*v_);
  }
  // An item takes at least four bytes for its point, so each turn moves the cursor and the loop
  // ends. An item that is cut short is an error, not a shorter list.
  while (!rec_.atEnd()) {
    Item item_;
    {
      qern::Result<qern::TwipPoint> v_ = rec_.tryTwipPoint();
      // The size of the list so far is the index of the item being read: after two whole items the
      // message names "EveryKind.marks[2].at".
      if (!v_) return qern::withContext(std::move(v_).error(), std::string("EveryKind.marks[") + std::to_string(out_.marks.size()) + "]" + ".at");
      item_.at = std::move(*v_);
    }
    {
      qern::Result<std::string> v_ = rec_.tryString();
      if (!v_) return qern::withContext(std::move(v_).error(), std::string("EveryKind.marks[") + std::to_string(out_.marks.size()) + "]" + ".label");
      item_.label = std::move(*v_);
    }
    out_.marks.push_back(std::move(item_));
  }
  if (!rec_.atEnd()) {
    return qern::Error{qern::kInvalidValue, "EveryKind: " + std::to_string(rec_.remaining()) + " body bytes after the values the schema names", rec_.offset(), rec_.type()};
  }
  return out_;
}

template <class Into>
qern::Status EveryKind::tryWrite(Into& into_) const {
  // Opens the record at the end of `into_`. `opened_` owns it until this function returns, and
  // rec_ is just a shorter name for it.
  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(kType, schema);
  if (!opened_) return qern::withContext(std::move(opened_).error(), "EveryKind");
  qern::OpenRecord& rec_ = *opened_;
  // Points at string literals, so it needs no freeing.
  const char* absent_ = nullptr;  // the first optional value left out
  if (qern::Status s_ = rec_.tryByte(byteValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.byteValue");
  if (qern::Status s_ = rec_.tryChar(charValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.charValue");
  if (qern::Status s_ = rec_.trySChar(scharValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.scharValue");
  if (qern::Status s_ = rec_.tryShort(shortValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.shortValue");
  if (qern::Status s_ = rec_.tryUShort(ushortValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.ushortValue");
  if (qern::Status s_ = rec_.tryLong(longValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.longValue");
  if (qern::Status s_ = rec_.tryULong(ulongValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.ulongValue");
  if (qern::Status s_ = rec_.tryDouble(doubleValue); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.doubleValue");
  if (qern::Status s_ = rec_.tryCompact8_16(small); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.small");
  if (qern::Status s_ = rec_.tryCompact16_32(large); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.large");
  if (qern::Status s_ = rec_.tryEnum(colour); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.colour");
  if (qern::Status s_ = rec_.tryTwip(width); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.width");
  if (qern::Status s_ = rec_.tryTwipPoint(origin); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.origin");
  if (qern::Status s_ = rec_.tryTwipSize(extent); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.extent");
  if (qern::Status s_ = rec_.tryTwipRect(frame); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.frame");
  // Checked here because tryBlock takes a span of any length and the body stores no size. Two
  // bytes would otherwise go through, and the reader would take the first byte of title as the
  // third.
  if (magic.size() != 3) {
    return detail::refusal(rec_, "a block:3 value holds " + std::to_string(magic.size()) + " bytes", "EveryKind.magic");
  }
  if (qern::Status s_ = rec_.tryBlock(std::span<const std::byte>(magic)); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.magic");
  if (qern::Status s_ = rec_.tryString(std::string_view(title)); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.title");
  if (qern::Status s_ = rec_.tryDate(day); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.day");
  if (qern::Status s_ = rec_.tryTime(opens); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.opens");
  if (qern::Status s_ = rec_.tryDateTime(stamped); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.stamped");
  // The child opens its record inside this one and closes it before returning, so title to stamped
  // lie before it and the optional values after it.
  if (qern::Status s_ = tryWriteAny(rec_, *child); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.child");
  // Nothing optional comes earlier, so leaving note out sets absent_ and thereby rules out
  // revision and marks.
  if (note) {
    if (absent_) {
      return detail::refusal(rec_, std::string("set after ") + absent_ + ", which is absent_: a body ends before its trailing values", "EveryKind.note");
    }
    if (qern::Status s_ = rec_.tryString(std::string_view(*note)); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.note");
  } else if (!absent_) {
    absent_ = "EveryKind.note";
  }
  if (revision) {
    // Without this check, an absent note and a revision of 7 would write 00 00 00 07. A reader
    // expecting a terminated string would take the first 00 as an empty note and find three bytes
    // where revision needs four.
    if (absent_) {
      return detail::refusal(rec_, std::string("set after ") + absent_ + ", which is absent_: a body ends before its trailing values", "EveryKind.revision");
    }
    if (qern::Status s_ = rec_.tryULong(*revision); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.revision");
  } else if (!absent_) {
    absent_ = "EveryKind.revision";
  }
  // An empty list is fine after an absent value, since it writes nothing. Otherwise, with revision
  // absent, a first mark at {10, 20} would write 00 0A 00 14, which reads back without error as
  // revision 655380.
  if (absent_ && !marks.empty()) {
    return detail::refusal(rec_, std::string("set after ") + absent_ + ", which is absent_: the values would be read as it", "EveryKind.marks");
  }
  // Neither a count nor an end mark is written; the length of the body tells the reader where the
  // list stops. The error names the field but not the index, unlike when reading.
  for (const Item& item_ : marks) {
    if (qern::Status s_ = rec_.tryTwipPoint(item_.at); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.marks.at");
    if (qern::Status s_ = rec_.tryString(std::string_view(item_.label)); !s_) return qern::withContext(std::move(s_).error(), "EveryKind.marks.label");
  }
  // Closing can fail too, so its status is the result of the whole write.
  return rec_.tryClose();
}

inline Leaf Leaf::read(qern::Record& rec_) { return tryRead(rec_).value(); }
inline qern::Result<Leaf> Leaf::tryRead(qern::Reader& reader) {
  return detail::readNext<Leaf>(reader, "Leaf");
}
inline Leaf Leaf::read(qern::Reader& reader) { return tryRead(reader).value(); }

inline bool Leaf::operator==(const Leaf& other) const {
  return schema == other.schema &&
         id == other.id &&
         tags == other.tags;
}

inline qern::Result<Leaf> Leaf::tryRead(qern::Record& rec_) {
  // The same check as in EveryKind: the type must match, and the schema is taken as it comes.
  if (rec_.type() != kType) {
    return qern::Error{qern::kInvalidValue, "Leaf: the record is of type " + std::to_string(rec_.type()) + " under schema " + std::to_string(rec_.schema()), rec_.offset(), rec_.type()};
  }
  Leaf out_;
  out_.schema = rec_.schema();
  {
    qern::Result<uint16_t> v_ = rec_.tryCompact8_16();
    if (!v_) return qern::withContext(std::move(v_).error(), "Leaf.id");
    out_.id = std::move(*v_);
  }
  // An empty tag still takes bytes, so the cursor moves on each turn. The body may also end right
  // after id, which gives no tags.
  while (!rec_.atEnd()) {
    {
      qern::Result<std::string> v_ = rec_.tryString();
      if (!v_) return qern::withContext(std::move(v_).error(), std::string("Leaf.tags[") + std::to_string(out_.tags.size()) + "]");
      out_.tags.push_back(std::move(*v_));
    }
  }
  if (!rec_.atEnd()) {
    return qern::Error{qern::kInvalidValue, "Leaf: " + std::to_string(rec_.remaining()) + " body bytes after the values the schema names", rec_.offset(), rec_.type()};
  }
  return out_;
}

template <class Into>
qern::Status Leaf::tryWrite(Into& into_) const {
  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(kType, schema);
  if (!opened_) return qern::withContext(std::move(opened_).error(), "Leaf");
  qern::OpenRecord& rec_ = *opened_;
  if (qern::Status s_ = rec_.tryCompact8_16(id); !s_) return qern::withContext(std::move(s_).error(), "Leaf.id");
  // The order of the tags is kept, and nothing is written for an empty list.
  for (const std::string& element_ : tags) {
    if (qern::Status s_ = rec_.tryString(std::string_view(element_)); !s_) return qern::withContext(std::move(s_).error(), "Leaf.tags");
  }
  return rec_.tryClose();
}

inline Wide Wide::read(qern::Record& rec_) { return tryRead(rec_).value(); }
inline qern::Result<Wide> Wide::tryRead(qern::Reader& reader) {
  return detail::readNext<Wide>(reader, "Wide");
}
inline Wide Wide::read(qern::Reader& reader) { return tryRead(reader).value(); }

inline bool Wide::operator==(const Wide& other) const {
  // There is no schema to compare, as it is fixed for this type. The order of the records counts.
  return records == other.records;
}

inline qern::Result<Wide> Wide::tryRead(qern::Record& rec_) {
  // Both parts must match, unlike in the other types. A record of type 1500 under another schema
  // is refused here, while tryReadAny keeps it as an OtherRecord.
  if (rec_.type() != kType || rec_.schema() != kSchema) {
    return qern::Error{qern::kInvalidValue, "Wide: the record is of type " + std::to_string(rec_.type()) + " under schema " + std::to_string(rec_.schema()), rec_.offset(), rec_.type()};
  }
  Wide out_;
  while (!rec_.atEnd()) {
    {
      // Children are taken one after another, each decoded before the next is asked for, because
      // moving to the next child leaves the one before it.
      qern::Result<std::optional<qern::Record>> child_ = rec_.tryNextChild();
      if (!child_) return qern::withContext(std::move(child_).error(), std::string("Wide.records[") + std::to_string(out_.records.size()) + "]");
      if (!*child_) {
        return qern::withContext(qern::Error{qern::kTruncated, "no nested record before the end of the body", rec_.offset(), rec_.type()}, std::string("Wide.records[") + std::to_string(out_.records.size()) + "]");
      }
      // Recurses for a Wide inside a Wide. Errors gather the path on the way out, with the
      // outermost index first.
      qern::Result<AnyRecord> v_ = tryReadAny(**child_);
      if (!v_) return qern::withContext(std::move(v_).error(), std::string("Wide.records[") + std::to_string(out_.records.size()) + "]");
      // The AnyRecord turns into a Nested through the converting constructor, which moves it into
      // an allocation of its own.
      out_.records.push_back(std::move(*v_));
    }
  }
  if (!rec_.atEnd()) {
    return qern::Error{qern::kInvalidValue, "Wide: " + std::to_string(rec_.remaining()) + " body bytes after the values the schema names", rec_.offset(), rec_.type()};
  }
  return out_;
}

template <class Into>
qern::Status Wide::tryWrite(Into& into_) const {
  // Writes the constant schema, which the check in tryRead asks for.
  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(kType, kSchema);
  if (!opened_) return qern::withContext(std::move(opened_).error(), "Wide");
  qern::OpenRecord& rec_ = *opened_;
  for (const Nested<AnyRecord>& element_ : records) {
    // Each element closes its own record before the next one opens, so they end up side by side in
    // this body.
    if (qern::Status s_ = tryWriteAny(rec_, *element_); !s_) return qern::withContext(std::move(s_).error(), "Wide.records");
  }
  return rec_.tryClose();
}

inline Record12 Record12::read(qern::Record& rec_) { return tryRead(rec_).value(); }
inline qern::Result<Record12> Record12::tryRead(qern::Reader& reader) {
  return detail::readNext<Record12>(reader, "Record12");
}
inline Record12 Record12::read(qern::Reader& reader) { return tryRead(reader).value(); }

inline bool Record12::operator==(const Record12& other) const {
  return schema == other.schema &&
         value1 == other.value1 &&
         value2 == other.value2;
}

inline qern::Result<Record12> Record12::tryRead(qern::Record& rec_) {
  if (rec_.type() != kType) {
    return qern::Error{qern::kInvalidValue, "Record12: the record is of type " + std::to_string(rec_.type()) + " under schema " + std::to_string(rec_.schema()), rec_.offset(), rec_.type()};
  }
  Record12 out_;
  out_.schema = rec_.schema();
  {
    // The body has a fixed size of six bytes: two for this value and four for the next.
    qern::Result<uint16_t> v_ = rec_.tryUShort();
    if (!v_) return qern::withContext(std::move(v_).error(), "Record12.value1");
    out_.value1 = std::move(*v_);
  }
  {
    qern::Result<int32_t> v_ = rec_.tryLong();
    if (!v_) return qern::withContext(std::move(v_).error(), "Record12.value2");
    out_.value2 = std::move(*v_);
  }
  // Nothing here repeats or is optional, so bytes can be left over: a body of eight bytes is
  // refused with a count of 2. Dropping them silently would lose them when the record is written
  // back.
  if (!rec_.atEnd()) {
    return qern::Error{qern::kInvalidValue, "Record12: " + std::to_string(rec_.remaining()) + " body bytes after the values the schema names", rec_.offset(), rec_.type()};
  }
  return out_;
}

template <class Into>
qern::Status Record12::tryWrite(Into& into_) const {
  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(kType, schema);
  if (!opened_) return qern::withContext(std::move(opened_).error(), "Record12");
  qern::OpenRecord& rec_ = *opened_;
  // Must stay in the order of tryRead, here the ushort before the long.
  if (qern::Status s_ = rec_.tryUShort(value1); !s_) return qern::withContext(std::move(s_).error(), "Record12.value1");
  if (qern::Status s_ = rec_.tryLong(value2); !s_) return qern::withContext(std::move(s_).error(), "Record12.value2");
  return rec_.tryClose();
}

}  // namespace every
