// The file stream: opening modes, positioned reads and writes, seeking, Stat, clones and large offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qern_base/com_ref.h"
#include "qern_platform.h"

namespace {

namespace fs = std::filesystem;
using qern::ComRef;

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qern-file-stream-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

  void writeFile(const std::string& leaf, const std::string& content) const {
    std::ofstream(path(leaf), std::ios::binary) << content;
  }
  std::string readFile(const std::string& leaf) const {
    std::ifstream in(path(leaf), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HRESULT open(const std::string& leaf, DWORD mode, BOOL create, ComRef<IStream>& stream) const {
    const std::u16string name = wide(path(leaf));
    return SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()), mode, FILE_ATTRIBUTE_NORMAL, create, nullptr,
                                  stream.put());
  }

  fs::path dir_;
};

std::string readAll(IStream* stream, ULONG chunk) {
  std::string out;
  std::vector<char> buffer(chunk);
  for (;;) {
    ULONG got = 0;
    EXPECT_EQ(stream->Read(buffer.data(), chunk, &got), S_OK);
    out.append(buffer.data(), got);
    if (got < chunk) return out;
  }
}

ULONGLONG seekTo(IStream* stream, LONGLONG offset, DWORD origin, HRESULT expected = S_OK) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER position;
  position.QuadPart = 0xDEAD;
  EXPECT_EQ(stream->Seek(move, origin, &position), expected);
  return position.QuadPart;
}

