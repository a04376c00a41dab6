// A read-only HTTP server on the loopback address for `qern inspect`: it answers GET and HEAD for
// a fixed table of paths, each naming one file, and nothing else. Request paths are compared byte
// for byte with the table, never mapped onto the disk, so no path reaches a file the table does not
// name.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qern::tool {

struct ServedFile {
  std::string path;  // on disk
  std::string contentType;
};

// One request as the server parsed it, and the answer it gives; for tests.
struct HttpAnswer {
  int status = 0;
  std::string headers;  // the status line and header lines, each ending in CRLF, then an empty line
  std::string file;     // the file whose bytes follow, empty for none
  uint64_t from = 0;
  uint64_t count = 0;
};

class LoopbackServer {
 public:
  // `routes` maps request paths ("/TOKEN/index.html") to files. Requests whose Host is not this
  // server's own "127.0.0.1:PORT" are refused, so a page under some other name reaches nothing.
  explicit LoopbackServer(std::map<std::string, ServedFile> routes) : routes_(std::move(routes)) {}
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on a port the system picks; throws UsageError when it cannot.
  uint16_t listen();

  // Serves until `seconds` have passed (0: until the process is stopped).
  void serve(unsigned seconds);

  // The answer to one request's text (request line and headers).
  HttpAnswer answer(const std::string& request) const;

 private:
  std::map<std::string, ServedFile> routes_;
  std::string host_;
  intptr_t listener_ = -1;
};

}  // namespace qern::tool
