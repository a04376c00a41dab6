// The registry-script reader: tokens, replacements, and the nesting of roots, keys and values.
#include "shell/registry_script_syntax.h"

namespace qern::shell::script {
namespace {

constexpr size_t kMaxNesting = 64;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct Token {
  std::u16string text;
  bool quoted = false;
};

bool isSpace(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\v' || unit == u'\f';
}

char16_t upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? char16_t(unit - 0x20) : unit; }

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::u16string_view viewOf(LPCOLESTR text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text));
}

bool tokenize(std::u16string_view script, std::vector<Token>& tokens) {
  size_t i = 0;
  const size_t n = script.size();
  while (i < n) {
    if (isSpace(script[i])) {
      ++i;
      continue;
    }
    Token token;
    if (script[i] == u'\'') {
      token.quoted = true;
      ++i;
      while (true) {
        if (i >= n) return false;  // unterminated quote
        if (script[i] == u'\'') {
          if (i + 1 < n && script[i + 1] == u'\'') {
            token.text.push_back(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text.push_back(script[i++]);
      }
      if (i < n && !isSpace(script[i])) return false;  // text glued to a quoted token
    } else {
      while (i < n && !isSpace(script[i])) {
        if (script[i] == u'\'') return false;  // a quote inside a bare token
        token.text.push_back(script[i++]);
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const RegistryMapEntry* map, std::u16string_view modulePath)
      : tokens_(std::move(tokens)), map_(map), modulePath_(modulePath) {}

  bool parse(std::vector<ScriptRoot>& roots) {
    roots.clear();
    while (pos_ < tokens_.size()) {
      const Token& token = tokens_[pos_++];
      ScriptRoot root;
      if (token.quoted || !rootKey(token.text, root.key)) return false;
      if (!takeBare(u"{") || !parseEntries(root.entries, 1)) return false;
      roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  static bool rootKey(std::u16string_view name, HKEY& key) {
    if (equalsIgnoringCase(name, u"HKCR") || equalsIgnoringCase(name, u"HKEY_CLASSES_ROOT")) {
      key = HKEY_CLASSES_ROOT;
    } else if (equalsIgnoringCase(name, u"HKCU") || equalsIgnoringCase(name, u"HKEY_CURRENT_USER")) {
      key = HKEY_CURRENT_USER;
    } else if (equalsIgnoringCase(name, u"HKLM") || equalsIgnoringCase(name, u"HKEY_LOCAL_MACHINE")) {
      key = HKEY_LOCAL_MACHINE;
    } else {
      return false;
    }
    return true;
  }

  bool atBare(std::u16string_view text) const {
    return pos_ < tokens_.size() && !tokens_[pos_].quoted && equalsIgnoringCase(tokens_[pos_].text, text);
  }

  bool takeBare(std::u16string_view text) {
    if (!atBare(text)) return false;
    ++pos_;
    return true;
  }

  // A token that may serve as a name or a text: quoted, or bare and neither punctuation nor keyword.
  bool takeWord(std::u16string& expanded) {
    if (pos_ >= tokens_.size()) return false;
    const Token& token = tokens_[pos_];
    if (!token.quoted) {
      for (std::u16string_view reserved : {u"{", u"}", u"=", u"NoRemove", u"ForceRemove", u"Delete", u"val"})
        if (equalsIgnoringCase(token.text, reserved)) return false;
    }
    ++pos_;
    return expand(token.text, expanded);
  }

  bool parseEntries(std::vector<ScriptEntry>& entries, size_t depth) {
    if (depth > kMaxNesting) return false;
    while (true) {
      if (pos_ >= tokens_.size()) return false;  // the closing brace is missing
      if (takeBare(u"}")) return true;
      ScriptEntry entry;
      if (!parseEntry(entry, depth)) return false;
      entries.push_back(std::move(entry));
    }
  }

  bool parseEntry(ScriptEntry& entry, size_t depth) {
    if (takeBare(u"NoRemove")) {
      entry.marker = Marker::noRemove;
    } else if (takeBare(u"ForceRemove")) {
      entry.marker = Marker::forceRemove;
    }
    if (takeBare(u"val")) {
      entry.isNamedValue = true;
      if (entry.marker == Marker::forceRemove) return false;
      if (!takeWord(entry.name) || entry.name.empty() || entry.name.size() > kMaxValueNameLength) return false;
      entry.hasData = true;
      return takeBare(u"=") && parseData(entry.data);
    }
    if (!takeWord(entry.name) || entry.name.empty() || entry.name.size() > kMaxKeyNameLength ||
        entry.name.find(u'\\') != std::u16string::npos)
      return false;
    if (takeBare(u"=")) {
      entry.hasData = true;
      if (!parseData(entry.data)) return false;
    }
    if (takeBare(u"{")) return parseEntries(entry.entries, depth + 1);
    return true;
  }

  bool parseData(ScriptData& data) {
    if (takeBare(u"s")) {
      data.type = REG_SZ;
      return takeWord(data.text);
    }
    if (takeBare(u"d")) {
      data.type = REG_DWORD;
      return takeWord(data.text) && parseNumber(data.text, data.number);
    }
    return false;
  }

  // Decimal, or hexadecimal after 0x; at most 32 bits.
  static bool parseNumber(std::u16string_view text, DWORD& number) {
    uint64_t value = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    if (text.empty()) return false;
    for (char16_t unit : text) {
      unsigned digit = 0;
      if (unit >= u'0' && unit <= u'9') {
        digit = unit - u'0';
      } else if (base == 16 && upper(unit) >= u'A' && upper(unit) <= u'F') {
        digit = upper(unit) - u'A' + 10;
      } else {
        return false;
      }
      value = value * base + digit;
      if (value > 0xFFFFFFFFull) return false;
    }
    number = DWORD(value);
    return true;
  }

  bool expand(std::u16string_view raw, std::u16string& out) const {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != u'%') {
        out.push_back(raw[i]);
        continue;
      }
      const size_t close = raw.find(u'%', i + 1);
      if (close == std::u16string_view::npos) return false;
      const std::u16string_view name = raw.substr(i + 1, close - i - 1);
      if (name.empty()) {
        out.push_back(u'%');
      } else {
        std::u16string_view value;
        if (!lookup(name, value)) return false;
        out += value;
      }
      i = close;
    }
    return true;
  }

  bool lookup(std::u16string_view name, std::u16string_view& value) const {
    for (const RegistryMapEntry* entry = map_; entry && entry->szKey; ++entry) {
      if (!equalsIgnoringCase(viewOf(entry->szKey), name)) continue;
      if (!entry->szData) return false;  // a value that could not be made
      value = viewOf(entry->szData);
      return true;
    }
    if (equalsIgnoringCase(name, u"MODULE") && !modulePath_.empty()) {
      value = modulePath_;
      return true;
    }
    return false;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  const RegistryMapEntry* map_;
  std::u16string_view modulePath_;
};

}  // namespace

bool parseRegistryScript(std::u16string_view script, const RegistryMapEntry* map, std::u16string_view modulePath,
                         std::vector<ScriptRoot>& roots) {
  std::vector<Token> tokens;
  if (!tokenize(script, tokens)) return false;
  return Parser(std::move(tokens), map, modulePath).parse(roots);
}

}  // namespace qern::shell::script
