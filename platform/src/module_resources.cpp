// The module-resource table behind FindResourceW, LoadResource, LockResource, SizeofResource and LoadStringW.
#include <dlfcn.h>
#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "qern_platform.h"
#include "text_units.h"

namespace {

// A resource type or name: a number, or a folded string.
struct ResourceId {
  WORD number = 0;
  std::u16string folded;
  bool isNumber = true;

  static ResourceId of(LPCWSTR id) {
    ResourceId result;
    if (IS_INTRESOURCE(id)) {
      result.number = WORD(reinterpret_cast<ULONG_PTR>(id));
      return result;
    }
    const std::u16string_view text(id);
    if (text.size() > 1 && text.size() <= 6 && text[0] == u'#' &&
        std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      unsigned long value = 0;
      for (char16_t c : text.substr(1)) value = value * 10 + (c - u'0');
      if (value <= 0xFFFF) {
        result.number = WORD(value);
        return result;
      }
    }
    result.isNumber = false;
    result.folded = qern::platform::text::foldCase(text);
    return result;
  }
  bool operator==(const ResourceId&) const = default;
};

struct Resource {
  HMODULE module;
  ResourceId type;
  ResourceId name;
  const void* data;
  DWORD size;
};

struct ModuleString {
  HMODULE module;
  UINT id;
  std::u16string text;
};

struct Table {
  std::mutex mutex;
  std::list<Resource> resources;  // a list, so an HRSRC (the entry's address) stays valid
  std::list<ModuleString> strings;
};

// Never destroyed: modules remove their entries from their own static destructors.
Table& table() {
  static Table* instance = new Table;
  return *instance;
}

HMODULE mainProgram() {
#if defined(__EMSCRIPTEN__)
  // WebAssembly has no program headers: the program is the one module, known by any address in it.
  static const HMODULE module = QernModuleFromAddress(reinterpret_cast<const void*>(&table));
#else
  static const HMODULE module = [] {
    HMODULE found = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          // The first object is the program; its handle is where its first loaded segment starts.
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type == PT_LOAD) {
              const ElfW(Addr) start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
              *static_cast<HMODULE*>(out) = QernModuleFromAddress(reinterpret_cast<const void*>(start));
              break;
            }
          }
          return 1;
        },
        &found);
    return found;
  }();
#endif
  return module;
}

HMODULE moduleOrProgram(HMODULE module) { return module ? module : mainProgram(); }

}  // namespace

EXTERN_C HMODULE QernModuleFromAddress(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

EXTERN_C BOOL QernAddModuleResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, DWORD size) {
  if (!module || !type || !name || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Table& resources = table();
  std::lock_guard lock(resources.mutex);
  resources.resources.push_back(Resource{module, ResourceId::of(type), ResourceId::of(name), data, size});
  return TRUE;
}

EXTERN_C BOOL QernAddModuleString(HMODULE module, UINT id, LPCWSTR text) {
  if (!module || !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Table& resources = table();
  std::lock_guard lock(resources.mutex);
  resources.strings.push_back(ModuleString{module, id, std::u16string(text)});
  return TRUE;
}

EXTERN_C void QernRemoveModuleResources(HMODULE module) {
  Table& resources = table();
  std::lock_guard lock(resources.mutex);
  resources.resources.remove_if([module](const Resource& entry) { return entry.module == module; });
  resources.strings.remove_if([module](const ModuleString& entry) { return entry.module == module; });
}

EXTERN_C HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpName || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const HMODULE module = moduleOrProgram(hModule);
  const ResourceId type = ResourceId::of(lpType);
  const ResourceId name = ResourceId::of(lpName);
  Table& resources = table();
  std::lock_guard lock(resources.mutex);
  bool typeSeen = false;
  for (Resource& entry : resources.resources) {
    if (entry.module != module || !(entry.type == type)) continue;
    typeSeen = true;
    if (entry.name == name) return reinterpret_cast<HRSRC>(&entry);
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// The resource's bytes stand in for the loaded block, as they do on the platform.
EXTERN_C HGLOBAL WINAPI LoadResource(HMODULE /*hModule*/, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(reinterpret_cast<const Resource*>(hResInfo)->data);
}

EXTERN_C LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

EXTERN_C DWORD WINAPI SizeofResource(HMODULE /*hModule*/, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const Resource*>(hResInfo)->size;
}

EXTERN_C int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const HMODULE module = moduleOrProgram(hInstance);
  Table& resources = table();
  std::lock_guard lock(resources.mutex);
  for (const ModuleString& entry : resources.strings) {
    if (entry.module != module || entry.id != uID) continue;
    const int length = int(std::min<size_t>(entry.text.size(), INT32_MAX));
    if (cchBufferMax == 0) {
      *reinterpret_cast<const WCHAR**>(lpBuffer) = entry.text.c_str();
      return length;
    }
    const int copied = std::min(length, cchBufferMax - 1);
    std::memcpy(lpBuffer, entry.text.data(), size_t(copied) * sizeof(WCHAR));
    lpBuffer[copied] = 0;
    return copied;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  if (cchBufferMax > 0) lpBuffer[0] = 0;
  return 0;
}
