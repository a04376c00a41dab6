// qern build: a JSON document of records becomes a record stream through the component's writers.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "commands.h"
#include "component.h"
#include "errors.h"
#include "progress.h"
#include "rebuild.h"
#include "text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#endif

namespace qern::tool {

namespace {

Json parseDocument(const std::string& source) {
  const std::vector<uint8_t> bytes = source == "-" ? readStandardInput() : readWholeFile(source);
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& error) {
    throw UsageError(source + ": not valid JSON: " + error.what());
  }
}

// Where the built bytes go: a file through the platform's file stream, or standard output.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path) {
    if (path_.empty()) {
      if (isTerminal(1)) throw UsageError("refusing to write a binary stream to the terminal; name a file with -o");
#if defined(_WIN32)
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      return;
    }
    const std::u16string name = fileNameUnits(path_);
    const HRESULT opened = SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()), STGM_CREATE | STGM_WRITE,
                                                  FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream_.put());
    if (FAILED(opened)) throw UsageError("cannot create " + path_ + ": " + describeStatus(opened));
  }

  void write(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (!stream_) {
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw UsageError("cannot write standard output");
      return;
    }
    ULONG written = 0;
    const HRESULT status = stream_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    check(status, "writing " + path_);
    if (written != bytes.size()) throw ComponentError("writing " + path_, STG_E_MEDIUMFULL);
  }

  void close() {
    if (!stream_) std::fflush(stdout);
    stream_.reset();
  }

  // A failed build leaves no half-written file behind.
  void discard() {
    if (!stream_) return;
    stream_.reset();
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
  ComRef<IStream> stream_;
};

}  // namespace

void buildDocument(const Json& document, bool canonical, const ByteSink& sink, std::ostream& err) {
  const Json& records = documentRecords(document);
  ComRef<ISQERN3> codec = createCodec();
  RecordWriter writer(codec.get(), RebuildOptions{canonical, true},
                      [&err](const std::string& warning) { err << "qern: warning: " << warning << '\n'; });
  for (size_t i = 0; i < records.size(); ++i) {
    sink(writer.recordBytes(records[i], "records[" + std::to_string(i) + "]"));
  }
}

int runBuild(const BuildOptions& options, std::ostream& err) {
  return runGuarded(err, [&] {
    const Json document = parseDocument(options.input);
    Output output(options.output);
    uint64_t bytes = 0;
    try {
      buildDocument(
          document, options.canonical,
          [&](const std::vector<uint8_t>& record) {
            output.write(record);
            bytes += record.size();
          },
          err);
    } catch (...) {
      output.discard();
      throw;
    }
    output.close();
    if (!options.output.empty()) {
      err << "qern: wrote " << documentRecords(document).size() << " records (" << bytes << " bytes) to "
          << options.output << '\n';
    }
    return kExitOk;
  });
}

}  // namespace qern::tool
