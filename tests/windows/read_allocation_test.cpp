// The load-time setting through the real registry, seen in the block that initRead copies into.
// The block is moveable or fixed as the setting chose when the module loaded. The script sets the
// registry row before it starts this program and names the mode the row gives in
// QERN_EXPECTED_READ_ALLOCATION.
//
// The block is observed through the platform, exposing nothing new to hosts: while initRead runs,
// qern.dll's import of GlobalAlloc points at a recorder, and the block recorded is then examined
// with GlobalLock and GlobalHandle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apartment.h"
#include "qern_base/com_ref.h"

namespace {

using qern::ComRef;
using qern::windows_checks::Apartment;
using qern::windows_checks::runInApartment;

using GlobalAllocFunction = HGLOBAL(WINAPI*)(UINT, SIZE_T);

struct Allocation {
  UINT flags;
  SIZE_T bytes;
  HGLOBAL block;
};

GlobalAllocFunction platformGlobalAlloc = nullptr;
std::vector<Allocation> allocations;

HGLOBAL WINAPI recordingGlobalAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL block = platformGlobalAlloc(flags, bytes);
  allocations.push_back({flags, bytes, block});
  return block;
}

// The import address table slot through which `module` calls `function` of `library`.
void** importSlot(HMODULE module, const char* library, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* named = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void writeSlot(void** slot, void* target) {
  DWORD previous = 0;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous);
  *slot = target;
  VirtualProtect(slot, sizeof(void*), previous, &previous);
}

// Where initRead's block went, and what the platform says about it.
struct ObservedBlock {
  bool recorded = false;
  UINT flags = 0;
  SIZE_T bytes = 0;
  bool handleIsTheAddress = false;
  bool handleFromAddressMatches = false;
};

void observeInitRead(ObservedBlock* observed) {
  ComRef<ISQERN> qern;
  ASSERT_EQ(CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, IID_ISQERN,
                             reinterpret_cast<void**>(qern.put())),
            S_OK);
  HMODULE module = GetModuleHandleW(L"qern.dll");
  ASSERT_NE(module, nullptr);
  void** slot = importSlot(module, "kernel32.dll", "GlobalAlloc");
  ASSERT_NE(slot, nullptr) << "qern.dll does not import GlobalAlloc from kernel32.dll";

  platformGlobalAlloc = reinterpret_cast<GlobalAllocFunction>(*slot);
  allocations.clear();
  writeSlot(slot, reinterpret_cast<void*>(&recordingGlobalAlloc));
  BYTE bytes[] = {0x40, 0x0C, 0x02, 0x00, 0x07};
  const HRESULT status = qern->initRead(bytes, sizeof bytes);
  writeSlot(slot, reinterpret_cast<void*>(platformGlobalAlloc));
  ASSERT_EQ(status, S_OK);

  ASSERT_EQ(allocations.size(), 1u) << "initRead allocates one block for its copy";
  const Allocation& allocation = allocations.front();
  ASSERT_NE(allocation.block, nullptr);
  observed->recorded = true;
  observed->flags = allocation.flags;
  observed->bytes = allocation.bytes;
  void* address = GlobalLock(allocation.block);
  ASSERT_NE(address, nullptr);
  observed->handleIsTheAddress = address == allocation.block;
  observed->handleFromAddressMatches = GlobalHandle(address) == allocation.block;
  EXPECT_EQ(std::memcmp(address, bytes, sizeof bytes), 0) << "the block holds the copy";
  GlobalUnlock(allocation.block);

  // The stream over the block reads as usual.
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_TRUE;
  ASSERT_EQ(qern->loadHeader(&header, &atEnd), S_OK);
  USHORT value = 0;
  ASSERT_EQ(qern->loadUShort(&value, &atEnd), S_OK);
  EXPECT_EQ(value, 7);
}

TEST(ReadAllocationSetting, InitReadCopiesIntoABlockOfTheModeTheRegistryChose) {
  const char* expected = std::getenv("QERN_EXPECTED_READ_ALLOCATION");
  ASSERT_NE(expected, nullptr) << "set QERN_EXPECTED_READ_ALLOCATION to moveable or fixed";
  const std::string mode = expected;
  ASSERT_TRUE(mode == "moveable" || mode == "fixed") << mode;

  ObservedBlock observed;
  ASSERT_EQ(runInApartment(Apartment::Multithreaded, [&] { observeInitRead(&observed); }), S_OK);
  ASSERT_TRUE(observed.recorded);
  EXPECT_EQ(observed.bytes, 5u);
  EXPECT_TRUE(observed.handleFromAddressMatches);
  if (mode == "moveable") {
    EXPECT_EQ(observed.flags & GMEM_MOVEABLE, static_cast<UINT>(GMEM_MOVEABLE));
    EXPECT_FALSE(observed.handleIsTheAddress) << "a moveable block's handle is not its address";
  } else {
    EXPECT_EQ(observed.flags & GMEM_MOVEABLE, 0u);
    EXPECT_TRUE(observed.handleIsTheAddress) << "a fixed block's handle is its address";
  }
}

}  // namespace
