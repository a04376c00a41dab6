// Writing the C++ record types of a schema: names made from the schema's, one struct per entry, and
// the reading and writing code of each field kind.
#include "gen_cpp.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "errors.h"

namespace qern::tool {

namespace {

// The C++ side of each kind: the field's type, and the layer's read (Record) and write (OpenRecord)
// calls. Block and Record are written out by hand below.
struct CppKind {
  Kind kind;
  const char* type;
  const char* read;
  const char* write;
};

constexpr CppKind kCppKinds[] = {
    {Kind::Byte, "uint8_t", "tryByte", "tryByte"},
    {Kind::Char, "uint8_t", "tryChar", "tryChar"},
    {Kind::SChar, "int8_t", "trySChar", "trySChar"},
    {Kind::Short, "int16_t", "tryShort", "tryShort"},
    {Kind::UShort, "uint16_t", "tryUShort", "tryUShort"},
    {Kind::Long, "int32_t", "tryLong", "tryLong"},
    {Kind::ULong, "uint32_t", "tryULong", "tryULong"},
    {Kind::Double, "double", "tryDouble", "tryDouble"},
    {Kind::Compact8_16, "uint16_t", "tryCompact8_16", "tryCompact8_16"},
    {Kind::Compact16_32, "uint32_t", "tryCompact16_32", "tryCompact16_32"},
    {Kind::Enum, "int32_t", "tryEnum", "tryEnum"},
    {Kind::Twip, "int32_t", "tryTwip", "tryTwip"},
    {Kind::TwipPoint, "qern::TwipPoint", "tryTwipPoint", "tryTwipPoint"},
    {Kind::TwipSize, "qern::TwipSize", "tryTwipSize", "tryTwipSize"},
    {Kind::TwipRect, "qern::TwipRect", "tryTwipRect", "tryTwipRect"},
    {Kind::Block, "std::vector<std::byte>", "tryBlock", "tryBlock"},
    {Kind::String, "std::string", "tryString", "tryString"},
    {Kind::Date, "std::chrono::sys_days", "tryDate", "tryDate"},
    {Kind::Time, "std::chrono::seconds", "tryTime", "tryTime"},
    {Kind::DateTime, "std::chrono::sys_seconds", "tryDateTime", "tryDateTime"},
    {Kind::Record, "AnyRecord", "", ""},
};

// A kind without a row stops generation with an error. The row for Record has empty call names, so
// readValue and writeValue must handle that kind before they use read or write from here.
const CppKind& cppKind(Kind kind) {
  for (const CppKind& k : kCppKinds) {
    if (k.kind == kind) return k;
  }
  throw UsageError(std::string("qern gen --cpp: no C++ form for the kind ") + kindName(kind));
}

// Built on first use and shared by the member, type and namespace checks. The last group must
// follow the text the Emitter writes: a new local name in a generated member function belongs here
// too, or a schema field of the same name would collide with it. A field called "read" becomes
// read_.
const std::set<std::string>& keywords() {
  static const std::set<std::string> words = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
      "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
      "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
      "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
      "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
      "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
      // names the generated code itself uses in the same scopes
      "kType", "kSchema", "schema", "tryRead", "read", "tryWrite", "write", "Item", "rec_", "out_", "into_",
      "opened_", "absent_", "item_", "element_", "v_", "s_", "child_", "std", "qern", "detail", "AnyRecord",
      "OtherRecord", "Nested", "other"};
  return words;
}

bool isIdentifier(const std::string& name) {
  // An empty name is refused before its first character is looked at. For generateCpp this also
  // refuses a namespace that ends in "::", since its last part is empty.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A member name from a schema name: other characters become '_', a leading digit or a name the
// language or the generated code reserves gets a '_' after it. Double underscores are folded, as
// the language reserves them.
std::string memberName(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The cast is needed because isalnum is undefined for a negative char, which a byte above 127
    // can be.
    const char mapped = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // Folds a run of replaced characters into one '_'. For "--2nd item" the loop gives
    // "_2nd_item", the leading '_' is then removed, and the digit that comes to the front gets a
    // "v": v2nd_item.
    if (mapped == '_' && !out.empty() && out.back() == '_') continue;
    out += mapped;
  }
  while (!out.empty() && out.front() == '_') out.erase(out.begin());
  // A name without a letter or digit ends up empty. fieldNames takes that as unnamed and picks a
  // name by position, and the return also keeps out[0] below from being read on an empty string.
  if (out.empty()) return out;
  if (std::isdigit(static_cast<unsigned char>(out[0]))) out = "v" + out;
  if (keywords().count(out)) out += '_';
  return out;
}

// A type name: the parts of the name between other characters, each capitalised ("book loan" and
// "book_loan" give BookLoan).
std::string typeName(const std::string& name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      start = true;
      continue;
    }
    // Only the first character of each part changes, so "bookID" gives BookID. "2d shape" gives
    // 2dShape here, and the leading digit then makes it Record2dShape.
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))) out = "Record" + out;
  // Capitalised names can still meet those of the generated code: "item" gives Item, which becomes
  // Item_ so that it does not clash with the struct for a repeated group. An empty result passes
  // through, and the Emitter replaces it.
  if (keywords().count(out)) out += '_';
  return out;
}

