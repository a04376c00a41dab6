// qern build: a JSON document of records becomes a record stream through the component's writers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "component.h"
#include "document_reader.h"
#include "errors.h"
#include "input.h"
#include "output_file.h"
#include "progress.h"
#include "rebuild.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace qern::tool {

namespace {

// A document that says its data is damaged lacks the bytes from the damage on: the records before it
// would pass a shorter stream off as the whole one.
void refuseIncomplete(const DocumentEnd& end) {
  if (end.complete) return;
  throw DataError("the document says its data is damaged" + (end.damage.empty() ? "" : " " + end.damage) +
                  ", so the bytes from there on are not in it and it cannot be rebuilt byte for byte");
}

RecordWriter::Warn warnings(std::ostream& err) {
  return [&err](const std::string& warning) { err << "qern: warning: " << warning << '\n'; };
}

std::string recordPlace(size_t index) { return "records[" + std::to_string(index) + "]"; }

// The document's file, or standard input in binary; closed when it goes.
class DocumentFile {
 public:
  explicit DocumentFile(const std::string& source) {
    if (source == "-") {
#if defined(_WIN32)
      _setmode(_fileno(stdin), _O_BINARY);
#endif
      file_ = stdin;
      return;
    }
    refuseDirectory(source);
    file_ = std::fopen(source.c_str(), "rb");
    owned_ = file_ != nullptr;
    if (!file_) throw UsageError("cannot open " + source + ": " + std::strerror(errno));
  }
  ~DocumentFile() {
    if (owned_) std::fclose(file_);
  }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

}  // namespace

void buildDocument(const Json& document, bool canonical, const ByteSink& sink, std::ostream& err) {
  const Json& records = documentRecords(document);
  refuseIncomplete(documentEnd(document));
  const qern::Object codec = createCodec();
  RecordWriter writer(codec, RebuildOptions{canonical, true}, warnings(err));
  for (size_t i = 0; i < records.size(); ++i) sink(writer.recordBytes(records[i], recordPlace(i)));
}

int runBuild(const BuildOptions& options, std::ostream& err) {
  if (options.output.empty() && isTerminal(1)) {
    throw UsageError("refusing to write a binary stream to the terminal; name a file with -o");
  }
  const std::string source = options.input == "-" ? "standard input" : options.input;
  DocumentFile input(options.input);
  OutputFile output(options.output);
  const qern::Object codec = createCodec();
  RecordWriter writer(codec, RebuildOptions{options.canonical, true}, warnings(err));
  uint64_t records = 0;
  uint64_t bytes = 0;
  const DocumentEnd end = readDocument(input.get(), source, [&](const Json& record, size_t index) {
    const std::vector<uint8_t> built = writer.recordBytes(record, recordPlace(index));
    output.write(built);
    bytes += built.size();
    ++records;
  });
  refuseIncomplete(end);
  output.commit();
  if (!options.output.empty()) {
    err << "qern: wrote " << records << " records (" << bytes << " bytes) to " << options.output << '\n';
  }
  return kExitOk;
}

}  // namespace qern::tool
