// Reading and writing the registry export format; reading checks everything before the tree sees a change.
#include "registry_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "text_units.h"

namespace qern::platform::registry {
namespace {

// Both headers are matched against the trimmed first line exactly, case included. The version 5
// one is also the line that writeRegistryText starts its output with.
constexpr std::u16string_view kHeaderVersion5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeaderVersion4 = u"REGEDIT4";
// Eight hex digits fill a uint32_t exactly, so readHexNumber never shifts a digit out of the top.
constexpr size_t kMaxHexDigits = 8;

// One accepted spelling pair for a root. Section headers may use either name in any case; the
// writer takes the name from the root key instead.
struct RootName {
  std::u16string_view longName;
  std::u16string_view shortName;
  Root root;
};
constexpr RootName kRootNames[] = {
    {u"HKEY_CLASSES_ROOT", u"HKCR", Root::ClassesRoot},
    {u"HKEY_CURRENT_USER", u"HKCU", Root::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", Root::LocalMachine},
};

// Compares unit by unit after folding, so "hkcu" matches "HKCU". The length check comes first
// because the loop indexes b by a's length.
bool equalsFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (text::foldCase(a[i]) != text::foldCase(b[i])) return false;
  return true;
}

bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

std::u16string_view trimmed(std::u16string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return line;
}

// Splits the decoded text into lines without their line ends. A carriage return is allowed only
// right before a line feed; NUL is not allowed anywhere.
bool splitLines(std::u16string_view text, std::vector<std::u16string>& lines, DWORD& errorLine) {
  // Text that ends in a line feed gives one last empty line, and empty text gives a single empty
  // line, so a successful split never leaves the list empty.
  size_t start = 0;
  while (true) {
    const size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
    // Only one carriage return is dropped, so a line ending in two of them still holds one and is
    // refused by the next check.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.find(u'\r') != line.npos || line.find(char16_t(0)) != line.npos) {
      errorLine = DWORD(lines.size() + 1);
      return false;
    }
    lines.emplace_back(line);
    if (end == text.npos) return true;
    start = end + 1;
  }
}

// Turns the bytes into UTF-16 lines. A UTF-16LE byte order mark selects two-byte units; anything
// else is read as UTF-8, with its own mark skipped if present.
bool decodeText(const BYTE* bytes, size_t size, std::vector<std::u16string>& lines, DWORD& errorLine) {
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if ((size - 2) % 2 != 0) {
      errorLine = 0;
      return false;
    }
    std::u16string text((size - 2) / 2, u'\0');
    // The units are put together low byte first, so the result does not depend on the byte order
    // of the machine: 41 00 gives 0x0041.
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    return splitLines(text, lines, errorLine);
  }
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  // Decoded line by line, so that malformed UTF-8 is blamed on its own line.
  const std::string_view narrow(reinterpret_cast<const char*>(bytes), size);
  std::u16string text;
  size_t start = 0;
  DWORD lineNumber = 1;
  while (true) {
    // Cutting at a line feed byte is sound before decoding, because that byte never occurs inside
    // a multi-byte UTF-8 sequence.
    const size_t end = narrow.find('\n', start);
    // The line feed stays in the piece, so that splitLines still finds the line ends in the joined
    // text.
    const std::string_view line = narrow.substr(start, end == narrow.npos ? narrow.npos : end - start + 1);
    bool malformed = false;
    text += text::utf16FromUtf8(line, &malformed);
    if (malformed) {
      errorLine = lineNumber;
      return false;
    }
    if (end == narrow.npos) break;
    start = end + 1;
    ++lineNumber;
  }
  return splitLines(text, lines, errorLine);
}

