// qern.Writer: records opened as context managers and values written through the component's
// save operations; getvalue() hands back the stream's bytes.
#include "bindings.h"
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <vector>

#include "codec/com_ref.h"
#include "component.h"
#include "convert.h"
#include "failure.h"

namespace py = pybind11;

namespace qern::python {

namespace {

constexpr uint16_t kDefaultSchema = 0x0550;

// The writing component and the records open in it, innermost last.
struct WriterState {
  ComRef<ISQERN3> codec = tool::createCodec();
  std::vector<const void*> open;
  bool interrupted = false;  // a record's block ended with an exception: the stream is incomplete
  std::mutex mutex;

  std::unique_lock<std::mutex> use() {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) throw py::value_error("this qern.Writer is in use by another thread; give each thread its own");
    return lock;
  }
};

// Python ints checked against what the kind holds, so nothing is silently cut or clamped.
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

class RecordScope {
 public:
  RecordScope(std::shared_ptr<WriterState> state, uint16_t type, uint16_t schema, const RecordScope* parent)
      : state_(std::move(state)), type_(type), schema_(schema), parent_(parent) {}

  RecordScope& enter() {
    auto lock = state_->use();
    if (entered_) throw py::value_error("a record's with block can be entered once");
    if (parent_ ? (state_->open.empty() || state_->open.back() != parent_) : !state_->open.empty()) {
      throw Failure("a record can only be opened in the innermost open record (or at the top level with none open)",
                    E_UNEXPECTED, std::nullopt, type_);
    }
    checkSave(state_->codec->startRecord(type_, schema_), "startRecord", type_);
    state_->open.push_back(this);
    entered_ = true;
    return *this;
  }

  void exit(bool raised) {
    auto lock = state_->use();
    if (!isInnermost()) throw Failure("records close innermost first", E_UNEXPECTED, std::nullopt, type_);
    state_->open.pop_back();
    closed_ = true;
    if (raised) state_->interrupted = true;
    checkSave(state_->codec->endRecord(), "endRecord", type_);
  }

  template <class Save>
  void save(const char* what, Save&& run) {
    auto lock = state_->use();
    if (!isInnermost()) {
      throw Failure(std::string(what) + ": this record is not the innermost open one (write inside its with block, "
                                        "after its nested records are closed)",
                    E_UNEXPECTED, std::nullopt, type_);
    }
    checkSave(run(state_->codec.get()), what, type_);
  }

  RecordScope nested(uint16_t type, uint16_t schema) const { return RecordScope(state_, type, schema, this); }
  uint16_t type() const { return type_; }
  uint16_t schema() const { return schema_; }

 private:
  bool isInnermost() const { return entered_ && !closed_ && !state_->open.empty() && state_->open.back() == this; }

  std::shared_ptr<WriterState> state_;
  uint16_t type_;
  uint16_t schema_;
  const RecordScope* parent_;
  bool entered_ = false;
  bool closed_ = false;
};

struct Writer {
  std::shared_ptr<WriterState> state = std::make_shared<WriterState>();

  Writer() { checkSave(state->codec->initWrite(), "initWrite", std::nullopt); }

  py::bytes getvalue() {
    auto lock = state->use();
    if (!state->open.empty()) throw Failure("getvalue with records still open", E_UNEXPECTED);
    if (state->interrupted) {
      throw Failure("a record's with block ended with an exception, so the stream is incomplete", E_FAIL);
    }
    BYTE* buffer = nullptr;
    ULONG length = 0;
    HRESULT status;
    {
      py::gil_scoped_release free;
      status = state->codec->getWriteBuf(&buffer, &length);
    }
    if (FAILED(status)) throw Failure("getWriteBuf failed", status);
    py::bytes bytes(reinterpret_cast<const char*>(buffer), length);
    CoTaskMemFree(buffer);
    return bytes;
  }
};

uint16_t recordType(py::handle type) { return checked<uint16_t>(type, 0, 0xFFFF, "record type"); }
uint16_t recordSchema(py::handle schema) { return checked<uint16_t>(schema, 0, 0xFFFF, "schema"); }

}  // namespace

