// Record, the walk over records, the bulk header read, and the Reader that owns them.
#include "records.h"

#include <vector>

#include "bindings.h"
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

}  // namespace

py::object Record::body() {
  if (walk->source->inMemory()) {
    auto lock = walk->source->use();
    walk->source->checkOpen();
    PyObject* slice = PySequence_GetSlice(walk->source->view().ptr(), static_cast<Py_ssize_t>(bodyOffset()),
                                          static_cast<Py_ssize_t>(end()));
    if (!slice) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(slice);
  }
  const bool wasClaimed = claimed;
  claimed = true;  // a reader of its own, so a cursor already reading this record is left alone
  Cursor cursor(*this);
  claimed = wasClaimed;
  return py::memoryview(cursor.block(bodyLength));
}

std::optional<Record> RecordIterator::next() {
  if (parent_) return parent_->nextChild();
  auto lock = walk_->source->use();
  walk_->source->checkOpen();
  qern::Result<std::optional<qern::Record>> next = walk_->reader.tryNext();
  if (!next) throw Failure(std::move(next).error(), walk_->base);
  if (!*next) return std::nullopt;
  Record record(walk_, **next);
  // A body cut short by the end of the data is reported with its own record, when it is reached.
  if (record.end() > walk_->source->size()) {
    throw Failure("the record's body of " + std::to_string(record.bodyLength) + " bytes runs " +
                      std::to_string(record.end() - walk_->source->size()) + " bytes past the end of the data",
                  qern::kTruncated, record.offset, record.type);
  }
  return record;
}

Headers readHeaders(Source& source) {
  std::vector<uint16_t> types, schemas;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> headerLengths, bodyLengths;
  {
    auto lock = source.use();
    qern::Reader reader = source.fastest();
    py::gil_scoped_release free;
    for (;;) {
      qern::Result<std::optional<qern::Record>> next = reader.tryNext();
      if (!next) throw Failure(std::move(next).error());
      if (!*next) break;
      const qern::Record& record = **next;
      types.push_back(record.type());
      schemas.push_back(record.schema());
      offsets.push_back(record.offset());
      headerLengths.push_back(record.headerLength());
      bodyLengths.push_back(record.bodyLength());
    }
  }
  return Headers{column("H", types), column("H", schemas), column("Q", offsets), column("I", headerLengths),
                 column("I", bodyLengths), types.size()};
}

std::shared_ptr<Walk> wholeWalk(const Reader& reader) {
  auto lock = reader.source->use();
  return std::make_shared<Walk>(Walk{reader.source, 0, reader.source->borrow(0, reader.source->size())});
}

void bindRecords(py::module_& module) {
  bindRecordTypes(module);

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
                     "memoryview, array, mmap, ...), in place: records, bodies and cursors read the bytes\n"
                     "where they are (headers() alone walks a copy, see there), and the buffer\n"
                     "stays exported (a bytearray cannot be resized) until the Reader and its records are\n"
                     "gone or close() is called. qern.open(path) reads a file the same way through a file\n"
                     "stream, never loading it whole.\n\n"
                     "    with qern.Reader(data) as reader:\n"
                     "        for record in reader.records():\n"
                     "            cur = record.cursor()\n"
                     "            print(record.type, cur.ushort(), cur.string())\n\n"
                     "One Reader serves one thread at a time; give each thread its own.")
      .def(py::init([](py::object data) { return Reader{Source::overBuffer(data)}; }), py::arg("data"))
      .def_property_readonly("size", [](const Reader& r) { return r.source->size(); }, "Bytes of data.")
      .def_property_readonly("name", [](const Reader& r) { return r.source->name(); },
                             "The file's path, or \"memory\".")
      .def(
          "records", [](const Reader& r) { return wrapIterator(RecordIterator(wholeWalk(r))); },
          "The top-level records, in stream order. Damaged data (a header or body cut short) raises qern.Error "
          "when the walk reaches it.")
      .def("__iter__", [](const Reader& r) { return wrapIterator(RecordIterator(wholeWalk(r))); })
      .def(
          "headers", [](const Reader& r) { return readHeaders(*r.source); },
          "The header fields of every top-level record at once, as a Headers object of array.array columns. "
          "For data in memory (up to 4 GiB - 1 bytes) the walk runs on one copy of it in the component's own "
          "memory stream, the component's fastest path; either way with the interpreter free for other threads.")
      .def(
          "decode",
          [](const Reader& r, const tool::Schema* schema, bool nested) { return decodeRecords(*r.source, schema, nested); },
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
            auto lock = r.source->use();
            r.source->close();
          },
          "Lets go of the buffer or the file; the Reader and its records can no longer read.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const Reader& r, py::args) {
        auto lock = r.source->use();
        r.source->close();
        return false;
      });

  module.def(
      "open",
      [](py::object path) {
        return Reader{Source::overFile(py::module_::import("os").attr("fsdecode")(path).cast<std::string>())};
      },
      py::arg("path"),
      "A Reader over the file at path, read through the platform's file stream: files larger than memory "
      "are walked without being loaded.");
}

}  // namespace qern::python
