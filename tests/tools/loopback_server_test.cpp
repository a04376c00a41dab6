// The page command's loopback server: what it answers to each request, byte for byte, and the
// routes and address the command gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "page_command.h"
#include "loopback_server.h"

namespace qern::tool {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::string request;  // before the Host line; "HOST" in it stands for the server's own
  bool ownHost;
  int status;
  uint64_t from;
  uint64_t count;
  bool body;
  const char* contentRange;  // expected header value, or null for none
};

class LoopbackAnswers : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    // A name of its own: ctest runs each case in a process of its own, side by side.
    file_ = new fs::path(fs::temp_directory_path() /
                         ("qern-loopback-test-" + std::to_string(std::random_device{}()) + ".bin"));
    std::ofstream(*file_, std::ios::binary) << "0123456789";
    server_ = new LoopbackServer({{"/tok/data", {file_->string(), "application/octet-stream"}}});
    port_ = server_->listen();
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove(*file_);
    delete file_;
  }
  static fs::path* file_;
  static LoopbackServer* server_;
  static uint16_t port_;
};
fs::path* LoopbackAnswers::file_ = nullptr;
LoopbackServer* LoopbackAnswers::server_ = nullptr;
uint16_t LoopbackAnswers::port_ = 0;

TEST_P(LoopbackAnswers, AnswerTheRequest) {
  const Case& c = GetParam();
  const std::string host = c.ownHost ? "127.0.0.1:" + std::to_string(port_) : "example.com";
  const HttpAnswer answer = server_->answer(c.request + "\r\nHost: " + host + "\r\n" + "\r\n");
  EXPECT_EQ(answer.status, c.status);
  if (c.status == 200 || c.status == 206) {
    EXPECT_EQ(answer.from, c.from);
    EXPECT_EQ(answer.count, c.count);
    EXPECT_EQ(answer.file.empty(), !c.body);
    EXPECT_NE(answer.headers.find("\r\nContent-Length: " + std::to_string(c.count) + "\r\n"), std::string::npos);
    EXPECT_NE(answer.headers.find("\r\nAccept-Ranges: bytes\r\n"), std::string::npos);
    EXPECT_NE(answer.headers.find("\r\nContent-Security-Policy: default-src 'self'; "), std::string::npos);
    EXPECT_NE(answer.headers.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
  } else {
    EXPECT_TRUE(answer.file.empty());
  }
  const size_t range = answer.headers.find("\r\nContent-Range: ");
  if (c.contentRange) {
    ASSERT_NE(range, std::string::npos) << answer.headers;
    EXPECT_EQ(answer.headers.substr(range + 17, answer.headers.find("\r\n", range + 2) - range - 17), c.contentRange);
  } else {
    EXPECT_EQ(range, std::string::npos) << answer.headers;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoopbackAnswers,
    ::testing::Values(
        Case{"WholeFile", "GET /tok/data HTTP/1.1", true, 200, 0, 10, true, nullptr},
        Case{"QueryIgnored", "GET /tok/data?x=1 HTTP/1.1", true, 200, 0, 10, true, nullptr},
        Case{"HeadHasNoBody", "HEAD /tok/data HTTP/1.1", true, 200, 0, 10, false, nullptr},
        Case{"ClosedRange", "GET /tok/data HTTP/1.1\r\nRange: bytes=3-6", true, 206, 3, 4, true, "bytes 3-6/10"},
        Case{"OpenRange", "GET /tok/data HTTP/1.1\r\nrange:  bytes=7-", true, 206, 7, 3, true, "bytes 7-9/10"},
        Case{"RangePastTheEndIsCut", "GET /tok/data HTTP/1.1\r\nRange: bytes=5-100", true, 206, 5, 5, true,
             "bytes 5-9/10"},
        Case{"RangeBeyondTheFile", "GET /tok/data HTTP/1.1\r\nRange: bytes=10-12", true, 416, 0, 0, false, "bytes */10"},
        Case{"SeveralRangesGetTheWhole", "GET /tok/data HTTP/1.1\r\nRange: bytes=0-1,4-5", true, 200, 0, 10, true,
             nullptr},
        Case{"SuffixRangeGetsTheWhole", "GET /tok/data HTTP/1.1\r\nRange: bytes=-3", true, 200, 0, 10, true, nullptr},
        Case{"WritesRefused", "PUT /tok/data HTTP/1.1", true, 405, 0, 0, false, nullptr},
        Case{"PostRefused", "POST /tok/data HTTP/1.1", true, 405, 0, 0, false, nullptr},
        Case{"OtherHostRefused", "GET /tok/data HTTP/1.1", false, 421, 0, 0, false, nullptr},
        Case{"DotSegmentsAreNotResolved", "GET /tok/../tok/data HTTP/1.1", true, 404, 0, 0, false, nullptr},
        Case{"EncodedDotsAreNotDecoded", "GET /tok/%2e%2e/tok/data HTTP/1.1", true, 404, 0, 0, false, nullptr},
        Case{"OtherToken", "GET /tak/data HTTP/1.1", true, 404, 0, 0, false, nullptr},
        Case{"FolderOfTheRoute", "GET /tok/ HTTP/1.1", true, 404, 0, 0, false, nullptr},
        Case{"NotHttp", "GET /tok/data", true, 400, 0, 0, false, nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PageRoutes, ThePageFilesAndTheDataBehindTheTokenAndNothingElse) {
  const auto routes = pageRoutes("/page", "/data/file.qern", "abc");
  std::vector<std::string> paths;
  for (const auto& [path, file] : routes) paths.push_back(path + " " + file.path);
  const auto inPage = [](const char* name) { return (fs::path("/page") / name).string(); };
  EXPECT_EQ(paths, (std::vector<std::string>{"/abc/data /data/file.qern", "/abc/index.html " + inPage("index.html"),
                                             "/abc/qern-worker.js " + inPage("qern-worker.js"),
                                             "/abc/viewer.css " + inPage("viewer.css"),
                                             "/abc/viewer.js " + inPage("viewer.js")}));
}

TEST(PageAddress, TheFileNameTravelsEncodedInTheFragment) {
  EXPECT_EQ(pageAddress(8080, "abc", "my file#1&é.qern"),
            "http://127.0.0.1:8080/abc/index.html#src=data&name=my%20file%231%26%C3%A9.qern");
}

}  // namespace
}  // namespace qern::tool