// A field as the generated code names and types it.
struct GenField {
  std::string name;
  // Meaningful only when repeat is false. For a repeated field it keeps its default, and the code
  // must look at members, or at elementKind when members is empty.
  Kind kind = Kind::Byte;
  uint32_t blockSize = 0;
  bool optional = false;
  bool repeat = false;
  std::vector<GenField> members;  // of a repeated group with more than one field
  Kind elementKind = Kind::Byte;  // of a repeated group with one field
  uint32_t elementBlockSize = 0;
};

struct GenRecord {
  std::string name;
  // Points into the schema given to the Emitter, so that schema must outlive this entry.
  const RecordDescription* description;
  std::vector<GenField> fields;
};

// Distinct member names for a list of fields; unnamed ones are value1, value2, ... by position.
std::vector<std::string> fieldNames(const std::vector<Field>& fields, const std::string& where) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    std::string name = memberName(f.name);
    if (name.empty()) {
      if (f.isRepeat()) {
        // An unnamed repetition is named for what it holds: "records" when its one field is a
        // nested record, "items" otherwise.
        name = f.repeat.size() == 1 && f.repeat[0].kind == Kind::Record ? "records" : "items";
      } else {
        // The number is the field's place in the list, counting named fields too: an unnamed
        // field, "date" and another unnamed field give value1, date and value3.
        name = "value" + std::to_string(i + 1);
      }
    }
    // Names that differ in the schema can meet once mapped: "due-date" and "due date" both give
    // due_date. This is an error rather than a silent renaming, so a field's C++ name depends only
    // on its own name and place.
    if (!used.insert(name).second) {
      throw UsageError(where + ": two fields would both be named \"" + name + "\" in C++; name them apart");
    }
    names.push_back(name);
  }
  return names;
}

