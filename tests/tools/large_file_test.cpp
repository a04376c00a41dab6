// Files past 4 GiB are walked through the file stream, record by record, without being loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "commands.h"
#include "errors.h"
#include "input.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

TEST(LargeFile, RecordsBeyondFourGigabytesAreFoundAtTheirOffsets) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qern-large-" + std::to_string(::getpid()))).string();
  // Record 1 with a body of 4294967280 zero bytes (a hole in a sparse file), then records 2 and 3.
  const uint64_t second = 6 + 0xFFFFFFF0ull;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\xc0\x01\xff\xff\xff\xf0", 6, 0), 6);
    ASSERT_EQ(::pwrite(fd, "\x40\x02\x01\x41\x00\x03", 6, static_cast<off_t>(second)), 6);
    ::close(fd);
  }
  std::ostringstream out, err;
  Input checked = openInput(path);
  EXPECT_EQ(checked.size, second + 6);
  EXPECT_EQ(checkInput(checked, nullptr, CheckOptions{}, out, err), kExitOk) << err.str();
  EXPECT_EQ(out.str(), path + ": 3 records in 4294967292 bytes: no damage found\n");

  std::ostringstream dumped;
  Input input = openInput(path);
  EXPECT_EQ(dumpInput(input, nullptr, DumpOptions{}, dumped, err), kExitOk) << err.str();
  const std::vector<std::string> rows = testing::rows(dumped.str());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "         0   6 4294967280  record 1                            00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00  ................  (+4294967264 bytes)");
  EXPECT_EQ(rows[1],
            "4294967286   3          1  record 2                            41                                         "
            "      A");
  EXPECT_EQ(rows[2], "4294967290   2          0  record 3");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qern::tool
