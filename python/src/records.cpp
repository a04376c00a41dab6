// Record, the walk over records, the bulk header read, and the Reader that owns them.
#include "bindings.h"
#include "records.h"

#include <vector>

#include "cursor.h"
#include "failure.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// Each column handed to Python as an array.array of its own item type.
template <class T>
py::object column(const char* code, const std::vector<T>& values) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  py::object array = py::module_::import("array").attr("array")(code);
  if (py::cast<size_t>(array.attr("itemsize")) != sizeof(T)) throw std::logic_error("array item size");
  array.attr("frombytes")(py::memoryview::from_memory(values.data(), static_cast<ssize_t>(values.size() * sizeof(T))));
  return array;
}

std::string recordRepr(const Record& record) {
  char schema[8];
  std::snprintf(schema, sizeof schema, "0x%04X", record.header.schema);
  return "<qern.Record type=" + std::to_string(record.header.type) + " schema=" + schema +
         " offset=" + std::to_string(record.header.offset) +
         " header_length=" + std::to_string(record.header.headerLength) +
         " body_length=" + std::to_string(record.header.bodyLength) + ">";
}

}  // namespace

py::object Record::body() const {
  if (session->inMemory()) {
    auto lock = session->use();
    PyObject* slice = PySequence_GetSlice(session->view().ptr(), static_cast<Py_ssize_t>(header.bodyOffset()),
                                          static_cast<Py_ssize_t>(header.end()));
    if (!slice) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(slice);
  }
  Cursor cursor(*this);
  return py::memoryview(cursor.block(header.bodyLength));
}

Record RecordIterator::next() {
  auto lock = session_->use();
  std::optional<Header> header = session_->headerAt(position_, limit_, parentType_);
  if (!header) throw py::stop_iteration();
  position_ = header->end();
  return Record{session_, *header};
}

Headers readHeaders(Session& session) {
  std::vector<uint16_t> types, schemas;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> headerLengths, bodyLengths;
  {
    auto lock = session.use();
    py::gil_scoped_release free;
    for (uint64_t position = 0;;) {
      std::optional<Header> header = session.headerAt(position, session.size(), std::nullopt);
      if (!header) break;
      types.push_back(header->type);
      schemas.push_back(header->schema);
      offsets.push_back(header->offset);
      headerLengths.push_back(header->headerLength);
      bodyLengths.push_back(header->bodyLength);
      position = header->end();
    }
  }
  return Headers{column("H", types), column("H", schemas), column("Q", offsets), column("I", headerLengths),
                 column("I", bodyLengths), types.size()};
}

