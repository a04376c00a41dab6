// The qern executable: help, exit codes, standard input and output, and files.
#include "cli.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "errors.h"

namespace qern::tool {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit = -1;
  std::string out;
};

// Runs `qern ARGS` through the shell, standard error joined to standard output; ARGS may redirect
// standard output or go on into a pipeline.
Result qern(const std::string& args) {
  Result result;
  FILE* pipe = ::popen(("{ " + std::string(QERN_TOOL_PATH) + " " + args + "; } 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qern-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
  void write(const std::string& leaf, const std::string& content) const {
    std::ofstream(path(leaf), std::ios::binary) << content;
  }
  std::string read(const std::string& leaf) const {
    std::ifstream in(path(leaf), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(Cli, EveryCommandHasHelpWithExamples) {
  for (const char* command : {"", "dump ", "check ", "build ", "demo "}) {
    SCOPED_TRACE(command);
    const Result result = qern(std::string(command) + "--help");
    EXPECT_EQ(result.exit, kExitOk);
    EXPECT_NE(result.out.find("Examples:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Exit codes:"), std::string::npos);
  }
}

TEST_F(Cli, BadUsageExitsWithTwo) {
  write("bad-schema.json", "{\"records\": [{\"type\": 1, \"body\": [\"ushrot\"]}]}");
  write("data.qern", std::string("\x40\x0c\x02\x00\x07", 5));
  write("bad.json", "{\"records\": [");
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"", "A subcommand is required"},
      {"dump --bogus " + path("data.qern"), "--bogus"},
      {"dump " + path("missing.qern"), "cannot open " + path("missing.qern") + ": 0x80070002 (file not found)"},
      {"dump --schema " + path("bad-schema.json") + " " + path("data.qern"), "unknown kind \"ushrot\""},
      {"build " + path("bad.json") + " -o " + path("out.qern"), "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result result = qern(c.args);
    EXPECT_EQ(result.exit, kExitUsage);
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
  }
  EXPECT_FALSE(fs::exists(path("out.qern")));
}

TEST_F(Cli, ReadsStandardInputAndBuildsToAFileOrStandardOutput) {
  write("data.qern", std::string("\x40\x0c\x02\x00\x07", 5));
  const Result dumped = qern("dump - < " + path("data.qern"));
  EXPECT_EQ(dumped.exit, kExitOk);
  EXPECT_NE(dumped.out.find("         0   3          2  record 12"), std::string::npos) << dumped.out;

  EXPECT_EQ(qern("dump --json " + path("data.qern") + " > " + path("data.json")).exit, kExitOk);
  const Result built = qern("build " + path("data.json") + " -o " + path("copy.qern"));
  EXPECT_EQ(built.exit, kExitOk);
  EXPECT_EQ(built.out, "qern: wrote 1 records (5 bytes) to " + path("copy.qern") + "\n");
  EXPECT_EQ(read("copy.qern"), read("data.qern"));
  EXPECT_EQ(qern("build - < " + path("data.json") + " > " + path("piped.qern")).exit, kExitOk);
  EXPECT_EQ(read("piped.qern"), read("data.qern"));
}

TEST_F(Cli, DamagedDataExitsWithOne) {
  write("cut.qern", std::string("\x40\x0c\x05\x00\x07", 5));
  const Result checked = qern("check " + path("cut.qern"));
  EXPECT_EQ(checked.exit, kExitDamaged);
  EXPECT_NE(checked.out.find("offset 0: damaged: the record of type 12 declares a body of 5 bytes"), std::string::npos)
      << checked.out;
  EXPECT_EQ(qern("dump " + path("cut.qern")).exit, kExitDamaged);
}

TEST_F(Cli, DemoWritesASampleAndShowsItsRoundTrip) {
  const Result result = qern("demo " + path("demo"));
  EXPECT_EQ(result.exit, kExitOk) << result.out;
  EXPECT_NE(result.out.find("record 2 book"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("string borrower = \"Zoë Keller\""), std::string::npos);
  EXPECT_NE(result.out.find("is byte for byte the same as"), std::string::npos);
  EXPECT_EQ(read("demo/rebuilt.qern"), read("demo/demo.qern"));
  EXPECT_EQ(qern("check --schema " + path("demo/demo-schema.json") + " " + path("demo/demo.qern")).exit, kExitOk);
}

// A build that fails leaves the place it was to write as it was; one that succeeds replaces a file
// whole, follows a link to the file it names and streams to a pipe.
TEST_F(Cli, BuildNeverLosesWhatItWritesTo) {
  write("data.qern", std::string("\x40\x0c\x02\x00\x07", 5));
  write("good.json", R"({"records": [{"type": 12, "values": [{"ushort": 7}]}]})");
  write("bad.json",
        R"({"records": [{"type": 12, "values": [{"ushort": 7}]}, {"type": 1, "values": [{"ushort": -1}]}]})");
  write("old.qern", "earlier output");
  ASSERT_EQ(::chmod(path("old.qern").c_str(), 0640), 0);

  EXPECT_EQ(qern("build " + path("bad.json") + " -o " + path("old.qern")).exit, kExitUsage);
  EXPECT_EQ(read("old.qern"), "earlier output");

  ASSERT_EQ(::symlink("old.qern", path("link.qern").c_str()), 0);
  EXPECT_EQ(qern("build " + path("bad.json") + " -o " + path("link.qern")).exit, kExitUsage);
  EXPECT_EQ(read("old.qern"), "earlier output");
  EXPECT_EQ(qern("build " + path("good.json") + " -o " + path("link.qern")).exit, kExitOk);
  EXPECT_TRUE(fs::is_symlink(path("link.qern")));
  EXPECT_EQ(read("old.qern"), read("data.qern"));
  struct stat info = {};
  ASSERT_EQ(::stat(path("old.qern").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const Result piped =
      qern("build " + path("good.json") + " -o " + path("pipe") + " & cat " + path("pipe") + " > " + path("got"));
  EXPECT_EQ(piped.exit, kExitOk) << piped.out;
  EXPECT_EQ(read("got"), read("data.qern"));
  const Result failed =
      qern("build " + path("bad.json") + " -o " + path("pipe") + " & cat " + path("pipe") + " > " + path("got"));
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
  EXPECT_EQ(qern("build " + path("good.json") + " -o /dev/null").exit, kExitOk);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Only the file it made is ever removed: nothing is left beside the output.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"bad.json", "data.qern", "good.json", "got", "link.qern", "old.qern", "pipe"}));
}

// Output that cannot be written is a failure (2) with a message, whichever command writes it.
TEST_F(Cli, WriteErrorsExitWithTwo) {
  write("data.qern", std::string("\x40\x0c\x02\x00\x07", 5));
  write("good.json", R"({"records": [{"type": 12, "values": [{"ushort": 7}]}]})");
  for (const std::string& args : {"build " + path("good.json"), "dump " + path("data.qern"),
                                  "dump --json " + path("data.qern"), "check " + path("data.qern")}) {
    SCOPED_TRACE(args);
    const Result result = qern(args + " > /dev/full");
    EXPECT_EQ(result.exit, kExitUsage);
    EXPECT_NE(result.out.find("cannot write standard output: No space left on device"), std::string::npos)
        << result.out;
  }
  fs::create_directories(path("demo"));
  fs::create_symlink("/dev/full", path("demo/demo.json"));
  const Result demo = qern("demo " + path("demo"));
  EXPECT_EQ(demo.exit, kExitUsage);
  EXPECT_NE(demo.out.find("cannot write " + path("demo/demo.json") + ": No space left on device"), std::string::npos)
      << demo.out;
}

// Standard output that stops taking bytes part way (a full disk, a closed pipe) ends the dump there.
TEST_F(Cli, ADumpCutOffPartWayFails) {
  class Capped final : public std::streambuf {
   public:
    std::string taken;

   protected:
    int_type overflow(int_type c) override {
      if (taken.size() >= 64 * 1024) return traits_type::eof();
      if (c != traits_type::eof()) taken += static_cast<char>(c);
      return c;
    }
  };
  std::string body;
  for (int i = 0; i < 0xC000; ++i) body += static_cast<char>(i);
  write("big.qern", std::string("\x80\x01\xc0\x00", 4) + body);
  Capped capped;
  std::ostream out(&capped);
  std::ostringstream err;
  const std::string file = path("big.qern");
  for (const char* option : {"--hex", "--json"}) {
    SCOPED_TRACE(option);
    capped.taken.clear();
    out.clear();
    err.str("");
    const char* const argv[] = {"qern", "dump", option, file.c_str()};
    EXPECT_EQ(runCli(4, argv, out, err), kExitUsage);
    EXPECT_EQ(err.str().rfind("qern: cannot write standard output", 0), 0u) << err.str();
  }
}

// A dump --json that ends at damage builds nothing: the pipeline fails rather than write a shorter stream.
TEST_F(Cli, ADamagedDumpDoesNotRebuild) {
  write("cut.qern", std::string("\x40\x0c\x02\x00\x07\x40", 6));
  const Result result =
      qern("dump --json " + path("cut.qern") + " 2>/dev/null | " + QERN_TOOL_PATH + " build - -o " + path("copy.qern"));
  EXPECT_EQ(result.exit, kExitDamaged);
  EXPECT_NE(result.out.find("the document says its data is damaged at offset 5"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(path("copy.qern")));
}

// build writes records as their JSON values end: output comes out while the document is still arriving.
TEST_F(Cli, BuildWritesRecordsAsTheDocumentArrives) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
    ::execl(QERN_TOOL_PATH, "qern", "build", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);

  // 20000 records of 5 bytes each, more than a buffer's worth, then the end of the document later.
  constexpr size_t kRecords = 20000;
  std::atomic<bool> goOn{false};
  std::thread writer([&] {
    const auto send = [&](const std::string& text) {
      for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(input[1], text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    };
    std::string first = "{\"records\": [";
    for (size_t i = 0; i < kRecords; ++i) first += "{\"type\": 12, \"values\": [{\"ushort\": 7}]},\n";
    send(first);
    while (!goOn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    send("{\"type\": 5}]}");
    ::close(input[1]);
  });

  std::string got;
  const auto readSome = [&](int timeoutMs) {
    pollfd ready{output[0], POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
    return true;
  };
  while (got.size() < 32768 && readSome(20000)) {
  }
  EXPECT_GE(got.size(), 32768u) << "nothing was written before the document ended";
  goOn = true;
  while (readSome(20000)) {
  }
  writer.join();
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk);
  std::string expected;
  for (size_t i = 0; i < kRecords; ++i) expected += std::string("\x40\x0c\x02\x00\x07", 5);
  EXPECT_EQ(got, expected + std::string("\x00\x05", 2));
}

TEST_F(Cli, DirectoriesAndLongNamesAreSaidSo) {
  const std::string tooLong = path(std::string(300, 'n'));
  write("doc.json", R"({"records": []})");
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"dump " + dir_.string(), "cannot open " + dir_.string() + ": it is a directory"},
      {"check " + dir_.string(), "cannot open " + dir_.string() + ": it is a directory"},
      {"build " + dir_.string() + " -o " + path("x.qern"), "cannot open " + dir_.string() + ": it is a directory"},
      {"build " + path("doc.json") + " -o " + dir_.string(), "cannot write " + dir_.string() + ": it is a directory"},
      {"dump " + tooLong, "cannot open " + tooLong + ": 0x800700CE (file name too long)"},
      {"build " + path("doc.json") + " -o " + tooLong, "cannot write " + tooLong + ": File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result result = qern(c.args);
    EXPECT_EQ(result.exit, kExitUsage);
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace qern::tool
