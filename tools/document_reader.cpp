// The JSON parser's events turned into whole records: values outside the records list are kept only
// while they are checked, and each record is built, handed over and dropped.
#include "document_reader.h"

#include <iterator>
#include <vector>

#include "errors.h"

namespace qern::tool {

namespace {

// Feeds a file to a SAX parser in chunks and builds one JSON value at a time out of its events.
// FileBytes supplies the characters, DocumentEvents follows the position in the document and hands
// over each record as it closes, and EndCheck gathers what the document reports about its own
// damage. Records reach the caller's handler during the parse, so a document that fails later has
// already delivered its earlier ones. Only after the parse can finish tell that no records list
// appeared, so it runs before end. documentEnd applies EndCheck alone to a document in memory.
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kShape = "a document is an object with a \"records\" list, or a list of records";

// The bytes of a file, read in chunks, as the input iterator the parser reads a character at a time.
class FileBytes {
 public:
  explicit FileBytes(std::FILE* file) : file_(file) { buffer_.resize(kChunk); }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    explicit Iterator(FileBytes* owner = nullptr) : owner_(owner) {}
    // Valid only after a comparison with the end has returned false, because that comparison is
    // what refills the buffer. The parser compares before it reads each character. Copies of an
    // iterator share the owner's position, so advancing one advances them all.
    reference operator*() const { return owner_->buffer_[owner_->next_]; }
    Iterator& operator++() {
      ++owner_->next_;
      return *this;
    }
    // Only comparisons with the end are made: an iterator is at the end once its file is read out.
    bool operator==(const Iterator& other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    bool atEnd() const { return !owner_ || !owner_->fill(); }
    FileBytes* owner_;
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }
  bool failed() const { return failed_; }

