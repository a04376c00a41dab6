// The qern executable: help, exit codes, standard input and output, and files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "errors.h"

namespace qern::tool {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit = -1;
  std::string out;
};

// Runs `qern ARGS` through the shell, standard error joined to standard output.
Result qern(const std::string& args) {
  Result result;
  FILE* pipe = ::popen((std::string(QERN_TOOL_PATH) + " " + args + " 2>&1").c_str(), "r");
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

}  // namespace
}  // namespace qern::tool
