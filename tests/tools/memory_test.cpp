// Memory in proportion to what is shown, not to the data: a body read as 131072 guessed or described
// records (which cost over 100 MiB when each became a node), and a long raw body in JSON, cost the
// heap a few MiB however the dump is asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "errors.h"
#include "heap_support.h"
#include "input.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

// Output that is counted and dropped.
class Discard final : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
};

// A record of type 1 whose 4-byte length field gives `size`, then that many zero bytes.
std::vector<uint8_t> zeroBody(uint32_t size) {
  std::vector<uint8_t> data = {0xc0,
                               0x01,
                               static_cast<uint8_t>(size >> 24),
                               static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size)};
  data.resize(data.size() + size);
  return data;
}

constexpr size_t kBound = 8u << 20;

TEST(Memory, ADumpHoldsNoWholeRecord) {
  const Schema repeat = Schema::parse(R"({"records": [{"type": 1, "body": [{"repeat": ["record"]}]},
                                                      {"type": 0, "body": []}]})",
                                      "repeat.json");
  const std::vector<uint8_t> zeros = zeroBody(1u << 18);
  struct Case {
    const char* what;
    bool nested;
    bool json;
    const Schema* schema;
  };
  const Case cases[] = {
      {"--nested", true, false, nullptr},
      {"--nested --json", true, true, nullptr},
      {"--schema", false, false, &repeat},
      {"--schema --json", false, true, &repeat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Input input = inputFromBytes(zeros, "zeros");
    Discard sink;
    std::ostream out(&sink);
    std::ostringstream err;
    DumpOptions options;
    options.nested = c.nested;
    options.json = c.json;
    testing::resetHeapPeak();
    EXPECT_EQ(dumpInput(input, c.schema, options, out, err), kExitOk) << err.str();
    EXPECT_LT(testing::heapPeakSinceReset(), kBound);
    // A row or value for each of the 131072 records of two bytes.
    EXPECT_GT(sink.count, (1u << 17) * 30);
  }

  Input checked = inputFromBytes(zeros, "zeros");
  std::ostringstream out, err;
  testing::resetHeapPeak();
  EXPECT_EQ(checkInput(checked, &repeat, CheckOptions{}, out, err), kExitOk);
  EXPECT_LT(testing::heapPeakSinceReset(), kBound);
  EXPECT_EQ(out.str(), "zeros: 1 record and 131072 nested in 262150 bytes: no damage found\n");
}

TEST(Memory, ALongRawBodyStreamsOutAsHex) {
  const std::vector<uint8_t> zeros = zeroBody(16u << 20);
  Input input = inputFromBytes(zeros, "zeros");
  Discard sink;
  std::ostream out(&sink);
  std::ostringstream err;
  DumpOptions options;
  options.json = true;
  testing::resetHeapPeak();
  EXPECT_EQ(dumpInput(input, nullptr, options, out, err), kExitOk);
  EXPECT_LT(testing::heapPeakSinceReset(), kBound);
  EXPECT_GT(sink.count, size_t{32} << 20);
}

}  // namespace
}  // namespace qern::tool
