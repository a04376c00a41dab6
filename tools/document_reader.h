// Reading a build document as a stream: each record is handed over as soon as its JSON value ends,
// so memory is bounded by the largest record, never by the document.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "json_type.h"

namespace qern::tool {

struct DocumentEnd {
  bool complete = true;  // false: the document says its data is damaged (see damage)
  std::string damage;    // where and why, as the document's first damage problem says
};

using RecordHandler = std::function<void(const Json& record, size_t index)>;

// Parses the JSON document in `file` (`source` names it in errors): an object with a "records" list,
// or a list of records. Each record goes to `onRecord` in order; what the document says of its own
// completeness ("complete", and "problems" marked as damage) comes back at its end. Throws UsageError
// for text that is not JSON or a document of another shape, and for a file that cannot be read.
DocumentEnd readDocument(std::FILE* file, const std::string& source, const RecordHandler& onRecord);

// The same checks on a document already in memory.
DocumentEnd documentEnd(const Json& document);

}  // namespace qern::tool
