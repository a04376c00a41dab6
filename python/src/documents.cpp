// Schemas, decode, to_json and from_json through the tool's own schema, decoder, JSON and rebuild code.
#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "bindings.h"
#include "commands.h"
#include "convert.h"
#include "errors.h"
#include "failure.h"
#include "records.h"
#include "walk.h"

namespace py = pybind11;

namespace qern::python {

namespace {

Calendar calendarOf(tool::Kind kind) {
  return kind == tool::Kind::Date ? Calendar::Date : kind == tool::Kind::Time ? Calendar::Time : Calendar::DateTime;
}

py::object valueObject(const tool::Value& value, tool::StreamReader& reader) {
  using tool::Kind;
  switch (value.kind) {
    case Kind::Double:
      return py::float_(value.real);
    case Kind::TwipPoint:
    case Kind::TwipSize:
      return py::make_tuple(value.twips[0], value.twips[1]);
    case Kind::TwipRect:
      return py::make_tuple(value.twips[0], value.twips[1], value.twips[2], value.twips[3]);
    case Kind::Block:
    case Kind::Raw: {
      const std::vector<uint8_t> bytes = reader.bytesAt(value.offset, value.size);
      return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Kind::String:
      return pythonString(value.text.data(), value.text.size());
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
      try {
        return pythonDate(value.real, calendarOf(value.kind));
      } catch (const Failure& failure) {
        throw Failure(failure.what(), failure.status, value.offset);
      }
    default:
      return py::int_(value.number);
  }
}

// Names of the fields in the description's repeat groups: always lists, however often they occur.
std::set<std::string> repeatedNames(const tool::RecordDescription* description) {
  std::set<std::string> names;
  if (!description) return names;
  for (const tool::Field& field : description->body) {
    for (const tool::Field& repeated : field.repeat) {
      if (!repeated.name.empty()) names.insert(repeated.name);
    }
  }
  return names;
}

// One record's dict as its values arrive: named fields (those of repeat groups as lists), the rest
// in order.
class RecordDict {
 public:
  RecordDict(const tool::RecordInfo& record, const tool::Schema* schema) {
    const tool::Header& header = record.header;
    repeated_ = repeatedNames(schema ? schema->find(header.type, header.schema) : nullptr);
    for (const std::string& name : repeated_) fields_[py::str(name)] = py::list();
    out_["type"] = header.type;
    out_["schema"] = header.schema;
    out_["offset"] = header.offset;
    out_["name"] = record.name.empty() ? py::object(py::none()) : py::object(py::str(record.name));
  }

  void add(const std::string& name, py::object value) {
    if (name.empty()) {
      values_.append(std::move(value));
    } else if (repeated_.count(name)) {
      fields_[py::str(name)].cast<py::list>().append(std::move(value));
    } else {
      fields_[py::str(name)] = std::move(value);
    }
  }

  py::dict finish() {
    out_["fields"] = fields_;
    out_["values"] = values_;
    return out_;
  }

 private:
  std::set<std::string> repeated_;
  py::dict out_, fields_;
  py::list values_;
};

// The interpreter's lock for the sink's callbacks, kept for about 5 ms of the walk at a time: other
// threads run between turns, and the walk does not wait for the lock at every value (a thread busy
// in Python gives it up only at its switch interval, 5 ms).
class LockInTurns {
 public:
  void take() {
    if (held_) {
      if (++calls_ % 64 != 0 || std::chrono::steady_clock::now() - since_ < kTurn) return;
      held_.reset();
    }
    held_.emplace();
    since_ = std::chrono::steady_clock::now();
  }
  // Called before the walk's own release of the lock ends, which takes the lock back itself.
  void letGo() { held_.reset(); }

 private:
  static constexpr std::chrono::milliseconds kTurn{5};
  std::optional<py::gil_scoped_acquire> held_;
  std::chrono::steady_clock::time_point since_;
  unsigned calls_ = 0;
};

// Builds the dicts as the tool's walk reports records and values; keeps the first problem.
class DictSink final : public tool::RecordSink {
 public:
  DictSink(tool::StreamReader& reader, const tool::Schema* schema) : reader_(reader), schema_(schema) {}

  void beginRecord(const tool::RecordInfo& record, int) override {
    lock_.take();
    open_.emplace_back(record, schema_);
  }
  void value(const tool::Value& value, int) override {
    lock_.take();
    open_.back().add(value.name, valueObject(value, reader_));
  }
  void mismatch(const tool::Problem&, int) override {}
  void endRecord(const tool::RecordInfo& record, int) override {
    lock_.take();
    py::dict done = open_.back().finish();
    open_.pop_back();
    if (open_.empty()) {
      records_.append(std::move(done));
    } else {
      open_.back().add(record.fieldName, std::move(done));
    }
  }
  void problem(const tool::Problem& problem) override {
    if (!first_) first_ = problem;
  }

  py::list& records() { return records_; }
  LockInTurns& lock() { return lock_; }
  const std::optional<tool::Problem>& firstProblem() const { return first_; }

 private:
  tool::StreamReader& reader_;
  const tool::Schema* schema_;
  std::vector<RecordDict> open_;
  py::list records_;
  std::optional<tool::Problem> first_;
  LockInTurns lock_;
};

[[noreturn]] void raiseProblem(const tool::Problem& problem) {
  std::string text = problem.message;
  if (!problem.context.empty()) text += " (" + problem.context + ")";
  throw Failure(text, problem.damage ? qern::kTruncated : E_FAIL, problem.offset);
}

// The data a to_json source stands for: a Reader's own, or a buffer or a path.
std::shared_ptr<Source> sourceOf(py::handle source) {
  if (py::isinstance<Reader>(source)) return source.cast<const Reader&>().source;
  if (PyObject_CheckBuffer(source.ptr())) return Source::overBuffer(source);
  return Source::overFile(py::module_::import("os").attr("fsdecode")(source).cast<std::string>());
}

std::string toJson(py::handle source, const tool::Schema* schema, bool nested) {
  std::shared_ptr<Source> data = sourceOf(source);
  auto lock = data->use();
  qern::Reader reader = data->borrow(0, data->size());
  tool::Input input;
  input.codec = qern::Object(qern::Ref<ISQERN3>::copyOf(reader.object()));
  input.size = data->size();
  input.name = data->name();
  tool::DumpOptions options;
  options.json = true;
  options.nested = nested;
  std::ostringstream out, err;
  {
    py::gil_scoped_release free;
    tool::dumpInput(input, schema, options, out, err);
  }
  return out.str();
}

py::bytes fromJson(py::handle document, bool canonical) {
  std::string text;
  if (PyUnicode_Check(document.ptr())) {
    text = document.cast<std::string>();
  } else if (PyBytes_Check(document.ptr()) || PyByteArray_Check(document.ptr())) {
    text = py::reinterpret_borrow<py::bytes>(py::module_::import("builtins").attr("bytes")(document)).cast<std::string>();
  } else {
    text = py::module_::import("json").attr("dumps")(document, py::arg("ensure_ascii") = false).cast<std::string>();
  }
  std::string bytes;
  std::ostringstream warnings;
  {
    py::gil_scoped_release free;
    tool::Json parsed;
    try {
      parsed = tool::Json::parse(text);
    } catch (const tool::Json::parse_error& error) {
      throw tool::UsageError(std::string("not valid JSON: ") + error.what());
    }
    tool::buildDocument(
        parsed, canonical, [&](const std::vector<uint8_t>& record) { bytes.append(record.begin(), record.end()); },
        warnings);
  }
  std::istringstream lines(warnings.str());
  constexpr std::string_view kPrefix = "qern: warning: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0) throw py::error_already_set();
  }
  return py::bytes(bytes);
}

}  // namespace

py::list decodeRecords(Source& source, const tool::Schema* schema, bool nested) {
  auto lock = source.use();
  qern::Reader data = source.borrow(0, source.size());
  tool::StreamReader reader(data.object(), source.size());
  tool::WalkOptions options;
  options.decode = {schema, nested};
  DictSink sink(reader, schema);
  {
    py::gil_scoped_release free;
    struct LetGo {
      LockInTurns& lock;
      ~LetGo() { lock.letGo(); }
    } letGo{sink.lock()};
    tool::walk(reader, options, sink, nullptr);
  }
  if (sink.firstProblem()) raiseProblem(*sink.firstProblem());
  return std::move(sink.records());
}

void bindDocuments(py::module_& module) {
  py::class_<tool::Schema>(module, "Schema",
                           "Descriptions of record bodies in the qern tool's schema language (JSON):\n\n"
                           "    {\"records\": [{\"type\": 2, \"name\": \"book\", \"body\": [\n"
                           "        {\"name\": \"title\", \"kind\": \"string\"}, \"ushort\", {\"repeat\": [\"record\"]}]}]}\n\n"
                           "Use it with Reader.decode and qern.to_json.")
      .def_static(
          "load", [](py::object path) { return tool::Schema::load(py::module_::import("os").attr("fsdecode")(path).cast<std::string>()); },
          py::arg("path"), "Reads a schema file; a malformed one raises ValueError naming the place.")
      .def_static("parse", &tool::Schema::parse, py::arg("text"), py::arg("source") = "<string>",
                  "Reads a schema from its JSON text; `source` names it in error messages.")
      .def_property_readonly(
          "records",
          [](const tool::Schema& schema) {
            py::list out;
            for (const tool::RecordDescription& record : schema.records()) {
              out.append(py::make_tuple(record.type, record.schema ? py::object(py::int_(*record.schema)) : py::object(py::none()),
                                        record.name));
            }
            return out;
          },
          "(type, schema or None, name) of every description.")
      .def("__repr__",
           [](const tool::Schema& schema) { return "<qern.Schema of " + std::to_string(schema.records().size()) + " records>"; });

  module.def("to_json", &toJson, py::arg("source"), py::arg("schema") = py::none(), py::kw_only(),
             py::arg("nested") = false,
             "The JSON document `qern dump --json` prints for the same data, as a str: source is a Reader, any "
             "buffer, or a path (read through a file stream). With a schema, described bodies become typed "
             "values; nested=True takes undescribed bodies for nested records where they parse as them. "
             "Damage does not raise: the document lists it under \"problems\" with \"complete\": false.");
  module.def("from_json", &fromJson, py::arg("document"), py::kw_only(), py::arg("canonical") = false,
             "The bytes `qern build` writes for a JSON document (str, bytes, or the dicts and lists json.loads "
             "makes of it). canonical=True writes the writers' own header where a record's header is not "
             "their form. A malformed document raises ValueError, one that cannot be rebuilt qern.Error; the "
             "tool's warnings become UserWarnings.");
}

}  // namespace qern::python
