// Where a command's bytes go, with every write checked: standard output, a device or pipe named on
// the command line (written straight through), or a regular file, which is written as a new file
// beside it and put in its place only once every byte is written and on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qern::tool {

class OutputFile {
 public:
  // An empty path is standard output. A symbolic link is followed, so the file it names is replaced
  // and the link kept. Throws UsageError when the place cannot be written.
  explicit OutputFile(const std::string& path);
  // Without commit() a new file is removed and nothing else is touched.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws UsageError naming the place and the reason when the bytes cannot be written.
  void write(const void* data, size_t size);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Flushes, syncs and closes, and puts a new file in the place of the old; throws like write.
  void commit();

  // Whether the bytes go to a new file that replaces the path on commit.
  bool replacing() const { return !temporary_.empty(); }

 private:
  // Opens a device or pipe to write straight to and returns true; otherwise names the file a new one
  // will replace (target_) and returns false.
  bool openStreamed(const std::string& path);
  // Creates the new file under `candidate`; false when that name is taken.
  bool createTemporary(const std::string& candidate);
  void flush();
  void writeAll(const uint8_t* bytes, size_t size);
  [[noreturn]] void fail(const std::string& doing, int error);
  void closeQuietly();

  std::string place_;      // the path as named, or "standard output"
  std::string target_;     // the file a new one replaces (links followed)
  std::string temporary_;  // the new file while it is written
  intptr_t handle_ = -1;   // the platform's descriptor or handle
  bool ownsHandle_ = false;
  int keepMode_ = -1;  // POSIX: the permissions of the file replaced
  std::vector<uint8_t> buffer_;
};

// Throws UsageError when a write to `out` (standard output for the commands) has failed, with the
// reason the platform last gave.
void requireWritten(std::ostream& out);

// Writes `bytes` to `path` through an OutputFile and commits.
void writeFileWhole(const std::string& path, const void* bytes, size_t size);

}  // namespace qern::tool
