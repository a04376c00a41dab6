// qern inspect: opens the record viewer page in the user's browser with a file preloaded, served on the
// loopback address for as long as the command runs.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "loopback_server.h"

namespace CLI {
class App;
}

namespace qern::tool {

struct PageOptions {
  std::string input;
  std::string pageDirectory;  // empty: beside the tool (installed, or the build tree's)
  bool openBrowser = true;
  unsigned seconds = 0;  // 0: until stopped
};

// Adds the inspect subcommand to `app`, filling `options`.
CLI::App* addPageCommand(CLI::App& app, PageOptions& options);

int runPage(const PageOptions& options, std::ostream& out, std::ostream& err);

// The paths the page and the file are served under, each behind `token`: the page's files by their
// names, the file as "data".
std::map<std::string, ServedFile> pageRoutes(const std::string& pageDirectory, const std::string& input,
                                                const std::string& token);

// The page's address for a server on `port`: the file's name goes in the fragment, which the
// browser never sends.
std::string pageAddress(uint16_t port, const std::string& token, const std::string& name);

}  // namespace qern::tool
