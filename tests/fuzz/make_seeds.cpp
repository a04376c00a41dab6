// Writes the fuzz targets' seed corpora, each made by the project's own writers: the component's
// record writer, the module's registry script and registration, the registry's export, and (when
// the tool is built) the tool's `dump --json`.
//
// Usage: qern_fuzz_seeds DIRECTORY; makes DIRECTORY/<target>/ for every target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qern/qern.h"
#include "shell/registry_script.h"

#if defined(QERN_FUZZ_WITH_TOOL)
#include "commands.h"
#include "input.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "qern_fuzz_seeds: %s failed: 0x%08x\n", what, static_cast<unsigned>(hr));
    std::exit(1);
  }
}

void save(const fs::path& directory, const std::string& name, const Bytes& bytes) {
  fs::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ISQERN3* createObject() {
  IClassFactory* factory = nullptr;
  check(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory)), "DllGetClassObject");
  ISQERN3* object = nullptr;
  check(factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&object)), "CreateInstance");
  factory->Release();
  return object;
}

Bytes takeBuffer(ISQERN3* q) {
  BYTE* buffer = nullptr;
  ULONG count = 0;
  check(q->getWriteBuf(&buffer, &count), "getWriteBuf");
  Bytes bytes(buffer, buffer + count);
  CoTaskMemFree(buffer);
  return bytes;
}

void saveText(ISQERN3* q, const std::u16string& text) {
  BSTR value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  check(q->saveBSTR(value), "saveBSTR");
  SysFreeString(value);
}

// Record streams, each written through the component.
std::vector<std::pair<std::string, Bytes>> writtenStreams() {
  std::vector<std::pair<std::string, Bytes>> streams;
  ISQERN3* q = createObject();
  const auto finish = [&](const char* name) { streams.emplace_back(name, takeBuffer(q)); };

  check(q->initWrite(), "initWrite");
  check(q->startRecord(12, 0x0550), "startRecord");
  check(q->saveUShort(7), "saveUShort");
  check(q->startRecord(13, 0x0550), "startRecord");
  saveText(q, u"abc");
  check(q->saveDate(45000.5), "saveDate");
  check(q->endRecord(), "endRecord");
  check(q->saveDateTime(45000.5), "saveDateTime");
  check(q->startRecord(2000, 0x0551), "startRecord");
  check(q->saveTwipRect(2, 4, 1, 3), "saveTwipRect");
  saveText(q, u"\u00E9\u20AC");
  std::vector<BYTE> filler(300, 0x5A);
  check(q->saveBlock(filler.data(), static_cast<ULONG>(filler.size())), "saveBlock");
  check(q->endRecord(), "endRecord");
  check(q->endRecord(), "endRecord");
  finish("nested-session");

  check(q->initWrite(), "initWrite");
  check(q->startRecord(1, 0x0550), "startRecord");
  check(q->saveByte(0x41), "saveByte");
  check(q->saveSChar(-2), "saveSChar");
  check(q->saveShort(-300), "saveShort");
  check(q->saveLong(-70000), "saveLong");
  check(q->saveULong(0xCAFEF00D), "saveULong");
  check(q->saveDouble(1.0), "saveDouble");
  check(q->save16_8(300), "save16_8");
  check(q->save32_16(40000), "save32_16");
  check(q->saveEnum(5), "saveEnum");
  check(q->saveTwip(70000), "saveTwip");
  check(q->saveTwipPoint(1, 40000), "saveTwipPoint");
  check(q->saveTwipSize(40000, 2), "saveTwipSize");
  check(q->saveTime(0.75), "saveTime");
  saveText(q, u"");
  saveText(q, std::u16string(u"a\0b", 3));
  saveText(q, u"\xD83D\xDE00 \xD800");
  check(q->endRecord(), "endRecord");
  finish("every-value");

  check(q->initWrite(), "initWrite");
  for (USHORT depth = 0; depth < 10; ++depth) {
    check(q->startRecord(static_cast<USHORT>(100 + depth), depth % 2 ? 0x0551 : 0x0550), "startRecord");
    check(q->saveByte(static_cast<BYTE>(depth)), "saveByte");
  }
  for (int depth = 0; depth < 10; ++depth) check(q->endRecord(), "endRecord");
  finish("deep-nesting");

  check(q->initWrite(), "initWrite");
  for (const USHORT type : {USHORT{0}, USHORT{7}, USHORT{1023}, USHORT{1024}, USHORT{65535}}) {
    for (const USHORT schema : {USHORT{0x0550}, USHORT{0x8000}}) {
      check(q->startRecord(type, schema), "startRecord");
      check(q->endRecord(), "endRecord");
    }
  }
  finish("header-forms");
  q->Release();
  return streams;
}

void push(Bytes& out, std::initializer_list<int> values) {
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
}