void bindRecords(py::module_& module) {
  py::class_<Record>(module, "Record",
                     "One record: its header fields, its body, a cursor over the body and its nested records.\n\n"
                     "A Record stays usable after the walk moved on; it keeps its Reader's data alive.")
      .def_property_readonly("type", [](const Record& r) { return r.header.type; }, "The record type, 0 to 65535.")
      .def_property_readonly("schema", [](const Record& r) { return r.header.schema; },
                             "The record's schema (0x0550 when its header names none).")
      .def_property_readonly("offset", [](const Record& r) { return r.header.offset; },
                             "Offset of the record's header in the data.")
      .def_property_readonly("header_length", [](const Record& r) { return r.header.headerLength; },
                             "Bytes the header occupies.")
      .def_property_readonly("body_length", [](const Record& r) { return r.header.bodyLength; },
                             "Bytes of the body, nested records included.")
      .def_property_readonly("end", [](const Record& r) { return r.header.end(); },
                             "Offset just past the record's body.")
      .def_property_readonly("body", &Record::body,
                             "The body as a memoryview: into the Reader's buffer without copying, or for a file "
                             "opened with qern.open, over the body's bytes read into memory.")
      .def("cursor", [](const Record& r) { return Cursor(r); }, "A Cursor at the start of the body.")
      .def(
          "children",
          [](const Record& r) {
            return RecordIterator(r.session, r.header.bodyOffset(), r.header.end(), r.header.type);
          },
          "The records nested in the body, found by their lengths; the body must hold records only. "
          "(For a body that mixes values and records, read the values with a cursor and then "
          "Cursor.record().)")
      .def("__repr__", &recordRepr);

  py::class_<RecordIterator>(module, "RecordIterator", "Records one after another, each found by the lengths before it.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &RecordIterator::next);

  py::class_<Headers>(module, "Headers",
                      "The header fields of every top-level record, each an array.array in stream order.")
      .def_readonly("type", &Headers::type, "array('H') of record types.")
      .def_readonly("schema", &Headers::schema, "array('H') of schemas.")
      .def_readonly("offset", &Headers::offset, "array('Q') of header offsets.")
      .def_readonly("header_length", &Headers::headerLength, "array('I') of header lengths.")
      .def_readonly("body_length", &Headers::bodyLength, "array('I') of body lengths.")
      .def("__len__", [](const Headers& h) { return h.count; })
      .def("__repr__", [](const Headers& h) { return "<qern.Headers of " + std::to_string(h.count) + " records>"; });

  py::class_<Reader>(module, "Reader",
                     "Reads a record stream from any object with the buffer protocol (bytes, bytearray,\n"
                     "memoryview, array, mmap, ...), in place: the bytes are never copied, and the buffer\n"
                     "stays exported (a bytearray cannot be resized) until the Reader and its records are\n"
                     "gone or close() is called. qern.open(path) reads a file the same way through a file\n"
                     "stream, never loading it whole.\n\n"
                     "    with qern.Reader(data) as reader:\n"
                     "        for record in reader.records():\n"
                     "            cur = record.cursor()\n"
                     "            print(record.type, cur.ushort(), cur.string())\n\n"
                     "One Reader serves one thread at a time; give each thread its own.")
      .def(py::init([](py::object data) { return Reader{Session::overBuffer(data)}; }), py::arg("data"))
      .def_property_readonly("size", [](const Reader& r) { return r.session->size(); }, "Bytes of data.")
      .def_property_readonly("name", [](const Reader& r) { return r.session->name(); },
                             "The file's path, or \"memory\".")
      .def(
          "records", [](const Reader& r) { return RecordIterator(r.session, 0, r.session->size(), std::nullopt); },
          "The top-level records, in stream order. Damaged data (a header or body cut short) raises qern.Error "
          "when the walk reaches it.")
      .def("__iter__", [](const Reader& r) { return RecordIterator(r.session, 0, r.session->size(), std::nullopt); })
      .def(
          "headers", [](const Reader& r) { return readHeaders(*r.session); },
          "The header fields of every top-level record at once, as a Headers object of array.array columns. "
          "The walk runs with the interpreter free for other threads.")
      .def(
          "decode",
          [](const Reader& r, const tool::Schema* schema, bool nested) { return decodeRecords(*r.session, schema, nested); },
          py::arg("schema") = py::none(), py::kw_only(), py::arg("nested") = false,
          "The top-level records as plain dicts, decoded by the tool's own decoder: {\"type\", \"schema\", "
          "\"offset\", \"name\", \"fields\", \"values\"}. A schema (qern.Schema) describes bodies: named "
          "fields go into \"fields\" (those of a repeat group as lists), unnamed ones and nested records into "
          "\"values\" in order. A body no schema entry describes is one bytes value; nested=True takes such a "
          "body for nested records where it parses as them. Damage or a body that does not match its "
          "description raises qern.Error. The walk runs with the interpreter free for other threads.")
      .def(
          "close",
          [](const Reader& r) {
            auto lock = r.session->use();
            r.session->close();
          },
          "Lets go of the buffer or the file; the Reader and its records can no longer read.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const Reader& r, py::args) {
        auto lock = r.session->use();
        r.session->close();
        return false;
      });

  module.def(
      "open",
      [](py::object path) {
        return Reader{Session::overFile(py::module_::import("os").attr("fsdecode")(path).cast<std::string>())};
      },
      py::arg("path"),
      "A Reader over the file at path, read through the platform's file stream: files larger than memory "
      "are walked without being loaded.");
}

}  // namespace qern::python