TEST_F(FileStream, WritesACreatedFileAndReadsItBack) {
  ComRef<IStream> writer;
  ASSERT_EQ(open("data.bin", STGM_CREATE | STGM_WRITE, FALSE, writer), S_OK);
  ULONG written = 0;
  ASSERT_EQ(writer->Write("\x40\x0C\x02\x00\x07", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  char byte = 0;
  ULONG got = 7;
  EXPECT_EQ(writer->Read(&byte, 1, &got), STG_E_ACCESSDENIED);
  EXPECT_EQ(got, 0u);
  writer.reset();
  EXPECT_EQ(readFile("data.bin"), std::string("\x40\x0C\x02\x00\x07", 5));

  ComRef<IStream> reader;
  ASSERT_EQ(open("data.bin", STGM_READ, FALSE, reader), S_OK);
  char buffer[8] = {};
  ASSERT_EQ(reader->Read(buffer, 3, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), "\x40\x0C\x02");
  // At the end a read delivers what is left, then nothing, both with S_OK.
  ASSERT_EQ(reader->Read(buffer, 8, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), std::string("\x00\x07", 2));
  ASSERT_EQ(reader->Read(buffer, 8, &got), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(reader->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
}

TEST_F(FileStream, CreationFlagsDecideWhatHappensToExistingFiles) {
  struct Case {
    const char* name;
    DWORD mode;
    BOOL create;
    bool exists;
    HRESULT status;
    const char* contentAfter;  // null: no file afterwards
  };
  const HRESULT notFound = HRESULT_FROM_WIN32(2);
  const HRESULT exists = HRESULT_FROM_WIN32(80);
  const Case cases[] = {
      {"create truncates an existing file", STGM_CREATE | STGM_READWRITE, FALSE, true, S_OK, ""},
      {"create makes a missing file", STGM_CREATE | STGM_WRITE, FALSE, false, S_OK, ""},
      {"create ignores fCreate", STGM_CREATE | STGM_WRITE, TRUE, true, S_OK, ""},
      {"open keeps an existing file", STGM_FAILIFTHERE | STGM_READWRITE, FALSE, true, S_OK, "old"},
      {"open fails on a missing file", STGM_FAILIFTHERE | STGM_READ, FALSE, false, notFound, nullptr},
      {"fCreate fails on an existing file", STGM_FAILIFTHERE | STGM_WRITE, TRUE, true, exists, "old"},
      {"fCreate makes a missing file", STGM_FAILIFTHERE | STGM_WRITE, TRUE, false, S_OK, ""},
      {"sharing flags are accepted", STGM_READ | STGM_SHARE_DENY_WRITE, FALSE, true, S_OK, "old"},
      {"transacted mode is refused", STGM_READ | STGM_TRANSACTED, FALSE, true, STG_E_INVALIDFLAG, "old"},
      {"both access bits are refused", 3u, FALSE, true, STG_E_INVALIDFLAG, "old"},
      {"create without write access is refused", STGM_CREATE | STGM_READ, FALSE, true, STG_E_INVALIDFLAG, "old"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string leaf = "case" + std::to_string(index++);
    if (c.exists) writeFile(leaf, "old");
    ComRef<IStream> stream;
    EXPECT_EQ(open(leaf, c.mode, c.create, stream), c.status);
    EXPECT_EQ(static_cast<bool>(stream), c.status == S_OK);
    stream.reset();
    if (c.contentAfter) {
      EXPECT_EQ(readFile(leaf), c.contentAfter);
    } else {
      EXPECT_FALSE(fs::exists(path(leaf)));
    }
  }
}

TEST_F(FileStream, RefusesWhatItCannotOpen) {
  ComRef<IStream> stream;
  EXPECT_EQ(open("missing-dir/file", STGM_READ, FALSE, stream), HRESULT_FROM_WIN32(2));
  fs::create_directory(path("sub"));
  EXPECT_EQ(open("sub", STGM_READ, FALSE, stream), E_ACCESSDENIED);
  EXPECT_FALSE(stream);
  IStream* out = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(SHCreateStreamOnFileEx(nullptr, STGM_READ, 0, FALSE, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  const std::u16string name = wide(path("x"));
  EXPECT_EQ(SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()), STGM_READ, 0, FALSE, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(FileStream, SeeksFromEachOriginAndNeverBeforeTheStart) {
  writeFile("ten.bin", "0123456789");
  ComRef<IStream> stream;
  ASSERT_EQ(open("ten.bin", STGM_READ, FALSE, stream), S_OK);
  EXPECT_EQ(seekTo(stream.get(), 4, STREAM_SEEK_SET), 4u);
  EXPECT_EQ(seekTo(stream.get(), 2, STREAM_SEEK_CUR), 6u);
  EXPECT_EQ(seekTo(stream.get(), -3, STREAM_SEEK_END), 7u);
  EXPECT_EQ(readAll(stream.get(), 4), "789");
  // Before the start: refused, position kept.
  EXPECT_EQ(seekTo(stream.get(), -11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION), 0xDEADu);
  EXPECT_EQ(seekTo(stream.get(), 0, STREAM_SEEK_CUR), 10u);
  EXPECT_EQ(seekTo(stream.get(), 0, 7, STG_E_INVALIDFUNCTION), 0xDEADu);
  // Past the end: allowed, and a read there delivers nothing.
  EXPECT_EQ(seekTo(stream.get(), 100, STREAM_SEEK_SET), 100u);
  EXPECT_EQ(readAll(stream.get(), 4), "");
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(readAll(stream.get(), 3), "0123456789");
}

// Small reads come from a cached block; reads that cross its edges and jump back must still see the file.
TEST_F(FileStream, SmallReadsAcrossCachedBlocksMatchTheFile) {
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  writeFile("big.bin", content);
  ComRef<IStream> stream;
  ASSERT_EQ(open("big.bin", STGM_READ, FALSE, stream), S_OK);
  const ULONGLONG starts[] = {0, 65530, 65536, 131070, 3, 199995, 65535, 100};
  for (ULONGLONG start : starts) {
    SCOPED_TRACE(start);
    seekTo(stream.get(), static_cast<LONGLONG>(start), STREAM_SEEK_SET);
    char buffer[10];
    ULONG got = 0;
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    const size_t expected = std::min<size_t>(sizeof buffer, content.size() - start);
    EXPECT_EQ(std::string(buffer, got), content.substr(start, expected));
  }
  seekTo(stream.get(), 0, STREAM_SEEK_SET);
  EXPECT_EQ(readAll(stream.get(), 3), content);
}

TEST_F(FileStream, WalksPastFourGigabytesWithoutLoadingTheFile) {
  const ULONGLONG size = 5ull << 30;
  const ULONGLONG marker = (9ull << 29) + 3;  // 4.5 GiB and a bit
  {
    const int fd = ::open(path("sparse.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "QERN", 4, static_cast<off_t>(marker)), 4);
    ::close(fd);
  }
  ComRef<IStream> stream;
  ASSERT_EQ(open("sparse.bin", STGM_READ, FALSE, stream), S_OK);
  STATSTG stat = {};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, size);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(seekTo(stream.get(), static_cast<LONGLONG>(marker) - 1, STREAM_SEEK_SET), marker - 1);
  char buffer[6] = {};
  ULONG got = 0;
  ASSERT_EQ(stream->Read(buffer, 6, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), std::string("\0QERN\0", 6));
  EXPECT_EQ(seekTo(stream.get(), 0, STREAM_SEEK_CUR), marker + 5);
}

TEST_F(FileStream, StatNamesTheFileAndReportsItsMode) {
  writeFile("named.bin", "abc");
  ComRef<IStream> stream;
  ASSERT_EQ(open("named.bin", STGM_READ | STGM_SHARE_DENY_NONE, FALSE, stream), S_OK);
  STATSTG stat = {};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stat.pwcsName)), u"named.bin");
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);
  EXPECT_EQ(stat.grfMode, STGM_READ | STGM_SHARE_DENY_NONE);
  EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream->Stat(&stat, 9), STG_E_INVALIDFLAG);
}

TEST_F(FileStream, ClonesKeepTheirOwnPositionAndTheFileOpen) {
  writeFile("clone.bin", "abcdef");
  ComRef<IStream> stream;
  ASSERT_EQ(open("clone.bin", STGM_READ, FALSE, stream), S_OK);
  seekTo(stream.get(), 2, STREAM_SEEK_SET);
  ComRef<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  stream.reset();
  EXPECT_EQ(readAll(clone.get(), 2), "cdef");

  ComRef<ISequentialStream> sequential;
  ASSERT_EQ(clone->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(sequential.put())), S_OK);
  EXPECT_EQ(static_cast<void*>(sequential.get()), static_cast<void*>(clone.get()));
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(clone->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(FileStream, CopyToMovesBytesIntoAnotherFileAndSetSizeTrims) {
  writeFile("source.bin", "0123456789");
  ComRef<IStream> source;
  ComRef<IStream> target;
  ASSERT_EQ(open("source.bin", STGM_READ, FALSE, source), S_OK);
  ASSERT_EQ(open("target.bin", STGM_CREATE | STGM_READWRITE, FALSE, target), S_OK);
  seekTo(source.get(), 3, STREAM_SEEK_SET);
  ULARGE_INTEGER count;
  count.QuadPart = 100;
  ULARGE_INTEGER read = {}, written = {};
  ASSERT_EQ(source->CopyTo(target.get(), count, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 7u);
  EXPECT_EQ(written.QuadPart, 7u);
  EXPECT_EQ(seekTo(source.get(), 0, STREAM_SEEK_CUR), 10u);
  ULARGE_INTEGER size;
  size.QuadPart = 4;
  ASSERT_EQ(target->SetSize(size), S_OK);
  EXPECT_EQ(source->SetSize(size), STG_E_ACCESSDENIED);
  target.reset();
  EXPECT_EQ(readFile("target.bin"), "3456");
}

// A POSIX name that is not UTF-8 travels through the UTF-16 name as lone U+DC80..U+DCFF units.
TEST_F(FileStream, RawNameBytesTravelAsLoneLowSurrogates) {
  std::u16string name = wide(path("caf"));
  name += u'\u00E9';
  name += static_cast<char16_t>(0xDCFF);
  ComRef<IStream> stream;
  ASSERT_EQ(SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()), STGM_CREATE | STGM_WRITE, 0, FALSE, nullptr,
                                   stream.put()),
            S_OK);
  stream.reset();
  struct stat info;
  EXPECT_EQ(::stat((path("caf") + "\xC3\xA9\xFF").c_str(), &info), 0);
}

}  // namespace
