// SHCreateStreamOnFileEx: an IStream over a POSIX file, read and written with positioned I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "qern_platform.h"

namespace qern::platform {
namespace {

constexpr DWORD kAccessMask = 0x3u;
constexpr DWORD kShareMask = 0x70u;
constexpr DWORD kSupportedModes = kAccessMask | kShareMask | STGM_CREATE;
constexpr ULONGLONG kMaxOffset = static_cast<ULONGLONG>(std::numeric_limits<off_t>::max());
// Read-only streams keep one block of the file, so the codec's many small reads cost few system calls.
constexpr size_t kReadCacheSize = 64 * 1024;
constexpr size_t kCopyChunk = 64 * 1024;

constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorFilenameTooLong = 206;

HRESULT openErrorStatus(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(kErrorFileNotFound);
    case ENOTDIR:
    case ELOOP:
      return HRESULT_FROM_WIN32(kErrorPathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return E_ACCESSDENIED;
    case EEXIST:
      return HRESULT_FROM_WIN32(kErrorFileExists);
    case EMFILE:
    case ENFILE:
      return HRESULT_FROM_WIN32(kErrorTooManyOpenFiles);
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(kErrorFilenameTooLong);
    case ENOMEM:
      return E_OUTOFMEMORY;
    case ENOSPC:
    case EDQUOT:
      return STG_E_MEDIUMFULL;
    default:
      return E_FAIL;
  }
}

HRESULT writeErrorStatus(int error) {
  return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// UTF-16 to the bytes of a POSIX name; U+DC80..U+DCFF on their own stand for the bytes 0x80..0xFF.
std::string nameBytes(LPCWSTR name) {
  std::string out;
  for (const WCHAR* p = name; *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The last component of the name as given, which Stat reports.
std::u16string leafName(LPCWSTR name) {
  const WCHAR* leaf = name;
  for (const WCHAR* p = name; *p; ++p) {
    if (*p == u'/') leaf = p + 1;
  }
  return std::u16string(leaf);
}

FILETIME fileTime(const struct timespec& ts) {
  constexpr ULONGLONG kSecondsFrom1601To1970 = 11644473600ull;
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The open file a stream and its clones share; the last holder closes it.
class OpenFile {
 public:
  OpenFile(int fd, DWORD mode, std::u16string name) : fd_(fd), mode_(mode), name_(std::move(name)) {}
  void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  int fd() const { return fd_; }
  DWORD mode() const { return mode_; }
  bool canRead() const { return (mode_ & kAccessMask) != STGM_WRITE; }
  bool canWrite() const { return (mode_ & kAccessMask) != STGM_READ; }
  const std::u16string& name() const { return name_; }

 private:
  ~OpenFile() { ::close(fd_); }

  std::atomic<ULONG> refs_{1};
  int fd_;
  DWORD mode_;
  std::u16string name_;
};

class FileStream final : public IStream {
 public:
  // Takes over one reference to `file`.
  FileStream(OpenFile* file, ULONGLONG position) : file_(file), position_(position) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppvObject = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!file_->canRead()) return STG_E_ACCESSDENIED;
    ULONG delivered = 0;
    const HRESULT hr = cached() ? readCached(static_cast<BYTE*>(pv), cb, &delivered)
                                : readFile(static_cast<BYTE*>(pv), cb, position_, &delivered);
    position_ += delivered;
    if (pcbRead) *pcbRead = delivered;
    return hr;
  }

  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!file_->canWrite()) return STG_E_ACCESSDENIED;
    const BYTE* source = static_cast<const BYTE*>(pv);
    ULONG written = 0;
    HRESULT hr = S_OK;
    while (written < cb) {
      if (position_ + written > kMaxOffset) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      const ssize_t n = ::pwrite(file_->fd(), source + written, cb - written, static_cast<off_t>(position_ + written));
      if (n < 0) {
        if (errno == EINTR) continue;
        hr = writeErrorStatus(errno);
        break;
      }
      written += static_cast<ULONG>(n);
    }
    position_ += written;
    if (pcbWritten) *pcbWritten = written;
    return hr;
  }

  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    ULONGLONG base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = position_;
        break;
      case STREAM_SEEK_END: {
        ULONGLONG size = 0;
        if (!fileSize(&size)) return STG_E_SEEKERROR;
        base = size;
        break;
      }
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG move = dlibMove.QuadPart;
    ULONGLONG target = 0;
    if (move < 0) {
      const ULONGLONG back = static_cast<ULONGLONG>(-(move + 1)) + 1;
      if (back > base) return STG_E_INVALIDFUNCTION;
      target = base - back;
    } else {
      if (static_cast<ULONGLONG>(move) > kMaxOffset - base) return STG_E_INVALIDFUNCTION;
      target = base + static_cast<ULONGLONG>(move);
    }
    position_ = target;
    if (plibNewPosition) plibNewPosition->QuadPart = target;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
    if (!file_->canWrite()) return STG_E_ACCESSDENIED;
    if (libNewSize.QuadPart > kMaxOffset) return STG_E_MEDIUMFULL;
    while (::ftruncate(file_->fd(), static_cast<off_t>(libNewSize.QuadPart)) != 0) {
      if (errno != EINTR) return writeErrorStatus(errno);
    }
    return S_OK;
  }

  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk(kCopyChunk);
    ULONGLONG totalRead = 0;
    ULONGLONG totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < cb.QuadPart) {
      const ULONGLONG left = cb.QuadPart - totalRead;
      const ULONG want = left < chunk.size() ? static_cast<ULONG>(left) : static_cast<ULONG>(chunk.size());
      ULONG got = 0;
      hr = Read(chunk.data(), want, &got);
      if (FAILED(hr) || got == 0) break;
      totalRead += got;
      ULONG put = 0;
      hr = pstm->Write(chunk.data(), got, &put);
      totalWritten += put;
      if (FAILED(hr)) break;
      if (put < got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      if (got < want) break;
    }
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return FAILED(hr) ? hr : S_OK;
  }