// A reading position within one line. It holds only a view, so the line's text must outlive it.
// The take functions move on only when they match, which lets parseData try one form after another
// from the same place.
class Cursor {
 public:
  explicit Cursor(std::u16string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  // Does no bounds check: callers must know that atEnd() is false.
  char16_t peek() const { return text_[pos_]; }
  void advance(size_t count = 1) { pos_ += count; }
  void skipBlanks() {
    while (!atEnd() && isBlank(peek())) ++pos_;
  }
  bool restIsBlank() {
    skipBlanks();
    return atEnd();
  }
  bool take(char16_t unit) {
    if (atEnd() || peek() != unit) return false;
    ++pos_;
    return true;
  }
  bool takeFolded(std::u16string_view word) {
    // The position never passes the end of the text, so the subtraction cannot wrap, and a word
    // longer than the rest is refused before any comparison.
    if (text_.size() - pos_ < word.size() || !equalsFolded(text_.substr(pos_, word.size()), word)) return false;
    pos_ += word.size();
    return true;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

int hexDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// Reads digits up to the first unit that is not one, and leaves the cursor there for the caller to
// judge. No digits at all, or more than maxDigits, is a failure. "1f)" gives 1, then 1 * 16 + 15 =
// 31, and stops at the bracket.
bool readHexNumber(Cursor& cursor, size_t maxDigits, uint32_t& number) {
  number = 0;
  size_t digits = 0;
  while (!cursor.atEnd() && hexDigit(cursor.peek()) >= 0) {
    if (++digits > maxDigits) return false;
    number = (number << 4) | uint32_t(hexDigit(cursor.peek()));
    cursor.advance();
  }
  return digits > 0;
}

// A quoted text with \\ and \" as its only escapes; the cursor stands on the opening quote.
bool readQuoted(Cursor& cursor, std::u16string& out) {
  if (!cursor.take(u'"')) return false;
  out.clear();
  while (!cursor.atEnd()) {
    const char16_t unit = cursor.peek();
    cursor.advance();
    if (unit == u'"') return true;
    if (unit == u'\\') {
      // A backslash as the last unit has nothing to escape, and peek() would read past the end.
      if (cursor.atEnd()) return false;
      const char16_t escaped = cursor.peek();
      if (escaped != u'\\' && escaped != u'"') return false;
      cursor.advance();
      out.push_back(escaped);
    } else {
      out.push_back(unit);
    }
  }
  // The line ended before a closing quote; a quoted text cannot run on to the next line.
  return false;
}

// Lays the units out as UTF-16LE, the form in which Value keeps strings, and adds a two-byte zero
// if asked: "A" becomes 41 00 00 00.
std::vector<BYTE> wideBytes(std::u16string_view text, bool terminated) {
  std::vector<BYTE> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    bytes.push_back(BYTE(unit & 0xFF));
    bytes.push_back(BYTE(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Turns the lines into section changes without touching the tree. It keeps references to the lines
// and to the result, so both must outlive it. Values are added to the last section read, which
// makes the order of lines matter.
class Parser {
 public:
  Parser(const std::vector<std::u16string>& lines, ParsedText& parsed) : lines_(lines), parsed_(parsed) {}

  bool run(DWORD& errorLine) {
    if (lines_.empty() || !isHeader(trimmed(lines_[0]))) {
      errorLine = 1;
      return false;
    }
    for (next_ = 1; next_ < lines_.size();) {
      // next_ moves on before the line is parsed, so it already points at the following line when
      // parseHexBytes needs a continuation.
      const size_t lineIndex = next_++;
      if (!parseLine(trimmed(lines_[lineIndex]))) {
        // next_ is the index after the last line taken, which equals that line's number counted
        // from 1.
        errorLine = DWORD(next_);  // the last line read, continuation lines included
        return false;
      }
    }
    return true;
  }

 private:
  bool isHeader(std::u16string_view line) {
    if (line == kHeaderVersion5) return true;
    if (line == kHeaderVersion4) {
      ansiStrings_ = true;
      return true;
    }
    return false;
  }

  bool parseLine(std::u16string_view line) {
    if (line.empty() || line.front() == u';') return true;
    if (line.front() == u'[') return parseSection(line);
    return parseValue(line);
  }

  // Splits "[-HKCU\Software\A]" into the remove mark, the root CurrentUser and the path {Software,
  // A}. Two backslashes in a row, or one before the closing bracket, give an empty component and
  // are refused.
  bool parseSection(std::u16string_view line) {
    if (line.size() < 2 || line.back() != u']') return false;
    std::u16string_view inner = line.substr(1, line.size() - 2);
    SectionChange section;
    if (!inner.empty() && inner.front() == u'-') {
      section.remove = true;
      inner.remove_prefix(1);
    }
    size_t start = 0;
    bool first = true;
    while (true) {
      const size_t end = inner.find(u'\\', start);
      const std::u16string_view component = inner.substr(start, end == inner.npos ? inner.npos : end - start);
      if (first) {
        if (!findRoot(component, section.root)) return false;
        first = false;
      } else {
        if (component.empty() || component.size() > kMaxKeyNameLength) return false;
        // Tested before the component is added, so a path holds at most kMaxDepth components and
        // applyParsedText can create it from a root.
        if (section.path.size() >= kMaxDepth) return false;
        section.path.emplace_back(component);
      }
      if (end == inner.npos) break;
      start = end + 1;
    }
    // "[HKCU]" alone is accepted, since values may be set on a root itself.
    if (section.remove && section.path.empty()) return false;  // a root cannot go
    parsed_.sections.push_back(std::move(section));
    return true;
  }

  static bool findRoot(std::u16string_view name, Root& root) {
    for (const RootName& candidate : kRootNames) {
      if (equalsFolded(name, candidate.longName) || equalsFolded(name, candidate.shortName)) {
        root = candidate.root;
        return true;
      }
    }
    return false;
  }

  bool parseValue(std::u16string_view line) {
    // A value needs a section to go into, and a section that removes its key cannot take any.
    if (parsed_.sections.empty() || parsed_.sections.back().remove) return false;
    Cursor cursor(line);
    ValueChange value;
    if (cursor.take(u'@')) {
      // The default value has the empty name, so @ and "" mean the same value.
      value.name.clear();
    } else if (!readQuoted(cursor, value.name)) {
      return false;
    }
    // The length is counted after the escapes are resolved, so an escaped quote counts as one
    // unit.
    if (value.name.size() > kMaxValueNameLength) return false;
    cursor.skipBlanks();
    if (!cursor.take(u'=')) return false;
    cursor.skipBlanks();
    if (!parseData(cursor, value)) return false;
    parsed_.sections.back().values.push_back(std::move(value));
    return true;
  }

  // Chooses the form by how the data starts: a minus sign, a quote, "dword:" or "hex". The first
  // three must be followed by nothing but blanks; parseHexBytes makes its own check of the line
  // end.
  bool parseData(Cursor& cursor, ValueChange& value) {
    if (cursor.atEnd()) return false;
    if (cursor.take(u'-')) {
      value.remove = true;
      return cursor.restIsBlank();
    }
    if (cursor.peek() == u'"') {
      std::u16string text;
      if (!readQuoted(cursor, text) || !cursor.restIsBlank()) return false;
      value.type = REG_SZ;
      // The quoted form shows no terminator, but the stored string includes one, so it is added
      // here. An empty text becomes two zero bytes.
      value.data = wideBytes(text, true);
      return true;
    }
    if (cursor.takeFolded(u"dword:")) {
      uint32_t number = 0;
      if (!readHexNumber(cursor, kMaxHexDigits, number) || !cursor.restIsBlank()) return false;
      value.type = REG_DWORD;
      // The number is stored low byte first: dword:12345678 becomes 78 56 34 12.
      value.data = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
      return true;
    }
    if (cursor.takeFolded(u"hex")) {
      // Plain "hex:" means binary, and a number in brackets replaces that: "hex(2):" gives
      // REG_EXPAND_SZ. Any 32-bit type number is accepted, and the length of the data is not
      // compared with the type.
      uint32_t type = REG_BINARY;
      if (cursor.take(u'(')) {
        if (!readHexNumber(cursor, kMaxHexDigits, type) || !cursor.take(u')')) return false;
      }
      if (!cursor.take(u':')) return false;
      value.type = type;
      if (!parseHexBytes(cursor, value.data)) return false;
      // Version 4 files hold the text types in the ANSI code page; the registry keeps them wide.
      if (ansiStrings_ && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        const std::string narrow(value.data.begin(), value.data.end());
        value.data = wideBytes(text::utf16FromUtf8(narrow), false);
      }
      return true;
    }
    return false;
  }

  // Comma-separated bytes of one or two hex digits; a backslash at the end of a line continues the
  // list on the next one.
  bool parseHexBytes(Cursor& firstLine, std::vector<BYTE>& bytes) {
    // Works on a copy because a continuation replaces the cursor with one for another line. The
    // caller's cursor stays where it was, which does no harm as parseData reads nothing more from
    // it.
    Cursor cursor = firstLine;
    bool wantByte = true;
    bool afterComma = false;
    while (true) {
      cursor.skipBlanks();
      // An empty list is valid, so "hex:" gives no bytes, but a list must not end right after a
      // comma.
      if (cursor.atEnd()) return !afterComma;
      if (cursor.peek() == u'\\') {
        cursor.advance();
        // Only blanks may follow the backslash, and there must be a line left to continue on.
        if (!cursor.restIsBlank() || next_ >= lines_.size()) return false;
        // wantByte and afterComma keep their values across the break, so the comma may stand on
        // either side of it. After "01,\" the next line must bring a byte; a blank line there
        // fails.
        cursor = Cursor(trimmed(lines_[next_++]));
        continue;
      }
      if (wantByte) {
        const int high = hexDigit(cursor.peek());
        if (high < 0) return false;
        cursor.advance();
        int byte = high;
        // One digit is a whole byte: "a" gives 0x0a, while "a5" gives 10 * 16 + 5 = 0xa5. A third
        // digit is refused, as a comma is expected by then.
        if (!cursor.atEnd() && hexDigit(cursor.peek()) >= 0) {
          byte = (high << 4) | hexDigit(cursor.peek());
          cursor.advance();
        }
        bytes.push_back(BYTE(byte));
        wantByte = false;
        afterComma = false;
      } else {
        if (!cursor.take(u',')) return false;
        wantByte = true;
        afterComma = true;
      }
    }
  }

  const std::vector<std::u16string>& lines_;
  ParsedText& parsed_;
  size_t next_ = 0;
  bool ansiStrings_ = false;
};

// The text form of one value, or false when its name cannot be written.
bool appendValue(std::u16string& out, const Value& value) {
  auto appendQuoted = [&out](std::u16string_view text) {
    out.push_back(u'"');
    for (char16_t unit : text) {
      if (unit == u'\\' || unit == u'"') out.push_back(u'\\');
      out.push_back(unit);
    }
    out.push_back(u'"');
  };
  if (value.name.find_first_of(u"\r\n") != std::u16string::npos) return false;
  if (value.name.empty()) {
    out.push_back(u'@');
  } else {
    appendQuoted(value.name);
  }
  out.push_back(u'=');

  const std::vector<BYTE>& data = value.data;
  // A string is quoted only if that loses nothing: whole units, a zero at the end, and no zero or
  // line break inside. Other REG_SZ data falls through to the hex form, so 41 00 without a
  // terminator is written as hex(1):41,00.
  if (value.type == REG_SZ && data.size() >= 2 && data.size() % 2 == 0) {
    // One unit fewer than the data holds, because the terminator is not written: 41 00 00 00 gives
    // the single unit "A".
    std::u16string text(data.size() / 2 - 1, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const bool terminated = data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
    // The length is given because the literal starts with a zero and would otherwise be taken as
    // empty.
    if (terminated && text.find_first_of(std::u16string_view(u"\0\r\n", 3)) == std::u16string::npos) {
      appendQuoted(text);
      return true;
    }
  }
  // The longest text put here is "hex(ffffffff):", 14 characters and the closing zero.
  char digits[16];
  // A REG_DWORD of any other size has no dword form and is written as hex(4) with the bytes it
  // has.
  if (value.type == REG_DWORD && data.size() == 4) {
    const uint32_t number = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24;
    std::snprintf(digits, sizeof digits, "%08x", number);
    out += u"dword:";
    for (const char* c = digits; *c; ++c) out.push_back(char16_t(*c));
    return true;
  }
  if (value.type == REG_BINARY) {
    out += u"hex:";
  } else {
    std::snprintf(digits, sizeof digits, "hex(%x):", unsigned(value.type));
    for (const char* c = digits; *c; ++c) out.push_back(char16_t(*c));
  }
  for (size_t i = 0; i < data.size(); ++i) {
    // The comma goes after every byte but the last, since parseHexBytes refuses a trailing one.
    std::snprintf(digits, sizeof digits, i + 1 < data.size() ? "%02x," : "%02x", unsigned(data[i]));
    for (const char* c = digits; *c; ++c) out.push_back(char16_t(*c));
  }
  return true;
}

// Writes a key, then its subkeys, each section under its full path. Names come from Key::name,
// which keeps the original spelling, and not from the folded map key.
bool appendKey(std::u16string& out, const Key& key, const std::u16string& path, bool isRoot) {
  if (key.name.find_first_of(u"\r\n") != std::u16string::npos) return false;
  // A subkey without values still gets its section, or it would be lost from the export. A root
  // always exists, so it is written only when it has values.
  if (!isRoot || !key.values.empty()) {
    out += u"[" + path + u"]\r\n";
    for (const Value& value : key.values) {
      if (!appendValue(out, value)) return false;
      out += u"\r\n";
    }
    out += u"\r\n";
  }
  for (const auto& [folded, child] : key.children)
    if (!appendKey(out, *child, path + u"\\" + child->name, false)) return false;
  return true;
}

}  // namespace

LSTATUS parseRegistryText(const void* data, size_t size, ParsedText& parsed, DWORD& errorLine) {
  errorLine = 0;
  parsed.sections.clear();
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> lines;
  if (!decodeText(static_cast<const BYTE*>(data), size, lines, errorLine)) return ERROR_INVALID_DATA;
  Parser parser(lines, parsed);
  if (!parser.run(errorLine)) {
    // The parser adds sections as it goes, so those read before the fault are dropped and a caller
    // never sees half a file.
    parsed.sections.clear();
    return ERROR_INVALID_DATA;
  }
  return ERROR_SUCCESS;
}

// Carries out the sections in file order, so "[-HKCU\A]" followed by "[HKCU\A]" replaces the key
// with a fresh one. The caller must hold the registry lock.
void applyParsedText(State& state, const ParsedText& parsed) {
  std::vector<std::u16string_view> components;
  for (const SectionChange& section : parsed.sections) {
    // These are views into the section's own strings, which stay in place while the section is
    // being applied.
    components.assign(section.path.begin(), section.path.end());
    const std::shared_ptr<Key>& root = state.roots[int(section.root)];
    if (section.remove) {
      // Removing a key that does not exist is not an error.
      if (std::shared_ptr<Key> key = walk(root, components)) removeTree(key);
      continue;
    }
    std::shared_ptr<Key> key;
    bool created = false;
    if (createPath(root, components, key, created) != ERROR_SUCCESS) continue;  // depth was checked on reading
    for (const ValueChange& value : section.values) {
      if (value.remove) {
        key->removeValue(value.name);
      } else {
        key->setValue(value.name, value.type, value.data);
      }
    }
  }
}

// The output has CRLF line ends and is UTF-8. The caller's text is assigned only after every root
// has been written, so a failure leaves it as it was.
LSTATUS writeRegistryText(State& state, std::string& text) {
  std::u16string out(kHeaderVersion5);
  out += u"\r\n\r\n";
  for (const auto& root : state.roots)
    if (!appendKey(out, *root, root->name, true)) return ERROR_INVALID_DATA;
  text = text::utf8FromUtf16(out);
  return ERROR_SUCCESS;
}

LSTATUS readFile(const char* path, std::string& bytes) {
  if (!path) return ERROR_INVALID_PARAMETER;
  // Opening a FIFO without O_NONBLOCK would wait for a writer; whatever is opened is then refused
  // unless it is a regular file.
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return ERROR_FILE_NOT_FOUND;
  struct stat status {};
  LSTATUS result = ERROR_SUCCESS;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<unsigned long long>(status.st_size) > kMaxRegistryFileBytes) {
    result = ERROR_CANTREAD;
  } else {
    try {
      // Room for one byte more than fstat gave, so that a file that grew since is read on up to
      // the limit and refused beyond it.
      bytes.assign(static_cast<size_t>(status.st_size) + 1, '\0');
      size_t total = 0;
      for (;;) {
        // Growing before each read when the buffer is full means read() is never asked for 0
        // bytes, whose result of 0 would look like the end of the file.
        if (total == bytes.size()) {
          if (total > kMaxRegistryFileBytes) {
            result = ERROR_CANTREAD;
            break;
          }
          // Doubling stops at one byte over the limit; filling that last byte proves the file is
          // too large.
          bytes.resize(std::min(2 * total, kMaxRegistryFileBytes + 1));
        }
        const ssize_t got = read(descriptor, bytes.data() + total, bytes.size() - total);
        // A signal that interrupts the read is no failure, so the read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result = ERROR_CANTREAD;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
      }
      // Cuts off the spare room: a 100-byte file gets a buffer of 101 and ends at 100.
      bytes.resize(total);
    } catch (const std::bad_alloc&) {
      // Caught here so that the descriptor is still closed below.
      result = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  close(descriptor);
  if (result != ERROR_SUCCESS) bytes.clear();
  return result;
}

}  // namespace qern::platform::registry