void bindWriter(py::module_& module) {
  using R = RecordScope;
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
          [](const R& r, py::handle type, py::handle schema) {
            return r.nested(recordType(type), recordSchema(schema));
          },
          py::arg("type"), py::arg("schema") = kDefaultSchema, py::keep_alive<0, 1>(),
          "A record nested in this one, written where its with block stands.")
      .def(
          "byte", [](R& r, py::handle v) { r.save("saveByte", [&](ISQERN3* c) { return c->saveByte(checked<BYTE>(v, 0, 255, "byte")); }); },
          py::arg("value"), "An unsigned byte, 0 to 255.")
      .def(
          "char", [](R& r, py::handle v) { r.save("saveChar", [&](ISQERN3* c) { return c->saveChar(checked<BYTE>(v, 0, 255, "char")); }); },
          py::arg("value"), "A char, 0 to 255.")
      .def(
          "schar", [](R& r, py::handle v) { r.save("saveSChar", [&](ISQERN3* c) { return c->saveSChar(checked<CHAR>(v, -128, 127, "schar")); }); },
          py::arg("value"), "A signed char, -128 to 127.")
      .def(
          "short", [](R& r, py::handle v) { r.save("saveShort", [&](ISQERN3* c) { return c->saveShort(checked<SHORT>(v, -32768, 32767, "short")); }); },
          py::arg("value"), "A signed 16-bit integer.")
      .def(
          "ushort", [](R& r, py::handle v) { r.save("saveUShort", [&](ISQERN3* c) { return c->saveUShort(checked<USHORT>(v, 0, 65535, "ushort")); }); },
          py::arg("value"), "An unsigned 16-bit integer.")
      .def(
          "long", [](R& r, py::handle v) { r.save("saveLong", [&](ISQERN3* c) { return c->saveLong(checked<LONG>(v, -2147483648LL, 2147483647LL, "long")); }); },
          py::arg("value"), "A signed 32-bit integer.")
      .def(
          "ulong", [](R& r, py::handle v) { r.save("saveULong", [&](ISQERN3* c) { return c->saveULong(checked<ULONG>(v, 0, 4294967295LL, "ulong")); }); },
          py::arg("value"), "An unsigned 32-bit integer.")
      .def(
          "double", [](R& r, double v) { r.save("saveDouble", [&](ISQERN3* c) { return c->saveDouble(v); }); },
          py::arg("value"), "An IEEE 754 double.")
      .def(
          "compact8_16", [](R& r, py::handle v) { r.save("save16_8", [&](ISQERN3* c) { return c->save16_8(checked<SHORT>(v, 0, 32767, "8/16 form")); }); },
          py::arg("value"), "An integer 0 to 32767 in the 8/16 form (one or two bytes).")
      .def(
          "compact16_32", [](R& r, py::handle v) { r.save("save32_16", [&](ISQERN3* c) { return c->save32_16(checked<LONG>(v, 0, 2147483647LL, "16/32 form")); }); },
          py::arg("value"), "An integer 0 to 2147483647 in the 16/32 form (two or four bytes).")
      .def(
          "enum", [](R& r, py::handle v) { r.save("saveEnum", [&](ISQERN3* c) { return c->saveEnum(checked<INT>(v, 0, 32767, "enumeration")); }); },
          py::arg("value"), "An enumeration value 0 to 32767 (the 8/16 form).")
      .def(
          "twip", [](R& r, py::handle v) { r.save("saveTwip", [&](ISQERN3* c) { return c->saveTwip(checked<LONG>(v, 0, 2147483647LL, "twip")); }); },
          py::arg("value"), "A twip 0 to 2147483647 (the 16/32 form).")
      .def(
          "twip_point",
          [](R& r, py::handle x, py::handle y) {
            r.save("saveTwipPoint", [&](ISQERN3* c) {
              return c->saveTwipPoint(checked<LONG>(x, 0, 2147483647LL, "twip"), checked<LONG>(y, 0, 2147483647LL, "twip"));
            });
          },
          py::arg("x"), py::arg("y"), "A twip point.")
      .def(
          "twip_size",
          [](R& r, py::handle cx, py::handle cy) {
            r.save("saveTwipSize", [&](ISQERN3* c) {
              return c->saveTwipSize(checked<LONG>(cx, 0, 2147483647LL, "twip"), checked<LONG>(cy, 0, 2147483647LL, "twip"));
            });
          },
          py::arg("cx"), py::arg("cy"), "A twip size.")
      .def(
          "twip_rect",
          [](R& r, py::handle left, py::handle top, py::handle right, py::handle bottom) {
            r.save("saveTwipRect", [&](ISQERN3* c) {
              const auto twip = [](py::handle v) { return checked<LONG>(v, 0, 2147483647LL, "twip"); };
              return c->saveTwipRect(twip(top), twip(bottom), twip(left), twip(right));
            });
          },
          py::arg("left"), py::arg("top"), py::arg("right"), py::arg("bottom"),
          "A twip rectangle, stored left, top, right, bottom.")
      .def(
          "string",
          [](R& r, py::handle text) {
            std::u16string units = utf16Units(text);
            if (units.find(u'\0') != std::u16string::npos) {
              throw py::value_error("a stored string ends at its first NUL; this str holds one");
            }
            BSTR value = units.empty() ? nullptr : SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()),
                                                                     static_cast<UINT>(units.size()));
            if (!units.empty() && !value) throw Failure("SysAllocStringLen", E_OUTOFMEMORY);
            try {
              r.save("saveBSTR", [&](ISQERN3* c) { return c->saveBSTR(value); });
            } catch (...) {
              SysFreeString(value);
              throw;
            }
            SysFreeString(value);
          },
          py::arg("text"), "A string, stored as UTF-8 with a terminating zero byte.")
      .def(
          "block",
          [](R& r, py::buffer data) {
            py::buffer_info info = data.request();
            if (info.size * info.itemsize > 0xFFFFFFFFLL) throw py::value_error("a block holds at most 4 GiB - 1");
            const ULONG length = static_cast<ULONG>(info.size * info.itemsize);
            r.save("saveBlock", [&](ISQERN3* c) {
              py::gil_scoped_release free;
              return c->saveBlock(static_cast<BYTE*>(info.ptr), length);
            });
          },
          py::arg("data"), "Raw bytes from any buffer, stored as they are (their length is not stored).")
      .def(
          "date", [](R& r, py::handle v) { const DATE d = componentDate(v, Calendar::Date); r.save("saveDate", [&](ISQERN3* c) { return c->saveDate(d); }); },
          py::arg("value"), "A datetime.date (0100-01-01 to 9999-12-31).")
      .def(
          "time", [](R& r, py::handle v) { const DATE d = componentDate(v, Calendar::Time); r.save("saveTime", [&](ISQERN3* c) { return c->saveTime(d); }); },
          py::arg("value"), "A datetime.time; whole seconds are stored, microseconds are dropped.")
      .def(
          "datetime", [](R& r, py::handle v) { const DATE d = componentDate(v, Calendar::DateTime); r.save("saveDateTime", [&](ISQERN3* c) { return c->saveDateTime(d); }); },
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
          py::arg("type"), py::arg("schema") = kDefaultSchema,
          "A top-level record of this type and schema (default 0x0550), written when its with block ends.")
      .def("getvalue", &Writer::getvalue,
           "The stream written so far, as bytes. Raises qern.Error while a record is open, or after a record's "
           "with block ended with an exception.");
}

}  // namespace qern::python
