// qern.Writer: records as context managers over qern.hpp's scoped records, and getvalue().
#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "bindings.h"
#include "convert.h"
#include "failure.h"
#include "in_use.h"
#include "qern/qern.hpp"

namespace py = pybind11;

namespace qern::python {

namespace {

// The write. A refusal or failure of the layer spoils it (getvalue raises that); so does a record's
// with block left by an exception.
struct WriterState {
  qern::Writer writer = qern::Writer::create();
  std::optional<uint16_t> abandoned;  // the type of a record whose with block raised
  InUse inUse;

  InUse::Hold use() { return inUse.take("this qern.Writer is in use by another thread; give each thread its own"); }
};

// Python ints checked against what the kind holds, so nothing is silently cut or clamped; these
// raise before anything reaches the write.
template <class T>
T checked(py::handle value, long long lowest, long long highest, const char* kind) {
  if (!PyLong_Check(value.ptr())) throw py::type_error(std::string("a ") + kind + " needs an int");
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow || number < lowest || number > highest) {
    throw py::value_error(std::string("a ") + kind + " holds " + std::to_string(lowest) + " to " +
                          std::to_string(highest) + "; got " + py::str(value).cast<std::string>());
  }
  return static_cast<T>(number);
}

int32_t twip(py::handle value) { return checked<int32_t>(value, 0, 2147483647LL, "twip"); }

// Values and records from this size on are written with the interpreter's lock released.
constexpr uint64_t kLarge = 1u << 20;

class RecordScope {
 public:
  RecordScope(std::shared_ptr<WriterState> state, uint16_t type, uint16_t schema, RecordScope* parent)
      : state_(std::move(state)), type_(type), schema_(schema), parent_(parent) {}

  RecordScope& enter() {
    auto lock = state_->use();
    if (entered_) throw py::value_error("a record's with block can be entered once");
    qern::Result<qern::OpenRecord> opened = parent_ ? parent_->nestedIn(type_, schema_)
                                                    : state_->writer.tryRecord(type_, schema_);
    if (!opened) throw Failure(std::move(opened).error());
    open_.emplace(std::move(*opened));
    entered_ = true;
    return *this;
  }

  void exit(bool raised) {
    auto lock = state_->use();
    if (!open_) throw Failure("endRecord: the record is not open", qern::kNotCurrent, std::nullopt, type_);
    qern::OpenRecord record = std::move(*open_);
    open_.reset();
    // Closing may move the whole body (to fit its length field), so a large one lets other threads run.
    qern::Status closed = [&] {
      if (written_ < kLarge) return record.tryClose();
      py::gil_scoped_release free;
      return record.tryClose();
    }();
    if (parent_) parent_->written_ += written_;
    if (raised) {
      state_->abandoned = type_;  // the block's own exception goes on; the write is spoiled either way
      return;
    }
    if (!closed) throw Failure(std::move(closed).error());
  }

  // One value of about `bytes` bytes; a large one is written with the interpreter free for other threads.
  template <class Save>
  void save(Save&& run, uint64_t bytes = 0) {
    auto lock = state_->use();
    if (!open_) {
      throw Failure("the record is not open: write inside its with block", qern::kNotCurrent, std::nullopt, type_);
    }
    written_ += bytes;
    qern::Status saved = [&] {
      if (bytes < kLarge) return run(*open_);
      py::gil_scoped_release free;
      return run(*open_);
    }();
    if (!saved) throw Failure(std::move(saved).error());
  }

  RecordScope nested(uint16_t type, uint16_t schema) { return RecordScope(state_, type, schema, this); }
  uint16_t type() const { return type_; }
  uint16_t schema() const { return schema_; }

 private:
  qern::Result<qern::OpenRecord> nestedIn(uint16_t type, uint16_t schema) {
    if (!open_) {
      return qern::Error{qern::kNotCurrent, "startRecord: the parent record is not open", std::nullopt, type_};
    }
    return open_->tryRecord(type, schema);
  }

