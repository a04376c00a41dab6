// The interface definition shell/qern.idl against the published slot table and the host header's identifiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qern/qern.h"
#include "tests/shell/slot_table.h"

namespace {

struct IdlParameter {
  std::string direction;
  std::string type;
  std::string name;
};

struct IdlMethod {
  std::string attributes;
  std::string name;
  std::vector<IdlParameter> parameters;
};

struct IdlInterface {
  std::string attributes;
  std::string name;
  std::string base;
  std::vector<IdlMethod> methods;
};

std::string readIdl() {
  std::ifstream file(std::string(QERN_SOURCE_DIR) + "/shell/qern.idl");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string collapseSpaces(const std::string& text) { return std::regex_replace(trim(text), std::regex(R"(\s+)"), " "); }

// Splits at commas outside square brackets and parentheses.
std::vector<std::string> splitTopLevel(const std::string& text) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string current;
  for (char c : text) {
    if (c == '[' || c == '(') ++depth;
    if (c == ']' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!trim(current).empty()) parts.push_back(trim(current));
  return parts;
}

// An IDL type written in the type library's notation, e.g. "unsigned long*" as VT_PTR(VT_UI4).
std::string typeLibraryType(std::string idlType) {
  int pointers = 0;
  while (!idlType.empty() && (idlType.back() == '*' || idlType.back() == ' ')) {
    if (idlType.back() == '*') ++pointers;
    idlType.pop_back();
  }
  static const std::map<std::string, std::string> baseTypes = {
      {"unsigned char", "VT_UI1"}, {"char", "VT_I1"},         {"unsigned short", "VT_UI2"},
      {"short", "VT_I2"},          {"unsigned long", "VT_UI4"}, {"long", "VT_I4"},
      {"int", "VT_INT"},           {"float", "VT_R4"},          {"double", "VT_R8"},
      {"DATE", "VT_DATE"},         {"BSTR", "VT_BSTR"},         {"VARIANT_BOOL", "VT_BOOL"},
      {"VARIANT", "VT_VARIANT"},
  };
  const std::string base = collapseSpaces(idlType);
  const auto known = baseTypes.find(base);
  std::string result = known != baseTypes.end() ? known->second : "USERDEFINED(" + base + ")";
  for (int i = 0; i < pointers; ++i) result = "VT_PTR(" + result + ")";
  return result;
}

IdlParameter parseParameter(const std::string& text) {
  static const std::regex form(R"(^(?:\[([^\]]*)\])?\s*(.*?[\s*])(\w+)$)");
  std::smatch match;
  if (!std::regex_match(text, match, form)) return {"?", "?", text};
  std::string direction;
  for (const std::string& attribute : splitTopLevel(match[1].str())) {
    if (!direction.empty()) direction += ",";
    direction += attribute;
  }
  return {direction, typeLibraryType(match[2].str()), match[3].str()};
}

std::vector<IdlInterface> parseInterfaces(const std::string& idl) {
  static const std::regex interfaceForm(R"(\[([^\]]*)\]\s*interface\s+(\w+)\s*:\s*(\w+)\s*\{([^}]*)\})");
  static const std::regex methodForm(R"(\[([^\]]*)\]\s*HRESULT\s+(\w+)\s*\(([^;]*)\)\s*;)");
  std::vector<IdlInterface> interfaces;
  for (std::sregex_iterator it(idl.begin(), idl.end(), interfaceForm), end; it != end; ++it) {
    IdlInterface parsed{(*it)[1].str(), (*it)[2].str(), (*it)[3].str(), {}};
    const std::string body = (*it)[4].str();
    for (std::sregex_iterator m(body.begin(), body.end(), methodForm); m != end; ++m) {
      IdlMethod method{collapseSpaces((*m)[1].str()), (*m)[2].str(), {}};
      for (const std::string& parameter : splitTopLevel(collapseSpaces((*m)[3].str()))) {
        method.parameters.push_back(parseParameter(parameter));
      }
      parsed.methods.push_back(method);
    }
    interfaces.push_back(parsed);
  }
  return interfaces;
}

std::string registryForm(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string methodAttributes(const qern::testing::PublishedSlot& slot) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", slot.memberId());
  return std::string(slot.propertyGet ? "propget, " : "") + "id(" + id + "), helpstring(\"" + slot.helpString() +
         "\")";
}

class IdlDrift : public ::testing::Test {
 protected:
  void SetUp() override {
    idl_ = readIdl();
    ASSERT_FALSE(idl_.empty()) << "shell/qern.idl not readable under " << QERN_SOURCE_DIR;
    interfaces_ = parseInterfaces(idl_);
  }
  std::string idl_;
  std::vector<IdlInterface> interfaces_;
};

TEST_F(IdlDrift, InterfacesExtendEachOtherWithTheHeadersIdentifiers) {
  ASSERT_EQ(interfaces_.size(), 3u);
  const struct {
    const char* name;
    const char* base;
    const IID* iid;
    const char* helpString;
  } expected[] = {
      {"ISQERN", "IUnknown", &IID_ISQERN, "ISQERN Interface"},
      {"ISQERN2", "ISQERN", &IID_ISQERN2, "ISQERN2 Interface"},
      {"ISQERN3", "ISQERN2", &IID_ISQERN3, "ISQERN3 Interface"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const IdlInterface& parsed = interfaces_[i];
    EXPECT_EQ(parsed.name, expected[i].name);
    EXPECT_EQ(parsed.base, expected[i].base);
    EXPECT_NE(parsed.attributes.find("uuid(" + registryForm(*expected[i].iid) + ")"), std::string::npos)
        << parsed.name;
    EXPECT_NE(parsed.attributes.find(std::string("helpstring(\"") + expected[i].helpString + "\")"),
              std::string::npos)
        << parsed.name;
    EXPECT_EQ(parsed.attributes.find("dual"), std::string::npos) << parsed.name;
    EXPECT_EQ(parsed.attributes.find("oleautomation"), std::string::npos) << parsed.name;
  }
}

TEST_F(IdlDrift, MethodsMatchTheSlotTableInOrderIdsAndParameters) {
  std::vector<std::pair<std::string, const IdlMethod*>> declared;
  for (const IdlInterface& parsed : interfaces_) {
    for (const IdlMethod& method : parsed.methods) declared.emplace_back(parsed.name, &method);
  }
  const auto& published = qern::testing::publishedSlots();
  ASSERT_EQ(declared.size(), published.size());
  for (std::size_t i = 0; i < published.size(); ++i) {
    const auto& slot = published[i];
    const auto& [interfaceName, method] = declared[i];
    SCOPED_TRACE("slot " + std::to_string(slot.slot) + " " + slot.name);
    EXPECT_EQ(interfaceName, slot.interfaceName);
    EXPECT_EQ(method->name, slot.name);
    EXPECT_EQ(method->attributes, methodAttributes(slot));
    ASSERT_EQ(method->parameters.size(), slot.parameters.size());
    for (std::size_t p = 0; p < slot.parameters.size(); ++p) {
      EXPECT_EQ(method->parameters[p].direction, slot.parameters[p].direction) << slot.parameters[p].name;
      EXPECT_EQ(method->parameters[p].type, slot.parameters[p].type) << slot.parameters[p].name;
      EXPECT_EQ(method->parameters[p].name, slot.parameters[p].name);
    }
  }
}

TEST_F(IdlDrift, LibraryAndClassCarryTheirIdentifiersVersionAndHelpStrings) {
  static const std::regex libraryForm(R"(\[([^\]]*)\]\s*library\s+(\w+)\s*\{)");
  std::smatch library;
  ASSERT_TRUE(std::regex_search(idl_, library, libraryForm));
  EXPECT_EQ(library[2].str(), "BrelmarkQERNLib");
  const std::string attributes = collapseSpaces(library[1].str());
  EXPECT_EQ(attributes, "uuid(" + registryForm(LIBID_BrelmarkQERNLib) +
                            "), version(10.0), lcid(0x0409), helpstring(\"QERN Library 10.0\")");
  EXPECT_NE(idl_.find("importlib(\"stdole2.tlb\");"), std::string::npos);

  static const std::regex classForm(R"(\[([^\]]*)\]\s*coclass\s+(\w+)\s*\{([^}]*)\})");
  std::smatch coclass;
  ASSERT_TRUE(std::regex_search(idl_, coclass, classForm));
  EXPECT_EQ(coclass[2].str(), "QERN");
  EXPECT_EQ(collapseSpaces(coclass[1].str()),
            "uuid(" + registryForm(CLSID_QERN) + "), helpstring(\"QERN Class 10.0\")");
  EXPECT_EQ(collapseSpaces(coclass[3].str()),
            "[default] interface ISQERN; interface ISQERN2; interface ISQERN3;");
}

TEST_F(IdlDrift, HeaderRecordHasItsFourFieldsInOrder) {
  static const std::regex recordForm(R"(typedef\s+struct\s+QERNHeaderDataTag\s*\{([^}]*)\}\s*QERNHeaderDataTag\s*;)");
  std::smatch record;
  ASSERT_TRUE(std::regex_search(idl_, record, recordForm));
  EXPECT_EQ(collapseSpaces(record[1].str()),
            "unsigned short recordType; unsigned short schema; unsigned long byteValueLength; "
            "unsigned long headerLength;");
}

}  // namespace
