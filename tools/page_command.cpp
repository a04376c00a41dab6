// qern inspect: the page's files and one data file on 127.0.0.1, a random port and an unguessable
// token in every path, then the user's browser on the page.
#include "page_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <random>

#include "errors.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace qern::tool {

namespace {

namespace fs = std::filesystem;

struct PageFile {
  const char* name;
  const char* contentType;
};

constexpr PageFile kPageFiles[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"viewer.css", "text/css; charset=utf-8"},
    {"viewer.js", "text/javascript; charset=utf-8"},
    {"qern-worker.js", "text/javascript; charset=utf-8"},
};

fs::path executableDirectory() {
#if defined(_WIN32)
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return fs::path(path).parent_path();
#else
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
#endif
}

// The page installed beside the tool (PREFIX/bin/qern, PREFIX/share/qern/web), or the build tree's
// (build/PRESET/tools/qern, build/web/page).
std::string findPage(const std::string& asked) {
  std::vector<fs::path> candidates;
  if (!asked.empty()) {
    candidates.push_back(asked);
  } else {
    const fs::path here = executableDirectory();
    candidates.push_back(here / ".." / "share" / "qern" / "web");
    candidates.push_back(here / ".." / ".." / "web" / "page");
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate / "index.html", error) && fs::is_regular_file(candidate / "qern-worker.js", error)) {
      return fs::canonical(candidate, error).string();
    }
  }
  throw UsageError("the record viewer page is not " + std::string(asked.empty() ? "installed beside the tool" : "in " + asked) +
                   "; build it with web/build.sh or name it with --page");
}

// 128 random bits as 32 hexadecimal digits.
std::string newToken() {
  std::random_device source;
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = source();
    for (int shift = 28; shift >= 0; shift -= 4) token += digits[(bits >> shift) & 0xF];
  }
  return token;
}

std::string percentEncoded(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

// The user's browser on `address`, without a shell between: $BROWSER, else xdg-open (POSIX); the
// registered handler (Windows).
bool openInBrowser(const std::string& address) {
#if defined(_WIN32)
  return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
#else
  const char* configured = std::getenv("BROWSER");
  std::string program = configured && *configured ? configured : "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t child = 0;
  return posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0;
#endif
}

}  // namespace

std::map<std::string, ServedFile> pageRoutes(const std::string& pageDirectory, const std::string& input,
                                                const std::string& token) {
  std::map<std::string, ServedFile> routes;
  for (const PageFile& file : kPageFiles) {
    routes["/" + token + "/" + file.name] = {(fs::path(pageDirectory) / file.name).string(), file.contentType};
  }
  routes["/" + token + "/data"] = {input, "application/octet-stream"};
  return routes;
}

std::string pageAddress(uint16_t port, const std::string& token, const std::string& name) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + token + "/index.html#src=data&name=" + percentEncoded(name);
}

CLI::App* addPageCommand(CLI::App& app, PageOptions& options) {
  CLI::App* command = app.add_subcommand(
      "inspect", "Open the record viewer page in your browser with FILE preloaded: record tree, bytes and typed values");
  command->add_option("FILE", options.input, "The stream to show")->required()->check(CLI::ExistingFile);
  command->add_option("--page", options.pageDirectory, "The folder of the record viewer page (default: the installed one)");
  command->add_flag("--no-open", [&options](int64_t) { options.openBrowser = false; },
                    "Print the page's address instead of opening a browser");
  command->add_option("--seconds", options.seconds, "Stop serving after this many seconds (default: when stopped)");
  command->footer(
      "\nExamples:\n"
      "  qern inspect data.qern                opens the page; Ctrl-C stops serving\n"
      "  qern inspect --no-open data.qern      prints the address to open yourself\n"
      "The file and the page are served read-only on 127.0.0.1 only, on a random port, under a random token,\n"
      "for as long as the command runs. The page also opens from its folder (share/qern/web) without a server.");
  return command;
}

int runPage(const PageOptions& options, std::ostream& out, std::ostream& err) {
  const std::string page = findPage(options.pageDirectory);
  std::error_code error;
  const std::string input = fs::canonical(options.input, error).string();
  if (error || !fs::is_regular_file(input, error)) throw UsageError("cannot open " + options.input);
  const std::string token = newToken();
  LoopbackServer server(pageRoutes(page, input, token));
  const uint16_t port = server.listen();
  const std::string address = pageAddress(port, token, fs::path(options.input).filename().string());
  out << "qern inspect: serving " << options.input << " read-only on this machine only at\n  " << address << "\n"
      << "until stopped (Ctrl-C)\n";
  out.flush();
  if (options.openBrowser && !openInBrowser(address)) {
    err << "qern: could not start a browser; open the address above yourself\n";
  }
  server.serve(options.seconds);
  return kExitOk;
}

}  // namespace qern::tool