// read: the stream behind a 2-byte length, then a program that walks it in several ways.
void readSeeds(const fs::path& root, const std::vector<std::pair<std::string, Bytes>>& streams) {
  // A few forms the writer never makes: counted strings, a 4-byte length for 2 bytes, header bit 11.
  std::vector<std::pair<std::string, Bytes>> all = streams;
  all.emplace_back("hex-counted-string", Bytes{0x50, 0x05, 0x08, 0x00, 0x00, 0x00, 0x04, 0x78, 0x79, 0x7A, 0x00});
  all.emplace_back("hex-long-length", Bytes{0xC0, 0x03, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x08, 0x05});
  const std::vector<std::pair<std::string, Bytes>> programs = {
      {"walk", {0, 0, 8, 25, 0, 1, 8, 0, 25, 0, 0, 0}},
      {"values", {1, 0, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 11, 4, 5, 6, 7, 9, 10, 12, 28, 27}},
      {"variants", {2, 0, 26, 0, 26, 1, 26, 2, 26, 3, 26, 4, 26, 5, 26, 6, 26, 7, 26, 8, 26, 9, 26, 10}},
      {"moves", {0, 0, 2, 0, 3, 0, 2, 0xFF, 0xFF, 3, 20, 0, 0, 10, 24, 29, 0, 30, 1, 0}},
      // The re-entrant mode: each step plans a call back (kind, nth, rebinding), then one operation.
      {"reentrant", {3, 2, 0, 0, 8, 0, 1, 1, 10, 0, 0, 3, 17, 2, 1, 1, 8, 5, 0, 5, 0, 4, 2, 0, 0}},
  };
  for (const auto& [name, stream] : all) {
    for (const auto& [programName, program] : programs) {
      Bytes seed;
      push(seed, {static_cast<int>(stream.size() >> 8), static_cast<int>(stream.size() & 0xFF)});
      seed.insert(seed.end(), stream.begin(), stream.end());
      seed.insert(seed.end(), program.begin(), program.end());
      save(root / "read", name + "-" + programName, seed);
    }
  }
}

// write: sessions in the write target's operation codes.
void writeSeeds(const fs::path& root) {
  const std::vector<std::pair<std::string, Bytes>> programs = {
      // initWrite; 12 { ushort 7; 13 { "abc"; date }; datetime; 2000/0x0551 { rect; text; 300 bytes } }; buffer
      {"nested-session", {0, 1, 0, 12, 0, 10, 0, 7, 1, 0, 13, 0, 22, 3, 0, 0x61, 0, 0x62, 0, 0x63, 24, 0, 0, 0xAF, 0xC8,
                          0, 0, 0xA8, 0xC0, 3, 26, 0, 0, 0xAF, 0xC8, 0, 0, 0xA8, 0xC0, 1, 6, 0x07, 0xD0, 2, 21, 0, 0,
                          0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 3, 22, 2, 0x00, 0xE9, 0x20, 0xAC, 14, 0xFE, 3, 3, 5}},
      {"every-value", {0, 1, 0, 1, 0, 6, 0x41, 7, 0x42, 8, 0xFE, 9, 0xFE, 0xD4, 10, 0xBE, 0xEF, 11, 0xFF, 0xFE, 0xEE,
                       0x90, 12, 0xCA, 0xFE, 0xF0, 0x0D, 13, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 15, 0x01, 0x2C, 16, 0, 0,
                       0x9C, 0x40, 17, 0, 0, 0, 5, 18, 0, 1, 0x11, 0x70, 19, 0, 0, 0, 1, 0, 0, 0x9C, 0x40, 23, 25, 0,
                       0, 0, 0, 0, 0, 0x54, 0x60, 3, 5, 27}},
      {"deep-nesting", {0, 1, 0, 100, 0, 1, 0, 101, 2, 1, 0, 102, 0, 1, 0, 103, 2, 1, 5, 1, 0, 3, 3, 3, 3, 3, 5}},
      {"open-records-at-initWrite", {0, 1, 0, 1, 0, 1, 0, 2, 0, 6, 9, 0, 3, 6, 8, 3, 3, 5, 1, 4, 3, 3, 5}},
      {"types-and-schemas", {0, 1, 4, 0, 3, 1, 5, 2, 3, 1, 7, 3, 0x12, 0x34, 3, 1, 6, 0x40, 0x00, 0, 14, 0xFF, 3, 5}},
      // The re-entrant mode over an empty host stream: records written into it while it calls back.
      {"reentrant-records", {0xFF, 1, 0, 0, 20, 0, 12, 1, 1, 0, 0, 22, 0, 0, 0, 7, 1, 0, 1, 21, 1, 1, 3, 24,
                             2, 0, 2, 0, 3, 0, 4, 5, 0, 1, 21, 0, 0, 0}},
  };
  for (const auto& [name, program] : programs) save(root / "write", name, program);
}

