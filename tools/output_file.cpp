// Output files: a buffer in front of the platform's descriptor or handle, and the new-file-then-rename
// dance that keeps the old file whole until the new one is complete.
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace qern::tool {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr int kMostLinks = 40;
constexpr int kNameAttempts = 100;

std::string temporaryName(const std::string& target, int attempt) {
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(::getpid());
#endif
  const std::string leaf = ".qern-" + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
  return parent.empty() ? leaf : (parent / leaf).string();
}

#if defined(_WIN32)

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring wide(const std::string& name) {
  const std::u16string units = fileNameUnits(name);
  return std::wstring(units.begin(), units.end());
}

std::string reasonOf(int error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

int lastError() { return static_cast<int>(GetLastError()); }

#else

std::string reasonOf(int error) { return std::strerror(error); }

// The file a path names once every symbolic link on its last component is followed; a dangling
// link names the file it would create.
std::string followLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path current = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current.string();
    const fs::path next = fs::read_symlink(current, error);
    if (error) return current.string();
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  throw UsageError("cannot write " + path + ": too many levels of symbolic links");
}

#endif

}  // namespace

OutputFile::OutputFile(const std::string& path) : place_(path.empty() ? "standard output" : path) {
  buffer_.reserve(kBufferSize);
  if (path.empty()) {
#if defined(_WIN32)
    handle_ = reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
#else
    handle_ = 1;
#endif
    return;
  }
  if (openStreamed(path)) return;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (createTemporary(temporaryName(target_, attempt))) return;
  }
  throw UsageError("cannot create a new file beside " + path + ": every name tried is taken");
}

#if defined(_WIN32)

bool OutputFile::openStreamed(const std::string& path) {
  target_ = path;
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw UsageError("cannot write " + path + ": it is a directory");
  }
  // An existing name is opened without changing it, to learn whether it is a disk file or a device.
  const HANDLE existing = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const int error = lastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("cannot write", error);
    return false;
  }
  if (GetFileType(existing) == FILE_TYPE_DISK) {
    CloseHandle(existing);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(existing);
  ownsHandle_ = true;
  return true;
}

bool OutputFile::createTemporary(const std::string& candidate) {
  const HANDLE created =
      CreateFileW(wide(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const int error = lastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) fail("cannot create", error);
    return false;
  }
  temporary_ = candidate;
  handle_ = reinterpret_cast<intptr_t>(created);
  ownsHandle_ = true;
  return true;
}

#else

bool OutputFile::openStreamed(const std::string& path) {
  target_ = followLinks(path);
  struct stat info = {};
  if (::stat(target_.c_str(), &info) != 0) {
    if (errno != ENOENT) fail("cannot write", errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) throw UsageError("cannot write " + path + ": it is a directory");
  if (S_ISREG(info.st_mode)) {
    // A file the user may not write is not replaced behind their back; the new one keeps its permissions.
    if (::access(target_.c_str(), W_OK) != 0) fail("cannot write", errno);
    keepMode_ = info.st_mode & 07777;
    return false;
  }
  // A device, pipe or socket is written to as it is; nothing of it is replaced or removed.
  int fd = -1;
  do {
    fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("cannot write", errno);
  handle_ = fd;
  ownsHandle_ = true;
  return true;
}

bool OutputFile::createTemporary(const std::string& candidate) {
  const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST && errno != EINTR) fail("cannot create", errno);
    return false;
  }
  temporary_ = candidate;
  handle_ = fd;
  ownsHandle_ = true;
  if (keepMode_ >= 0) (void)::fchmod(fd, static_cast<mode_t>(keepMode_));
  return true;
}

#endif

OutputFile::~OutputFile() { closeQuietly(); }

void OutputFile::closeQuietly() {
  if (ownsHandle_) {
#if defined(_WIN32)
    CloseHandle(handleOf(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
    ownsHandle_ = false;
  }
  handle_ = -1;
  if (!temporary_.empty()) {
#if defined(_WIN32)
    DeleteFileW(wide(temporary_).c_str());
#else
    ::unlink(temporary_.c_str());
#endif
    temporary_.clear();
  }
}

void OutputFile::fail(const std::string& doing, int error) {
  closeQuietly();
  throw UsageError(doing + " " + place_ + ": " + reasonOf(error));
}

void OutputFile::write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    writeAll(bytes, size);
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
}

void OutputFile::flush() {
  writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::writeAll(const uint8_t* bytes, size_t size) {
  if (handle_ == -1) throw UsageError("writing " + place_ + " after it was closed");
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
#if defined(_WIN32)
    DWORD written = 0;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    if (!WriteFile(handleOf(handle_), bytes + done, chunk, &written, nullptr)) fail("cannot write", lastError());
    if (written == 0) fail("cannot write", ERROR_DISK_FULL);
#else
    const ssize_t written = ::write(static_cast<int>(handle_), bytes + done, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    if (written == 0) fail("cannot write", ENOSPC);
#endif
    done += static_cast<size_t>(written);
  }
}

void OutputFile::commit() {
  flush();
  if (!ownsHandle_) return;
#if defined(_WIN32)
  const HANDLE handle = handleOf(handle_);
  if (replacing() && !FlushFileBuffers(handle)) fail("cannot write", lastError());
  ownsHandle_ = false;
  handle_ = -1;
  if (!CloseHandle(handle)) fail("cannot write", lastError());
  if (replacing()) {
    if (!MoveFileExW(wide(temporary_).c_str(), wide(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      fail("cannot replace", lastError());
    }
    temporary_.clear();
  }
#else
  const int fd = static_cast<int>(handle_);
  if (replacing() && ::fsync(fd) != 0) fail("cannot write", errno);
  ownsHandle_ = false;
  handle_ = -1;
  if (::close(fd) != 0) fail("cannot write", errno);
  if (replacing()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace", errno);
    temporary_.clear();
  }
#endif
}

void requireWritten(std::ostream& out) {
  if (out) return;
  const int error = errno;
  throw UsageError(std::string("cannot write standard output") +
                   (error ? ": " + std::string(std::strerror(error)) : ""));
}

void writeFileWhole(const std::string& path, const void* bytes, size_t size) {
  OutputFile file(path);
  file.write(bytes, size);
  file.commit();
}

}  // namespace qern::tool