  std::shared_ptr<WriterState> state_;
  uint16_t type_;
  uint16_t schema_;
  RecordScope* parent_;
  std::optional<qern::OpenRecord> open_;
  bool entered_ = false;
  uint64_t written_ = 0;  // bytes of blocks and strings in the record and those nested in it
};

struct Writer {
  std::shared_ptr<WriterState> state = std::make_shared<WriterState>();

  py::bytes getvalue() {
    auto lock = state->use();
    if (state->abandoned) {
      throw Failure("getvalue: a record's with block ended with an exception, so the record may lack values",
                    E_ABORT, std::nullopt, *state->abandoned);
    }
    qern::Result<qern::Buffer> buffer = [&] {
      py::gil_scoped_release free;
      return state->writer.tryBytes();
    }();
    if (!buffer) throw Failure(std::move(buffer).error());
    return py::bytes(reinterpret_cast<const char*>(buffer->data()), buffer->size());
  }
};

uint16_t recordType(py::handle type) { return checked<uint16_t>(type, 0, 0xFFFF, "record type"); }
uint16_t recordSchema(py::handle schema) { return checked<uint16_t>(schema, 0, 0xFFFF, "schema"); }

}  // namespace

void bindWriter(py::module_& module) {
  using R = RecordScope;
  using Open = qern::OpenRecord;
  py::class_<RecordScope>(module, "RecordWriter",
                          "A record being written; use it as a context manager. Values go into the record in "
                          "the order they are written, nested records where they are opened. Writing into a "
                          "record that is not the innermost open one raises qern.Error.")
      .def("__enter__", &R::enter, py::return_value_policy::reference_internal)
      .def("__exit__",
           [](R& r, py::handle type, py::handle, py::handle) {
             r.exit(!type.is_none());
             return false;
           })
      .def_property_readonly("type", &R::type, "The record's type.")
      .def_property_readonly("schema", &R::schema, "The record's schema.")
      .def(
          "record",
          [](R& r, py::handle type, py::handle schema) {
            return r.nested(recordType(type), recordSchema(schema));
          },
          py::arg("type"), py::arg("schema") = qern::kDefaultSchema, py::keep_alive<0, 1>(),
          "A record nested in this one, written where its with block stands.")
      .def("byte", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryByte(checked<uint8_t>(v, 0, 255, "byte")); }); },
           py::arg("value"), "An unsigned byte, 0 to 255.")
      .def("char", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryChar(checked<uint8_t>(v, 0, 255, "char")); }); },
           py::arg("value"), "A char, 0 to 255.")
      .def("schar", [](R& r, py::handle v) { r.save([&](Open& o) { return o.trySChar(checked<int8_t>(v, -128, 127, "schar")); }); },
           py::arg("value"), "A signed char, -128 to 127.")
      .def("short", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryShort(checked<int16_t>(v, -32768, 32767, "short")); }); },
           py::arg("value"), "A signed 16-bit integer.")
      .def("ushort", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryUShort(checked<uint16_t>(v, 0, 65535, "ushort")); }); },
           py::arg("value"), "An unsigned 16-bit integer.")
      .def("long", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryLong(checked<int32_t>(v, -2147483648LL, 2147483647LL, "long")); }); },
           py::arg("value"), "A signed 32-bit integer.")
      .def("ulong", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryULong(checked<uint32_t>(v, 0, 4294967295LL, "ulong")); }); },
           py::arg("value"), "An unsigned 32-bit integer.")
      .def("double", [](R& r, double v) { r.save([&](Open& o) { return o.tryDouble(v); }); },
           py::arg("value"), "An IEEE 754 double.")
      .def("compact8_16", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryCompact8_16(checked<uint16_t>(v, 0, 32767, "8/16 form")); }); },
           py::arg("value"), "An integer 0 to 32767 in the 8/16 form (one or two bytes).")
      .def("compact16_32", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryCompact16_32(checked<uint32_t>(v, 0, 2147483647LL, "16/32 form")); }); },
           py::arg("value"), "An integer 0 to 2147483647 in the 16/32 form (two or four bytes).")
      .def("enum", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryEnum(checked<int32_t>(v, 0, 32767, "enumeration")); }); },
           py::arg("value"), "An enumeration value 0 to 32767 (the 8/16 form).")
      .def("twip", [](R& r, py::handle v) { r.save([&](Open& o) { return o.tryTwip(twip(v)); }); },
           py::arg("value"), "A twip 0 to 2147483647 (the 16/32 form).")
      .def("twip_point", [](R& r, py::handle x, py::handle y) { r.save([&](Open& o) { return o.tryTwipPoint({twip(x), twip(y)}); }); },
           py::arg("x"), py::arg("y"), "A twip point.")
      .def("twip_size", [](R& r, py::handle cx, py::handle cy) { r.save([&](Open& o) { return o.tryTwipSize({twip(cx), twip(cy)}); }); },
           py::arg("cx"), py::arg("cy"), "A twip size.")
      .def(
          "twip_rect",
          [](R& r, py::handle left, py::handle top, py::handle right, py::handle bottom) {
            const qern::TwipRect rect{twip(left), twip(top), twip(right), twip(bottom)};
            r.save([&](Open& o) { return o.tryTwipRect(rect); });
          },
          py::arg("left"), py::arg("top"), py::arg("right"), py::arg("bottom"),
          "A twip rectangle, stored left, top, right, bottom.")
      .def(
          "string",
          [](R& r, py::handle text) {
            const std::u16string units = utf16Units(text);
            if (units.find(u'\0') != std::u16string::npos) {
              throw py::value_error("a stored string ends at its first NUL; this str holds one");
            }
            r.save([&](Open& o) { return o.tryString(std::u16string_view(units)); }, units.size());
          },
          py::arg("text"), "A string, stored as UTF-8 with a terminating zero byte.")
      .def(
          "block",
          [](R& r, py::buffer data) {
            py::buffer_info info = data.request();
            const std::span<const std::byte> bytes(static_cast<const std::byte*>(info.ptr),
                                                   static_cast<size_t>(info.size * info.itemsize));
            if (bytes.size() > 0xFFFFFFFFull) throw py::value_error("a block holds at most 4294967295 bytes");
            r.save([&](Open& o) { return o.tryBlock(bytes); }, bytes.size());
          },
          py::arg("data"), "Raw bytes from any buffer, stored as they are (their length is not stored).")
      .def(
          "date",
          [](R& r, py::handle v) {
            const auto day = civilDay(v);
            r.save([&](Open& o) { return o.tryDate(day); });
          },
          py::arg("value"), "A datetime.date (0100-01-01 to 9999-12-31).")
      .def(
          "time",
          [](R& r, py::handle v) {
            const auto at = secondsOfDay(v);
            r.save([&](Open& o) { return o.tryTime(at); });
          },
          py::arg("value"), "A datetime.time; whole seconds are stored, microseconds are dropped.")
      .def(
          "datetime",
          [](R& r, py::handle v) {
            const qern::calendar::Seconds at = moment(v);
            r.save([&](Open& o) { return o.tryDateTime(at); });
          },
          py::arg("value"), "A datetime.datetime; whole seconds are stored, microseconds are dropped.");

  py::class_<Writer>(module, "Writer",
                     "Writes a record stream through the component.\n\n"
                     "    w = qern.Writer()\n"
                     "    with w.record(12) as book:\n"
                     "        book.ushort(7)\n"
                     "        book.string(\"Die Uhr\")\n"
                     "        with book.record(13) as loan:\n"
                     "            loan.date(datetime.date(2024, 7, 5))\n"
                     "    data = w.getvalue()\n\n"
                     "A record's bytes join the stream when its with block ends. One Writer serves one thread at "
                     "a time.")
      .def(py::init<>())
      .def(
          "record",
          [](const Writer& w, py::handle type, py::handle schema) {
            return RecordScope(w.state, recordType(type), recordSchema(schema), nullptr);
          },
          py::arg("type"), py::arg("schema") = qern::kDefaultSchema,
          "A top-level record of this type and schema (default 0x0550), written when its with block ends.")
      .def("getvalue", &Writer::getvalue,
           "The stream written so far, as bytes. Raises qern.Error while a record is open, after a refused or "
           "failed write (which spoils the write), or after a record's with block ended with an exception.");
}

}  // namespace qern::python
