// The code qern gen --cpp writes for the tool's demo schema: the values of the stream qern demo wrote,
// written back byte for byte; and the every-kind files the host layer's suite uses, kept current.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "demo_records.hpp"

namespace qern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

std::vector<std::byte> fileBytes(const std::string& name) {
  std::ifstream in(std::string(QERN_GEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// The demo's document, as the generated types hold it.
std::vector<demo::AnyRecord> demoValues() {
  demo::Book clock{.title = "Die Uhr am Fluss", .author = "Henrike Vogt", .published = year{1924} / 11 / 20, .pages = 1008};
  clock.records.push_back(demo::Loan{.borrower = "Zo\u00EB Keller", .due = year{2024} / 7 / 5});
  demo::Book fog{.title = "A\u00F1os de niebla y sal", .author = "In\u00E9s Saavedra Mu\u00F1oz",
                 .published = year{1967} / 5 / 30, .pages = 471};
  demo::Library library{.version = 3, .name = "Biblioth\u00E8que de la Cit\u00E9 \u2014 Z\u00FCrich",
                        .updated = sys_days{year{2024} / 6 / 21} + 9h + 30min};
  library.records.push_back(clock);
  library.records.push_back(fog);
  // Built by push_back: GCC 12 takes the copies out of an initializer list of variants for reads of
  // uninitialised members (a false -Wmaybe-uninitialized).
  std::vector<demo::AnyRecord> records;
  records.push_back(library);
  records.push_back(demo::Summary{.books = 2, .averagePages = 739.5, .opens = 9h + 30min});
  return records;
}

TEST(GeneratedCode, ReadsTheDemoStreamAndWritesItBackByteForByte) {
  const std::vector<std::byte> stream = fileBytes("demo/demo.qern");
  Reader reader = Reader::over(std::span(stream));
  const std::vector<demo::AnyRecord> records = demo::readAll(reader);
  ASSERT_EQ(records.size(), 2u);
  const auto& library = std::get<demo::Library>(records[0]);
  EXPECT_EQ(library.name, "Biblioth\u00E8que de la Cit\u00E9 \u2014 Z\u00FCrich");
  ASSERT_EQ(library.records.size(), 2u);
  const auto& clock = std::get<demo::Book>(*library.records[0]);
  EXPECT_EQ(std::get<demo::Loan>(*clock.records.at(0)).due, sys_days{year{2024} / 7 / 5});
  EXPECT_EQ(records, demoValues());

  Writer w = Writer::create();
  demo::writeAll(w, records);
  EXPECT_EQ(w.vector(), stream);
}

TEST(GeneratedCode, TheDemoValuesWrittenByHandAreWhatTheToolBuilds) {
  Writer w = Writer::create();
  for (const demo::AnyRecord& record : demoValues()) demo::tryWriteAny(w, record).value();
  EXPECT_EQ(w.vector(), fileBytes("demo/demo.qern"));
}

// The copies of the every-kind header and stream that the host layer's suite compiles and reads on
// every platform are what this build's qern gen and qern build write.
TEST(GeneratedCode, TheCommittedEveryKindFilesAreCurrent) {
  for (const char* name : {"every_kind_records.hpp", "every_kind.qern"}) {
    std::ifstream committed(std::string(QERN_COMMITTED_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(committed) << name;
    const std::string expected((std::istreambuf_iterator<char>(committed)), std::istreambuf_iterator<char>());
    const std::vector<std::byte> fresh = fileBytes(name);
    EXPECT_TRUE(fresh.size() == expected.size() && std::memcmp(fresh.data(), expected.data(), fresh.size()) == 0)
        << name << " differs from tests/layer/gen/committed/" << name
        << "; regenerate it with qern gen --cpp --namespace every and qern build (tests/layer/gen/README)";
  }
}

}  // namespace
}  // namespace qern::testing