  // Writes go straight to the file; there is nothing to commit or revert.
  STDMETHODIMP Commit(DWORD /*grfCommitFlags*/) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    if (grfStatFlag != STATFLAG_DEFAULT && grfStatFlag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    struct stat info;
    if (::fstat(file_->fd(), &info) != 0) return STG_E_ACCESSDENIED;
    STATSTG result = {};
    if (grfStatFlag == STATFLAG_DEFAULT) {
      const std::u16string& name = file_->name();
      auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!copy) return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
      result.pwcsName = copy;
    }
    result.type = STGTY_STREAM;
    result.cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
    result.mtime = fileTime(info.st_mtim);
    result.ctime = fileTime(info.st_ctim);
    result.atime = fileTime(info.st_atim);
    result.grfMode = file_->mode();
    *pstatstg = result;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    file_->addRef();
    *ppstm = new (std::nothrow) FileStream(file_, position_);
    if (!*ppstm) {
      file_->release();
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

 private:
  ~FileStream() { file_->release(); }

  bool cached() const { return !file_->canWrite(); }

  bool fileSize(ULONGLONG* size) const {
    struct stat info;
    if (::fstat(file_->fd(), &info) != 0) return false;
    *size = static_cast<ULONGLONG>(info.st_size);
    return true;
  }

  // Reads until `cb` bytes or the end of the file; a read at or past the end delivers 0 with S_OK.
  HRESULT readFile(BYTE* target, ULONG cb, ULONGLONG offset, ULONG* delivered) const {
    *delivered = 0;
    while (*delivered < cb && offset + *delivered <= kMaxOffset) {
      const ssize_t n =
          ::pread(file_->fd(), target + *delivered, cb - *delivered, static_cast<off_t>(offset + *delivered));
      if (n < 0) {
        if (errno == EINTR) continue;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      *delivered += static_cast<ULONG>(n);
    }
    return S_OK;
  }

  HRESULT readCached(BYTE* target, ULONG cb, ULONG* delivered) {
    if (cb >= kReadCacheSize) return readFile(target, cb, position_, delivered);
    const bool inCache = position_ >= cacheStart_ && position_ + cb <= cacheStart_ + cache_.size();
    if (!inCache) {
      cache_.resize(kReadCacheSize);
      ULONG filled = 0;
      const HRESULT hr = readFile(cache_.data(), static_cast<ULONG>(kReadCacheSize), position_, &filled);
      if (FAILED(hr)) {
        cache_.clear();
        *delivered = 0;
        return hr;
      }
      cache_.resize(filled);
      cacheStart_ = position_;
    }
    const ULONGLONG available = cacheStart_ + cache_.size() > position_ ? cacheStart_ + cache_.size() - position_ : 0;
    *delivered = cb < available ? cb : static_cast<ULONG>(available);
    if (*delivered) std::memcpy(target, cache_.data() + (position_ - cacheStart_), *delivered);
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  OpenFile* file_;
  ULONGLONG position_;
  std::vector<BYTE> cache_;
  ULONGLONG cacheStart_ = 0;
};

}  // namespace
}  // namespace qern::platform

EXTERN_C HRESULT STDAPICALLTYPE SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                                       IStream* /*pstmTemplate*/, IStream** ppstm) {
  using namespace qern::platform;
  if (ppstm) *ppstm = nullptr;
  if (!pszFile || !ppstm) return E_INVALIDARG;
  if ((grfMode & ~kSupportedModes) != 0 || (grfMode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
  const bool writable = (grfMode & kAccessMask) != STGM_READ;
  if ((grfMode & STGM_CREATE) && !writable) return STG_E_INVALIDFLAG;

  int flags = O_CLOEXEC;
  switch (grfMode & kAccessMask) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    default:
      flags |= O_RDWR;
      break;
  }
  if (grfMode & STGM_CREATE) {
    flags |= O_CREAT | O_TRUNC;
  } else if (fCreate) {
    flags |= O_CREAT | O_EXCL;
  }
  const mode_t permissions = (dwAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  const std::string path = nameBytes(pszFile);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return openErrorStatus(errno);

  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  // The stream reads and writes at offsets of its own, which only seekable files have.
  if (::lseek(fd, 0, SEEK_CUR) < 0) {
    ::close(fd);
    return STG_E_INVALIDFUNCTION;
  }

  auto* file = new (std::nothrow) OpenFile(fd, grfMode, leafName(pszFile));
  if (!file) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  auto* stream = new (std::nothrow) FileStream(file, 0);
  if (!stream) {
    file->release();
    return E_OUTOFMEMORY;
  }
  *ppstm = stream;
  return S_OK;
}
