// Opening the data: file streams for files, memory for standard input and unseekable files.
#include "input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "component.h"
#include "errors.h"
#include "text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>
#endif

namespace qern::tool {

namespace {

constexpr uint64_t kMostInMemory = 0xFFFFFFFFu;

}  // namespace

std::vector<uint8_t> readStandardInput() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kMostInMemory) throw UsageError("standard input holds more than 4 GiB; save it to a file first");
  }
  if (std::ferror(stdin)) throw UsageError("cannot read standard input");
  return bytes;
}

void refuseDirectory(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw UsageError("cannot open " + path + ": it is a directory");
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  refuseDirectory(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw UsageError("cannot read " + path);
  return bytes;
}

Input inputFromBytes(const std::vector<uint8_t>& bytes, std::string name) {
  if (bytes.size() > kMostInMemory) throw UsageError(name + " holds more than 4 GiB; save it to a file first");
  Input input;
  input.codec = createCodec();
  input.size = bytes.size();
  input.name = std::move(name);
  BYTE none = 0;
  BYTE* data = bytes.empty() ? &none : const_cast<BYTE*>(bytes.data());
  check(input.codec->initRead(data, static_cast<ULONG>(bytes.size())), "initRead");
  return input;
}

Input openInput(const std::string& path) {
  if (path == "-") return inputFromBytes(readStandardInput(), "standard input");
  refuseDirectory(path);

  const std::u16string name = fileNameUnits(path);
  qern::Ref<IStream> stream;
  const HRESULT opened =
      SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()), STGM_READ | STGM_SHARE_DENY_WRITE,
                             FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.put());
  if (opened == STG_E_INVALIDFUNCTION) return inputFromBytes(readWholeFile(path), path);
  if (FAILED(opened)) throw UsageError("cannot open " + path + ": " + describeStatus(opened));

  STATSTG stat = {};
  check(stream->Stat(&stat, STATFLAG_NONAME), "Stat of " + path);
  Input input;
  input.codec = createCodec();
  input.size = stat.cbSize.QuadPart;
  input.name = path;
  check(input.codec->init(stream.get()), "init");
  return input;
}

}  // namespace qern::tool