// text: the bytes saveBSTR stores for a few strings, and the strings' own units.
void textSeeds(const fs::path& root) {
  const std::vector<std::pair<std::string, std::u16string>> texts = {
      {"ascii", u"record stream"},
      {"accents", u"\u00E9t\u00E9 \u20AC"},
      {"pair", u"\xD83D\xDE00"},
      {"lone-surrogates", u"\xD800 \xDC00 \xD800\xD800\xDC00"},
      {"zero-unit", std::u16string(u"a\0b", 3)},
  };
  ISQERN3* q = createObject();
  for (const auto& [name, text] : texts) {
    check(q->initWrite(), "initWrite");
    check(q->startRecord(1, 0x0550), "startRecord");
    saveText(q, text);
    check(q->endRecord(), "endRecord");
    const Bytes record = takeBuffer(q);
    Bytes utf8 = {0x05};
    utf8.insert(utf8.end(), record.begin() + 3, record.end());  // the body: a 1-byte length header
    save(root / "text", name + "-utf8", utf8);
    Bytes utf16 = {0x07};
    for (char16_t unit : text) push(utf16, {unit & 0xFF, unit >> 8});
    save(root / "text", name + "-utf16", utf16);
  }
  q->Release();
}

std::string exportedRegistry() {
  size_t needed = 0;
  QernRegistryExportText(nullptr, 0, &needed);
  std::string text(needed, '\0');
  QernRegistryExportText(text.data(), text.size(), &needed);
  return text;
}

// registry_script: the module's own script; reg_text: the registry after the module registered
// itself, and one holding every value type the export writes.
void registrySeeds(const fs::path& root) {
  std::ifstream file(QERN_SOURCE_DIR "/shell/qern.rgs", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Bytes ansi = {0x01};
  ansi.insert(ansi.end(), script.begin(), script.end());
  save(root / "registry_script", "module-script-ansi", ansi);
  Bytes wide = {0x00};
  for (char c : script) push(wide, {static_cast<unsigned char>(c), 0});
  save(root / "registry_script", "module-script-utf16", wide);

  QernRegistryReset();
  check(DllRegisterServer(), "DllRegisterServer");
  const std::string registered = exportedRegistry();
  save(root / "reg_text", "module-registered", Bytes(registered.begin(), registered.end()));

  QernRegistryReset();
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Seed\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const DWORD number = 0x01020304;
  RegSetValueExA(key, "dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  static const char kText[] = "a \"quoted\" \\ text";
  RegSetValueExA(key, "text", 0, REG_SZ, reinterpret_cast<const BYTE*>(kText), sizeof kText);
  static const char kDefault[] = "default";
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefault), sizeof kDefault);
  const BYTE binary[] = {0, 1, 2, 0xFF};
  RegSetValueExA(key, "binary", 0, REG_BINARY, binary, sizeof binary);
  static const char kExpand[] = "%PATH%";
  RegSetValueExA(key, "expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(kExpand), sizeof kExpand);
  static const char kMulti[] = "a\0b\0";  // two strings and the empty one that ends the list
  RegSetValueExA(key, "multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kMulti), sizeof kMulti);
  RegCloseKey(key);
  const std::string values = exportedRegistry();
  save(root / "reg_text", "value-types", Bytes(values.begin(), values.end()));
  QernRegistryReset();
}

#if defined(QERN_FUZZ_WITH_TOOL)
// build_json: what `dump --json` prints for each written stream.
void buildSeeds(const fs::path& root, const std::vector<std::pair<std::string, Bytes>>& streams) {
  for (const auto& [name, stream] : streams) {
    qern::tool::Input input = qern::tool::inputFromBytes(stream, name);
    qern::tool::DumpOptions options;
    options.json = true;
    std::ostringstream out;
    std::ostringstream err;
    if (qern::tool::dumpInput(input, nullptr, options, out, err) != 0) {
      std::fprintf(stderr, "qern_fuzz_seeds: dump of %s: %s\n", name.c_str(), err.str().c_str());
      std::exit(1);
    }
    const std::string json = out.str();
    save(root / "build_json", name, Bytes(json.begin(), json.end()));
  }
}

// schema: a schema naming every kind, a zero byte, then each written stream.
void schemaSeeds(const fs::path& root, const std::vector<std::pair<std::string, Bytes>>& streams) {
  static const char kSchema[] = R"({"records": [
      {"type": 12, "name": "outer", "body": [{"name": "id", "kind": "ushort"}, {"repeat": ["record"]}]},
      {"type": 13, "body": ["string", "date", {"repeat": ["byte"]}]},
      {"type": 2000, "schema": 1361, "body": ["twipRect", "string", "dateTime", "block:2"]},
      {"type": 1, "body": ["char", "schar", "short", "long", "ulong", "double", "8_16", "16_32", "enum", "twip",
                          "twipPoint", "twipSize", "time"]}]})";
  for (const auto& [name, stream] : streams) {
    Bytes seed(kSchema, kSchema + sizeof kSchema - 1);
    seed.push_back(0);
    seed.insert(seed.end(), stream.begin(), stream.end());
    save(root / "schema", name, seed);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qern_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const fs::path root = argv[1];
  const auto streams = writtenStreams();
  readSeeds(root, streams);
  writeSeeds(root);
  textSeeds(root);
  registrySeeds(root);
#if defined(QERN_FUZZ_WITH_TOOL)
  buildSeeds(root, streams);
  schemaSeeds(root, streams);
#endif
  return 0;
}