std::vector<GenField> genFields(const std::vector<Field>& fields, const std::string& where) {
  const std::vector<std::string> names = fieldNames(fields, where);
  std::vector<GenField> out;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    GenField g;
    g.name = names[i];
    g.optional = f.optional;
    if (f.isRepeat()) {
      g.repeat = true;
      // A group of one field becomes a vector of plain values, and the inner field's own name is
      // not used. Larger groups are converted by the same function, with the group's name added to
      // `where` so that a name clash inside it can be located.
      if (f.repeat.size() == 1) {
        g.elementKind = f.repeat[0].kind;
        g.elementBlockSize = f.repeat[0].blockSize;
      } else {
        g.members = genFields(f.repeat, where + "." + g.name);
      }
    } else {
      g.kind = f.kind;
      g.blockSize = f.blockSize;
    }
    out.push_back(std::move(g));
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Escapes what would end or alter the literal, and the next line drops control characters, so
    // a line break in a schema name cannot split a string literal or the one-line comment that
    // declare writes. The text a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

// Names every record and field in the constructor, so a name clash is thrown before any text is
// written. text then appends each section to out_, which is not cleared, so it is meant for one
// call per Emitter.
class Emitter {
 public:
  Emitter(const Schema& schema, const GenCppOptions& options) : options_(options) {
    std::set<std::string> used = {"AnyRecord", "OtherRecord"};
    for (const RecordDescription& d : schema.records()) {
      std::string name = typeName(d.name);
      if (name.empty()) name = "Record" + std::to_string(d.type);
      // The first entry keeps the plain name and later ones add numbers only as needed. Three
      // entries named "loan" of type 7, the last with schema 3, become Loan, Loan_7 and Loan_7_3.
      // The order of the schema thus decides the names, and moving an entry can rename generated
      // types.
      if (used.count(name)) name += "_" + std::to_string(d.type);
      if (used.count(name) && d.schema) name += "_" + std::to_string(*d.schema);
      if (!used.insert(name).second) throw UsageError(options.source + ": two records would both be named " + name);
      records_.push_back({name, &d, genFields(d.body, options.source + ": " + name)});
    }
  }

  std::string text() {
    // The order of the sections is what makes the output compile. The prologue declares the
    // structs and the AnyRecord variant over them, the structs can then hold AnyRecord through
    // Nested, and functions that handle an AnyRecord by value come after the last struct, when
    // every alternative is complete.
    prologue();
    for (const GenRecord& r : records_) declare(r);
    anyRecordFunctions();
    for (const GenRecord& r : records_) define(r);
    out_ << "}  // namespace " << options_.nameSpace << "\n";
    return out_.str();
  }

 private:
  static std::string elementType(Kind kind) { return cppKind(kind).type; }

  static std::string fieldType(const GenField& f) {
    if (f.repeat && f.members.empty() && f.elementKind == Kind::Record) return "std::vector<Nested<AnyRecord>>";
    // A repeated short gives std::vector<int16_t>, a group of several fields std::vector<Item>,
    // and an optional long std::optional<int32_t>. The optional flag is not consulted for a
    // repetition, since an empty vector already says that there was none.
    if (f.repeat) return "std::vector<" + (f.members.empty() ? elementType(f.elementKind) : std::string("Item")) + ">";
    // A record may hold records of its own type, so nested records are held through a pointer (in a
    // vector too: a vector of an incomplete variant cannot be initialised in the class by every compiler).
    const std::string type = f.kind == Kind::Record ? "Nested<AnyRecord>" : elementType(f.kind);
    return f.optional ? "std::optional<" + type + ">" : type;
  }

  static std::string kindText(Kind kind, uint32_t blockSize) {
    return kind == Kind::Block ? "block:" + std::to_string(blockSize) : kindName(kind);
  }

  void prologue() {
    out_ << "// " << (options_.output.empty() ? "records.hpp" : options_.output) << ": the record types of "
         << options_.source << ", written by qern gen --cpp; regenerate it rather than edit it.\n"
         << "#pragma once\n\n"
         << "#include <chrono>\n#include <cstddef>\n#include <cstdint>\n#include <memory>\n#include <optional>\n"
         << "#include <span>\n#include <string>\n#include <string_view>\n#include <type_traits>\n#include <utility>\n"
         << "#include <variant>\n#include <vector>\n\n"
         << "#include \"qern/qern.hpp\"\n\n"
         << "namespace " << options_.nameSpace << " {\n\n";
    // Nested copies deeply and compares by value, so a generated struct with nested records
    // behaves like one made of plain values. Its default constructor allocates a T, so there is
    // always an object to dereference except after a move, which leaves the pointer null.
    out_ << "// A value held through a pointer and copied and compared as the value: a single nested record,\n"
         << "// which may be of the type that holds it.\n"
         << "template <class T>\n"
         << "class Nested {\n"
         << " public:\n"
         << "  Nested() : p_(std::make_unique<T>()) {}\n"
         << "  template <class U>\n"
         << "    requires(!std::is_same_v<std::remove_cvref_t<U>, Nested> && std::is_constructible_v<T, U &&>)\n"
         << "  Nested(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}\n"
         << "  Nested(const Nested& other) : p_(std::make_unique<T>(*other)) {}\n"
         << "  Nested(Nested&& other) noexcept : p_(std::move(other.p_)) {}  // `other` may then only be assigned\n"
         << "  Nested& operator=(Nested other) noexcept {\n"
         << "    p_.swap(other.p_);\n"
         << "    return *this;\n"
         << "  }\n"
         << "  ~Nested() = default;\n\n"
         << "  T& operator*() { return *p_; }\n"
         << "  const T& operator*() const { return *p_; }\n"
         << "  T* operator->() { return p_.get(); }\n"
         << "  const T* operator->() const { return p_.get(); }\n"
         << "  bool operator==(const Nested& other) const { return *p_ == *other.p_; }\n\n"
         << " private:\n"
         << "  std::unique_ptr<T> p_;\n"
         << "};\n\n";
    // The variant below names these types as alternatives, so each must be declared first,
    // although its members are still unknown.
    for (const GenRecord& r : records_) out_ << "struct " << r.name << ";\n";
    out_ << "\n// A record of a type (or schema) the schema does not describe, kept whole.\n"
         << "struct OtherRecord {\n"
         << "  uint16_t type = 0;\n"
         << "  uint16_t schema = qern::kDefaultSchema;\n"
         << "  std::vector<std::byte> body;\n\n"
         << "  bool operator==(const OtherRecord&) const = default;\n\n"
         << "  static qern::Result<OtherRecord> tryRead(qern::Record& rec_);\n"
         << "  template <class Into>\n"
         << "  qern::Status tryWrite(Into& into_) const;\n"
         << "};\n\n"
         << "// Any record: an OtherRecord (first, so that an empty AnyRecord holds no record of its own), or\n"
         << "// one of the described types.\n"
         << "using AnyRecord = std::variant<OtherRecord";
    // The alternatives follow the schema's order after OtherRecord, so adding or moving an entry
    // can change the index() of the others. Code that uses the types themselves is not affected by
    // that.
    for (const GenRecord& r : records_) out_ << ", " << r.name;
    out_ << ">;\n\n"
         << "// The record as the type its header names (the entry for its type and schema, else its type's\n"
         << "// entry without a schema), or as an OtherRecord.\n"
         << "qern::Result<AnyRecord> tryReadAny(qern::Record& rec_);\n"
         << "// The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).\n"
         << "template <class Into>\n"
         << "qern::Status tryWriteAny(Into& into_, const AnyRecord& record_);\n\n"
         << "// Every outermost record from the reader's current one to the end of the data.\n"
         << "qern::Result<std::vector<AnyRecord>> tryReadAll(qern::Reader& reader);\n"
         << "std::vector<AnyRecord> readAll(qern::Reader& reader);\n"
         << "qern::Status tryWriteAll(qern::Writer& writer, const std::vector<AnyRecord>& records);\n"
         << "void writeAll(qern::Writer& writer, const std::vector<AnyRecord>& records);\n\n"
         << "namespace detail {\n\n"
         << "// The reader's next outermost record, as T.\n"
         << "template <class T>\n"
         << "qern::Result<T> readNext(qern::Reader& reader, const char* name) {\n"
         << "  qern::Result<std::optional<qern::Record>> next = reader.tryNext();\n"
         << "  if (!next) return std::move(next).error();\n"
         << "  if (!*next) return qern::Error{qern::kTruncated, std::string(name) + \": no record before the end of "
            "the data\", {}, {}};\n"
         << "  return T::tryRead(**next);\n"
         << "}\n\n"
         << "inline qern::Error refusal(qern::OpenRecord& rec_, std::string what, std::string_view where) {\n"
         << "  qern::Status failed = rec_.tryFail(qern::kInvalidValue, std::move(what));\n"
         << "  return qern::withContext(std::move(failed).error(), where);\n"
         << "}\n\n"
         << "}  // namespace detail\n\n";
  }

  void declareFields(const std::vector<GenField>& fields, const std::string& indent) {
    // Item must be written before the members, because a std::vector<Item> member names it; hence
    // two passes over the same fields. The struct has a fixed name, so a scope has room for only
    // one group of several fields, which fits a group that runs to the end of the body.
    for (const GenField& f : fields) {
      if (f.repeat && !f.members.empty()) {
        out_ << indent << "// One repetition of the group that runs to the end of the body.\n"
             << indent << "struct Item {\n";
        declareFields(f.members, indent + "  ");
        out_ << indent << "  bool operator==(const Item& other) const;\n" << indent << "};\n";
      }
    }
    for (const GenField& f : fields) {
      // The empty braces value-initialise the member: numbers start at zero, vectors and optionals
      // empty, and a nested record as an empty OtherRecord.
      out_ << indent << fieldType(f) << " " << f.name << "{};";
      if (f.repeat) {
        out_ << "  // repeated to the end of the body";
      } else {
        out_ << "  // " << kindText(f.kind, f.blockSize) << (f.optional ? ", absent from older bodies" : "");
      }
      out_ << "\n";
    }
  }

  void declare(const GenRecord& r) {
    const RecordDescription& d = *r.description;
    out_ << "// Record type " << d.type;
    if (!d.name.empty()) out_ << " (" << quoted(d.name) << ")";
    out_ << (d.schema ? ", schema " + std::to_string(*d.schema) : std::string(", any schema without an entry of its own"))
         << ".\n"
         << "struct " << r.name << " {\n"
         << "  static constexpr uint16_t kType = " << d.type << ";\n";
    // An entry for one schema needs only a constant. An entry for any schema keeps the number as a
    // member instead, which tryRead fills from the record and tryWrite passes on, so the record is
    // written back under the schema it was read with. Equality compares that member as well.
    if (d.schema) {
      out_ << "  static constexpr uint16_t kSchema = " << *d.schema << ";\n";
    } else {
      out_ << "  uint16_t schema = qern::kDefaultSchema;\n";
    }
    declareFields(r.fields, "  ");
    // Declared here and defined once every record type is complete: a defaulted comparison would be
    // checked, by some compilers, while the types it reaches through AnyRecord are still incomplete.
    out_ << "\n  bool operator==(const " << r.name << "& other) const;\n\n"
         << "  // The values of `rec`'s body, which must be of this type; kInvalidValue when they do not fill it.\n"
         << "  static qern::Result<" << r.name << "> tryRead(qern::Record& rec_);\n"
         << "  static " << r.name << " read(qern::Record& rec_);\n"
         << "  // The reader's next outermost record, which must be of this type.\n"
         << "  static qern::Result<" << r.name << "> tryRead(qern::Reader& reader);\n"
         << "  static " << r.name << " read(qern::Reader& reader);\n"
         << "  // The record, at the end of `into`: a qern::Writer (outermost) or a qern::OpenRecord (nested).\n"
         << "  template <class Into>\n"
         << "  qern::Status tryWrite(Into& into_) const;\n"
         << "  template <class Into>\n"
         << "  void write(Into& into_) const {\n"
         << "    tryWrite(into_).value();\n"
         << "  }\n"
         << "};\n\n";
  }

  // Statements that read one value of `kind` and then run `store` with the value in `*v`; `path` is
  // a C++ expression naming the field for errors.
  void readValue(Kind kind, uint32_t blockSize, const std::string& store, const std::string& path,
                 const std::string& indent, const std::string& condition = "") {
    // The generated braces give each field its own scope, so v_ and child_ can be declared again
    // for the next one. A short field count of Loan becomes a block that calls rec_.tryShort(),
    // returns the error with "Loan.count" added if it failed, and otherwise stores the value. A
    // condition puts an if before the block and skips it whole.
    out_ << indent << (condition.empty() ? "" : "if (" + condition + ") ") << "{\n";
    const std::string in = indent + "  ";
    if (kind == Kind::Record) {
      // Running out of children is not a failure for tryNextChild, which then gives an empty
      // optional. A value is required at this point, so the generated code turns that into a
      // kTruncated error. The result is also named v_, which lets the check and the store below
      // serve every kind.
      out_ << in << "qern::Result<std::optional<qern::Record>> child_ = rec_.tryNextChild();\n"
           << in << "if (!child_) return qern::withContext(std::move(child_).error(), " << path << ");\n"
           << in << "if (!*child_) {\n"
           << in << "  return qern::withContext(qern::Error{qern::kTruncated, \"no nested record before the end of "
              "the body\", rec_.offset(), rec_.type()}, "
           << path << ");\n"
           << in << "}\n"
           << in << "qern::Result<AnyRecord> v_ = tryReadAny(**child_);\n";
    } else if (kind == Kind::Block) {
      out_ << in << "qern::Result<std::vector<std::byte>> v_ = rec_.tryBlock(" << blockSize << ");\n";
    } else {
      out_ << in << "qern::Result<" << cppKind(kind).type << "> v_ = rec_." << cppKind(kind).read << "();\n";
    }
    out_ << in << "if (!v_) return qern::withContext(std::move(v_).error(), " << path << ");\n";
    out_ << in << store << "\n" << indent << "}\n";
  }

  // Statements that write `value` (an expression of the field's element type).
  // `boxed`: a single nested record, held in a Nested.
  void writeValue(Kind kind, uint32_t blockSize, const std::string& value, const std::string& path,
                  const std::string& indent, bool boxed = false) {
    if (kind == Kind::Record) {
      // A boxed value needs one more dereference to reach the AnyRecord inside its Nested. For an
      // optional nested record the caller already passes "*parent", so this writes **parent: first
      // the optional, then the Nested. The other kinds ignore the flag, which is why callers can
      // pass true without looking at the kind.
      out_ << indent << "if (qern::Status s_ = tryWriteAny(rec_, " << (boxed ? "*" + value : value) << "); !s_) return qern::withContext(std::move(s_).error(), "
           << path << ");\n";
      return;
    }
    if (kind == Kind::Block) {
      // The reading code takes exactly blockSize bytes, while the vector may hold any number. With
      // 15 bytes for a block:16, a reader would take the first byte of the next value as the
      // sixteenth.
      out_ << indent << "if (" << value << ".size() != " << blockSize << ") {\n"
           << indent << "  return detail::refusal(rec_, \"a block:" << blockSize << " value holds \" + std::to_string("
           << value << ".size()) + \" bytes\", " << path << ");\n"
           << indent << "}\n"
           << indent << "if (qern::Status s_ = rec_.tryBlock(std::span<const std::byte>(" << value
           << ")); !s_) return qern::withContext(std::move(s_).error(), " << path << ");\n";
      return;
    }
    const std::string argument = kind == Kind::String ? "std::string_view(" + value + ")" : value;
    out_ << indent << "if (qern::Status s_ = rec_." << cppKind(kind).write << "(" << argument
         << "); !s_) return qern::withContext(std::move(s_).error(), " << path << ");\n";
  }

  void defineRead(const GenRecord& r) {
    const RecordDescription& d = *r.description;
    const std::string name = r.name;
    out_ << "inline qern::Result<" << name << "> " << name << "::tryRead(qern::Record& rec_) {\n";
    // The schema number is compared only when the entry names one; an entry for any schema accepts
    // whatever the record carries.
    out_ << "  if (rec_.type() != kType" << (d.schema ? " || rec_.schema() != kSchema" : "") << ") {\n"
         << "    return qern::Error{qern::kInvalidValue, \"" << name << ": the record is of type \" + "
            "std::to_string(rec_.type()) + \" under schema \" + std::to_string(rec_.schema()), rec_.offset(), rec_.type()};\n"
         << "  }\n"
         << "  " << name << " out_;\n";
    if (!d.schema) out_ << "  out_.schema = rec_.schema();\n";
    for (const GenField& f : r.fields) {
      const std::string path = quoted(name + "." + f.name);
      if (f.repeat) {
        // A C++ expression, not finished text, because the index is known only when the generated
        // code runs. The vector's size before the push is the index of the element being read, so
        // a failure in the third element of loans is reported as Loan.loans[2].
        const std::string at = "std::string(" + quoted(name + "." + f.name + "[") + ") + std::to_string(out_." + f.name +
                               ".size()) + \"]\"";
        // A repetition has no stored count: it goes on until the body is used up. Bytes that end
        // in the middle of an element do not stop the loop quietly; the read of the missing value
        // returns its error.
        out_ << "  while (!rec_.atEnd()) {\n";
        if (f.members.empty()) {
          readValue(f.elementKind, f.elementBlockSize, "out_." + f.name + ".push_back(std::move(*v_));", at, "    ");
        } else {
          // The item is added only after its last member was read, so the index in an error path
          // is the same for each member of one repetition.
          out_ << "    Item item_;\n";
          for (const GenField& m : f.members) {
            const std::string memberAt = at + " + \"." + m.name + "\"";
            readValue(m.kind, m.blockSize, "item_." + m.name + " = std::move(*v_);", memberAt, "    ");
          }
          out_ << "    out_." << f.name << ".push_back(std::move(item_));\n";
        }
        out_ << "  }\n";
      } else if (f.optional) {
        // An older body that ends before this value leaves the optional empty, and so do the
        // optional values after it, since the record stays at its end.
        readValue(f.kind, f.blockSize, "out_." + f.name + " = std::move(*v_);", path, "  ", "!rec_.atEnd()");
      } else {
        readValue(f.kind, f.blockSize, "out_." + f.name + " = std::move(*v_);", path, "  ");
      }
    }
    // Left-over bytes are an error rather than ignored: the struct has no place for them, so
    // writing the record again would lose them without notice.
    out_ << "  if (!rec_.atEnd()) {\n"
         << "    return qern::Error{qern::kInvalidValue, \"" << name << ": \" + std::to_string(rec_.remaining()) + "
            "\" body bytes after the values the schema names\", rec_.offset(), rec_.type()};\n"
         << "  }\n"
         << "  return out_;\n"
         << "}\n\n";
  }

  void defineWrite(const GenRecord& r) {
    const RecordDescription& d = *r.description;
    const std::string name = r.name;
    // Decides whether the generated function declares absent_. The check written for a repetition
    // uses the same condition, since it would otherwise name a variable that does not exist.
    const bool anyOptional = std::any_of(r.fields.begin(), r.fields.end(), [](const GenField& f) { return f.optional; });
    out_ << "template <class Into>\n"
         << "qern::Status " << name << "::tryWrite(Into& into_) const {\n"
         << "  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(kType, " << (d.schema ? "kSchema" : "schema")
         << ");\n"
         << "  if (!opened_) return qern::withContext(std::move(opened_).error(), " << quoted(name) << ");\n"
         << "  qern::OpenRecord& rec_ = *opened_;\n";
    if (anyOptional) out_ << "  const char* absent_ = nullptr;  // the first optional value left out\n";
    for (const GenField& f : r.fields) {
      const std::string path = quoted(name + "." + f.name);
      if (f.repeat) {
        // Values carry no mark of which field they belong to. If an optional long is left out
        // while the repetition holds elements, a reader would take the first bytes of those
        // elements as the long, so the write is refused.
        if (anyOptional) {
          out_ << "  if (absent_ && !" << f.name << ".empty()) {\n"
               << "    return detail::refusal(rec_, std::string(\"set after \") + absent_ + \", which is absent_: the "
                  "values would be read as it\", "
               << path << ");\n"
               << "  }\n";
        }
        if (f.members.empty()) {
          // The loop variable must be spelled as the vector's element type. Only nested records
          // are held in a Nested there; other elements are written as they are.
          const bool boxed = f.elementKind == Kind::Record;
          out_ << "  for (const " << (boxed ? std::string("Nested<AnyRecord>") : elementType(f.elementKind))
               << "& element_ : " << f.name << ") {\n";
          writeValue(f.elementKind, f.elementBlockSize, "element_", path, "    ", boxed);
        } else {
          out_ << "  for (const Item& item_ : " << f.name << ") {\n";
          for (const GenField& m : f.members) {
            // The path here names the group and the member but carries no index, unlike the one in
            // the reading code.
            writeValue(m.kind, m.blockSize, "item_." + m.name, quoted(name + "." + f.name + "." + m.name), "    ", true);
          }
        }
        out_ << "  }\n";
      } else if (f.optional) {
        // Optional values can only be missing from the end. With a unset and b set to 3, absent_
        // holds the path of a when b is reached, and the write is refused, because a reader would
        // take b's bytes as a. Only the first missing value is remembered, so the error names the
        // one that has to be set.
        out_ << "  if (" << f.name << ") {\n"
             << "    if (absent_) {\n"
             << "      return detail::refusal(rec_, std::string(\"set after \") + absent_ + \", which is absent_: a body "
                "ends before its trailing values\", "
             << path << ");\n"
             << "    }\n";
        writeValue(f.kind, f.blockSize, "*" + f.name, path, "    ", true);
        out_ << "  } else if (!absent_) {\n"
             << "    absent_ = " << path << ";\n"
             << "  }\n";
      } else {
        writeValue(f.kind, f.blockSize, f.name, path, "  ", true);
      }
    }
    // The status of closing the record is the result of the whole write, so a failure at this last
    // step reaches the caller.
    out_ << "  return rec_.tryClose();\n"
         << "}\n\n";
  }

  // Member by member, in declaration order.
  void defineEquality(const std::string& type, const std::vector<GenField>& fields, bool withSchema) {
    // The definition needs the full name before operator== but only the last part for the
    // parameter: Loan::Item gives Loan::Item::operator==(const Item& other). The text after the
    // last ':' is that part, and a name without one is used whole.
    out_ << "inline bool " << type << "::operator==(const " << type.substr(type.rfind(':') == std::string::npos ? 0 : type.rfind(':') + 1)
         << "& other) const {\n";
    std::vector<std::string> terms;
    if (withSchema) terms.push_back("schema == other.schema");
    // Doubles are compared with ==, so a record that holds a NaN is not equal even to its own
    // copy.
    for (const GenField& f : fields) terms.push_back(f.name + " == other." + f.name);
    // An entry with a fixed schema and no fields has nothing to compare, so any two such records
    // are equal. The cast marks the parameter as used.
    if (terms.empty()) {
      out_ << "  static_cast<void>(other);\n  return true;";
    } else {
      out_ << "  return ";
      for (size_t i = 0; i < terms.size(); ++i) out_ << (i ? " &&\n         " : "") << terms[i];
      out_ << ";";
    }
    out_ << "\n}\n\n";
  }

  // Functions that return the record by value are defined only here, once every record type is
  // complete, for the same reason as the comparisons.
  void define(const GenRecord& r) {
    out_ << "inline " << r.name << " " << r.name << "::read(qern::Record& rec_) { return tryRead(rec_).value(); }\n"
         << "inline qern::Result<" << r.name << "> " << r.name << "::tryRead(qern::Reader& reader) {\n"
         << "  return detail::readNext<" << r.name << ">(reader, " << quoted(r.name) << ");\n"
         << "}\n"
         << "inline " << r.name << " " << r.name << "::read(qern::Reader& reader) { return tryRead(reader).value(); }\n\n";
    // An entry without a schema carries the number as a member, so it joins the comparison. Item
    // has no schema of its own, hence the false below.
    defineEquality(r.name, r.fields, !r.description->schema);
    for (const GenField& f : r.fields) {
      if (f.repeat && !f.members.empty()) defineEquality(r.name + "::Item", f.members, false);
    }
    defineRead(r);
    defineWrite(r);
  }

  void anyRecordFunctions() {
    // asAny moves the result of one type's tryRead into the variant and passes an error on
    // unchanged, so each branch of tryReadAny can return the same type.
    out_ << "namespace detail {\n\n"
         << "template <class T>\n"
         << "qern::Result<AnyRecord> asAny(qern::Result<T> read) {\n"
         << "  if (!read) return std::move(read).error();\n"
         << "  return AnyRecord(std::move(*read));\n"
         << "}\n\n"
         << "}  // namespace detail\n\n"
         << "inline qern::Result<OtherRecord> OtherRecord::tryRead(qern::Record& rec_) {\n"
         << "  qern::Result<std::vector<std::byte>> bytes = rec_.tryRest();\n"
         << "  if (!bytes) return std::move(bytes).error();\n"
         << "  return OtherRecord{rec_.type(), rec_.schema(), std::move(*bytes)};\n"
         << "}\n\n"
         << "template <class Into>\n"
         << "qern::Status OtherRecord::tryWrite(Into& into_) const {\n"
         << "  qern::Result<qern::OpenRecord> opened_ = into_.tryRecord(type, schema);\n"
         << "  if (!opened_) return std::move(opened_).error();\n"
         << "  if (qern::Status s_ = opened_->tryBlock(std::span<const std::byte>(body)); !s_) return s_;\n"
         << "  return opened_->tryClose();\n"
         << "}\n\n"
         << "inline qern::Result<AnyRecord> tryReadAny(qern::Record& rec_) {\n";
    // The entries for a type and schema first, then the entries for a type under any schema.
    for (int pass = 0; pass < 2; ++pass) {
      for (const GenRecord& r : records_) {
        const RecordDescription& d = *r.description;
        // For type 7 with schema 2 and type 7 without a schema, the test for both numbers is
        // written first and the one for the type alone after it. The other way round, the general
        // test would catch each record of type 7 and the specific entry would not be reached.
        if (static_cast<bool>(d.schema) != (pass == 0)) continue;
        out_ << "  if (rec_.type() == " << d.type;
        if (d.schema) out_ << " && rec_.schema() == " << *d.schema;
        out_ << ") return detail::asAny(" << r.name << "::tryRead(rec_));\n";
      }
    }
    // A record that matches no entry is kept as raw bytes rather than refused. In the list
    // functions below, the first failure ends the work: tryReadAll returns the error and drops the
    // records it had read, while tryWriteAll has by then already passed the earlier records to the
    // writer.
    out_ << "  return detail::asAny(OtherRecord::tryRead(rec_));\n"
         << "}\n\n"
         << "template <class Into>\n"
         << "qern::Status tryWriteAny(Into& into_, const AnyRecord& record_) {\n"
         << "  return std::visit([&into_](const auto& r_) { return r_.tryWrite(into_); }, record_);\n"
         << "}\n\n"
         << "inline qern::Result<std::vector<AnyRecord>> tryReadAll(qern::Reader& reader) {\n"
         << "  std::vector<AnyRecord> records;\n"
         << "  for (;;) {\n"
         << "    qern::Result<std::optional<qern::Record>> next = reader.tryNext();\n"
         << "    if (!next) return std::move(next).error();\n"
         << "    if (!*next) return records;\n"
         << "    qern::Result<AnyRecord> record = tryReadAny(**next);\n"
         << "    if (!record) return std::move(record).error();\n"
         << "    records.push_back(std::move(*record));\n"
         << "  }\n"
         << "}\n\n"
         << "inline qern::Status tryWriteAll(qern::Writer& writer, const std::vector<AnyRecord>& records) {\n"
         << "  for (const AnyRecord& record : records) {\n"
         << "    if (qern::Status s_ = tryWriteAny(writer, record); !s_) return s_;\n"
         << "  }\n"
         << "  return {};\n"
         << "}\n\n"
         << "inline std::vector<AnyRecord> readAll(qern::Reader& reader) { return tryReadAll(reader).value(); }\n"
         << "inline void writeAll(qern::Writer& writer, const std::vector<AnyRecord>& records) {\n"
         << "  tryWriteAll(writer, records).value();\n"
         << "}\n\n";
  }

  // Held by reference, so the options must outlive the Emitter; generateCpp uses it within a
  // single expression.
  const GenCppOptions& options_;
  std::vector<GenRecord> records_;
  std::ostringstream out_;
};

}  // namespace

std::string generateCpp(const Schema& schema, const GenCppOptions& options) {
  std::string rest = options.nameSpace;
  for (size_t at = 0;;) {
    const size_t next = rest.find("::", at);
    const std::string part = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Each part between "::" is tested by itself: "shop::loans" gives "shop", then continues at
    // position 6 with "loans". An empty name, a leading "::" and a reserved word are refused, as
    // are names the generated code relies on, such as std, qern and detail.
    if (!isIdentifier(part) || keywords().count(part)) {
      throw UsageError("--namespace " + options.nameSpace + ": not a C++ namespace name");
    }
    if (next == std::string::npos) break;
    at = next + 2;
  }
  return Emitter(schema, options).text();
}

}  // namespace qern::tool