 private:
  // Whether a byte is ready at next_, reading the next chunk when the buffer is used up.
  bool fill() {
    if (next_ < filled_) return true;
    if (done_) return false;
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    next_ = 0;
    // A short read is still used; only a read of zero bytes ends the input. done_ then keeps later
    // comparisons from reading again, and ferror tells a failed read from the plain end of the
    // file.
    if (filled_ == 0) {
      done_ = true;
      failed_ = std::ferror(file_) != 0;
    }
    return filled_ > 0;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  size_t next_ = 0;
  size_t filled_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Damage a document reports of itself: "complete" false, or a problem marked as damage.
class EndCheck {
 public:
  void member(const std::string& key, const Json& value) {
    if (key == "complete") {
      if (!value.is_boolean()) throw UsageError("\"complete\" must be true or false");
      // Combined with and, so a repeated "complete" key cannot turn an earlier false back to true.
      end_.complete = end_.complete && value.get<bool>();
    } else if (key == "problems") {
      if (!value.is_array()) throw UsageError("\"problems\" must be a list");
      for (const Json& item : value) problem(item);
    }
  }

  void problem(const Json& item) {
    // The contains test comes first because a const JSON object must not be indexed with a missing
    // key. Once damage is set, later problems are passed over, so the first one marked as damage
    // is the one reported.
    if (!item.is_object() || !item.contains("damage") || item["damage"] != true || !end_.damage.empty()) return;
    end_.damage = "at offset ";
    end_.damage += item.contains("offset") && item["offset"].is_number_unsigned()
                       ? std::to_string(item["offset"].get<uint64_t>())
                       : std::string("?");
    if (item.contains("message") && item["message"].is_string()) {
      end_.damage += " (" + item["message"].get<std::string>() + ")";
    }
  }

  DocumentEnd result() const {
    DocumentEnd end = end_;
    // Reported damage outweighs the flag: a document with "complete": true and one damage problem
    // still comes back as incomplete.
    if (!end.damage.empty()) end.complete = false;
    return end;
  }

 private:
  DocumentEnd end_;
};

// The parser's events (nlohmann's SAX interface). Outside a captured value the handler knows where it
// stands in the document's shape; inside one it builds that value, which it hands over when it ends.
class DocumentEvents {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // onRecord_ is kept as a reference, so the handler must outlive the parse.
  DocumentEvents(std::string source, const RecordHandler& onRecord) : source_(std::move(source)), onRecord_(onRecord) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return scalar(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t& value) { return scalar(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object(), Place::DocumentObject); }
  bool start_array(std::size_t) { return open(Json::array(), Place::DocumentList); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (!building_.empty()) {
      // Indexing creates the member as null, or finds the existing one, and place then overwrites
      // it. With a duplicate key in a record, the last value therefore wins.
      slot_ = &(*building_.back())[name];
    } else {
      key_ = std::move(name);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw UsageError(source_ + ": not valid JSON: " + error.what());
  }

  void finish() const {
    if (!sawRecords_) throw UsageError(kShape);
  }
  DocumentEnd end() const { return check_.result(); }

 private:
  enum class Place { DocumentObject, DocumentList, RecordsList, ProblemsList };

  // Where a value that starts outside any captured value goes.
  enum class Role { Document, Record, Problem, Member };

  Role roleHere() const {
    if (places_.empty()) return Role::Document;
    switch (places_.back()) {
      case Place::DocumentList:
      case Place::RecordsList:
        return Role::Record;
      case Place::ProblemsList:
        return Role::Problem;
      case Place::DocumentObject:
        break;
    }
    return Role::Member;
  }

  Json* place(Json value) {
    // Returns where the value now lives, so that open can make a nested container the next one to
    // fill. The pointers in building_ stay valid because a parent gains no element while one of
    // its children is open.
    Json* target = building_.back();
    if (target->is_array()) {
      target->push_back(std::move(value));
      return &target->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool scalar(Json value) {
    if (!building_.empty()) {
      place(std::move(value));
      return true;
    }
    deliver(roleHere(), value);
    return true;
  }

  bool open(Json container, Place asDocument) {
    if (!building_.empty()) {
      building_.push_back(place(std::move(container)));
      return true;
    }
    const Role role = roleHere();
    if (role == Role::Document) {
      places_.push_back(asDocument);
      if (asDocument == Place::DocumentList) sawRecords_ = true;
      return true;
    }
    // These two lists are entered rather than captured, so their items arrive one by one. A
    // "records" or "problems" member that is not a list is captured or delivered like any other
    // member and refused there.
    if (role == Role::Member && container.is_array() && (key_ == "records" || key_ == "problems")) {
      places_.push_back(key_ == "records" ? Place::RecordsList : Place::ProblemsList);
      sawRecords_ = sawRecords_ || key_ == "records";
      return true;
    }
    // For the record {"a":[1]}, building_ holds the object, then the object and its list; 1 goes
    // into the list, the two closes empty building_, and the record is delivered.
    captured_ = std::move(container);
    capturedRole_ = role;
    building_.push_back(&captured_);
    return true;
  }

  bool close() {
    // With nothing being built, the container that ends is part of the document's shape, so only
    // the position moves back.
    if (building_.empty()) {
      places_.pop_back();
      return true;
    }
    building_.pop_back();
    if (building_.empty()) {
      deliver(capturedRole_, captured_);
      // Drops the record's memory before the next one starts.
      captured_ = nullptr;
    }
    return true;
  }

  void deliver(Role role, const Json& value) {
    switch (role) {
      case Role::Document:
        throw UsageError(kShape);
      case Role::Record:
        onRecord_(value, records_++);
        break;
      case Role::Problem:
        check_.problem(value);
        break;
      case Role::Member:
        if (key_ == "records") throw UsageError(kShape);
        check_.member(key_, value);
        break;
    }
  }

  std::string source_;
  const RecordHandler& onRecord_;
  std::vector<Place> places_;
  std::string key_;
  std::vector<Json*> building_;
  Json* slot_ = nullptr;
  Json captured_;
  Role capturedRole_ = Role::Record;
  size_t records_ = 0;
  bool sawRecords_ = false;
  EndCheck check_;
};

}  // namespace

DocumentEnd readDocument(std::FILE* file, const std::string& source, const RecordHandler& onRecord) {
  FileBytes bytes(file);
  DocumentEvents events(source, onRecord);
  try {
    Json::sax_parse(bytes.begin(), bytes.end(), &events);
  } catch (const UsageError&) {
    // A failed read looks to the parser like text that stops early, so its "not valid JSON" error
    // is replaced by the real cause. Errors thrown by the record handler also pass through here
    // and go on unchanged when the file was read well.
    if (bytes.failed()) throw UsageError("cannot read " + source);
    throw;
  }
  // The read can also fail just after a complete JSON value, where the parser sees a normal end
  // and raises no error.
  if (bytes.failed()) throw UsageError("cannot read " + source);
  events.finish();
  return events.end();
}

DocumentEnd documentEnd(const Json& document) {
  EndCheck check;
  if (document.is_object()) {
    for (const auto& [key, value] : document.items()) check.member(key, value);
  }
  return check.result();
}

}  // namespace qern::tool
