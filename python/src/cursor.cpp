// The cursor's reads of the kinds that need more than one scalar, and its Python methods.
#include "bindings.h"
#include "cursor.h"

#include "failure.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// Blocks larger than this are read with the interpreter free for other threads.
constexpr uint64_t kLargeBlock = 1u << 20;
// loadBlock takes a 32-bit size; larger blocks are read in parts of this size.
constexpr uint64_t kChunk = 1u << 30;

}  // namespace

py::object Cursor::string() {
  BSTR text = nullptr;
  load("loadBSTR", [&](ISQERN3* codec, VARIANT_BOOL* atEnd) { return codec->loadBSTR(&text, atEnd); });
  if (!text) return py::str("");
  const UINT length = SysStringLen(text);
  py::object result;
  try {
    result = pythonString(reinterpret_cast<const char16_t*>(text), length);
  } catch (...) {
    SysFreeString(text);
    throw;
  }
  SysFreeString(text);
  return result;
}

py::bytes Cursor::block(uint64_t count) {
  if (count > remaining()) {
    throw Failure("a block of " + std::to_string(count) + " bytes would read past the end of the body", kShortRead,
                  position_, recordType_);
  }
  py::bytes bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count)));
  if (!bytes) throw py::error_already_set();
  BYTE* into = reinterpret_cast<BYTE*>(PyBytes_AS_STRING(bytes.ptr()));
  for (uint64_t done = 0; done < count;) {
    const ULONG chunk = static_cast<ULONG>(count - done < kChunk ? count - done : kChunk);
    load("loadBlock", [&](ISQERN3* codec, VARIANT_BOOL* atEnd) {
      if (chunk < kLargeBlock) return codec->loadBlock(into + done, chunk, atEnd);
      py::gil_scoped_release free;
      return codec->loadBlock(into + done, chunk, atEnd);
    });
    done += chunk;
  }
  return bytes;
}

void Cursor::skip(uint64_t count) {
  if (count > remaining()) {
    throw Failure("skipping " + std::to_string(count) + " bytes would pass the end of the body", kShortRead,
                  position_, recordType_);
  }
  position_ += count;
}

py::object Cursor::calendar(Calendar kind) {
  DATE value = 0;
  const uint64_t at = position_;
  switch (kind) {
    case Calendar::Date:
      value = scalar<DATE>("loadDate", &ISQERN3::loadDate);
      break;
    case Calendar::Time:
      value = scalar<DATE>("loadTime", &ISQERN3::loadTime);
      break;
    case Calendar::DateTime:
      value = scalar<DATE>("loadDateTime", &ISQERN3::loadDateTime);
      break;
  }
  try {
    return pythonDate(value, kind);
  } catch (const Failure& failure) {
    throw Failure(failure.what(), failure.status, at, recordType_);
  }
}

py::tuple Cursor::twipPair(bool size) {
  LONG first = 0, second = 0;
  load(size ? "loadTwipSize" : "loadTwipPoint", [&](ISQERN3* codec, VARIANT_BOOL* atEnd) {
    return size ? codec->loadTwipSize(&first, &second, atEnd) : codec->loadTwipPoint(&first, &second, atEnd);
  });
  return py::make_tuple(first, second);
}

py::tuple Cursor::twipRect() {
  LONG top = 0, bottom = 0, left = 0, right = 0;
  load("loadTwipRect", [&](ISQERN3* codec, VARIANT_BOOL* atEnd) {
    return codec->loadTwipRect(&top, &bottom, &left, &right, atEnd);
  });
  return py::make_tuple(left, top, right, bottom);
}

Record Cursor::record() {
  auto lock = session_->use();
  std::optional<Header> header = session_->headerAt(position_, end_, recordType_);
  if (!header) {
    throw Failure("no nested record: the body has no bytes left", kShortRead, position_, recordType_);
  }
  position_ = header->end();
  return Record{session_, *header};
}

void bindCursor(py::module_& module) {
  using C = Cursor;
  py::class_<Cursor>(module, "Cursor",
                     "Typed reads from one record's body, in the order the writer stored the values.\n\n"
                     "Each read moves the cursor past its value. A read that would pass the end of the body, or "
                     "that the component refuses, raises qern.Error naming the offset and the record type and "
                     "leaves the cursor where it was.")
      .def_property_readonly("position", &C::position, "Offset in the data of the next value.")
      .def_property_readonly("remaining", &C::remaining, "Bytes of the body not read yet.")
      .def("byte", [](C& c) { return c.scalar<BYTE>("loadByte", &ISQERN3::loadByte); }, "An unsigned byte.")
      .def("char", [](C& c) { return c.scalar<BYTE>("loadChar", &ISQERN3::loadChar); }, "A char, 0 to 255.")
      .def("schar", [](C& c) { return static_cast<int>(c.scalar<CHAR>("loadSChar", &ISQERN3::loadSChar)); },
           "A signed char, -128 to 127.")
      .def("short", [](C& c) { return c.scalar<SHORT>("loadShort", &ISQERN3::loadShort); }, "A signed 16-bit integer.")
      .def("ushort", [](C& c) { return c.scalar<USHORT>("loadUShort", &ISQERN3::loadUShort); },
           "An unsigned 16-bit integer.")
      .def("long", [](C& c) { return c.scalar<LONG>("loadLong", &ISQERN3::loadLong); }, "A signed 32-bit integer.")
      .def("ulong", [](C& c) { return c.scalar<ULONG>("loadULong", &ISQERN3::loadULong); },
           "An unsigned 32-bit integer.")
      .def("double", [](C& c) { return c.scalar<DOUBLE>("loadDouble", &ISQERN3::loadDouble); },
           "An IEEE 754 double.")
      .def("compact8_16", [](C& c) { return c.scalar<USHORT>("load8_16", &ISQERN3::load8_16); },
           "An integer 0 to 32767 in the 8/16 form (one or two bytes).")
      .def("compact16_32", [](C& c) { return c.scalar<ULONG>("load16_32", &ISQERN3::load16_32); },
           "An integer 0 to 2147483647 in the 16/32 form (two or four bytes).")
      .def("enum", [](C& c) { return c.scalar<INT>("loadEnum", &ISQERN3::loadEnum); },
           "An enumeration value (the 8/16 form).")
      .def("twip", [](C& c) { return c.scalar<LONG>("loadTwip", &ISQERN3::loadTwip); }, "A twip (the 16/32 form).")
      .def("twip_point", [](C& c) { return c.twipPair(false); }, "A twip point as (x, y).")
      .def("twip_size", [](C& c) { return c.twipPair(true); }, "A twip size as (cx, cy).")
      .def("twip_rect", &C::twipRect, "A twip rectangle as (left, top, right, bottom).")
      .def("string", &C::string, "A string, in the form the record's header declares (terminated or counted).")
      .def("date", [](C& c) { return c.calendar(Calendar::Date); }, "A date as datetime.date.")
      .def("time", [](C& c) { return c.calendar(Calendar::Time); }, "A time of day as datetime.time.")
      .def("datetime", [](C& c) { return c.calendar(Calendar::DateTime); }, "A date and time as datetime.datetime.")
      .def("block", &C::block, py::arg("n"), "The next n bytes as bytes.")
      .def("skip", &C::skip, py::arg("n"), "Moves past n bytes without reading them.")
      .def("record", &C::record,
           "The nested record at the cursor, as a Record; the cursor moves past the whole record.")
      .def("__repr__", [](const C& c) {
        return "<qern.Cursor position=" + std::to_string(c.position()) +
               " remaining=" + std::to_string(c.remaining()) + ">";
      });
}

}  // namespace qern::python
