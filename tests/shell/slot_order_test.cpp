// The ISQERN3 interface table against the published slot table, slot by slot.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "qern/qern.h"
#include "qern_base/com_ref.h"
#include "shell/object_creator.h"
#include "tests/shell/slot_table.h"

namespace {

// The table slot a virtual member function occupies, decoded from its pointer-to-member under the
// Itanium C++ ABI (GCC and Clang, MinGW included): the pointer field is 1 + the byte offset into the
// table; -1 for a non-virtual function.
template <class MemberFunction>
std::ptrdiff_t slotOf(MemberFunction function) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(MemberFunction) == sizeof(Representation));
  Representation representation;
  std::memcpy(&representation, &function, sizeof representation);
  if ((representation.pointer & 1u) == 0) return -1;
  return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

#define QERN_SLOT_OF(name) {#name, slotOf(&ISQERN3::name)}
// The platform's IUnknown adds a template QueryInterface overload; name the virtual one.
#define QERN_SLOT_OF_QUERY_INTERFACE \
  {"QueryInterface", slotOf(static_cast<HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface))}

// Where the host header actually puts each method of ISQERN3.
const std::map<std::string, std::ptrdiff_t>& declaredSlots() {
  static const std::map<std::string, std::ptrdiff_t> slots = {
      QERN_SLOT_OF_QUERY_INTERFACE, QERN_SLOT_OF(AddRef),        QERN_SLOT_OF(Release),
      QERN_SLOT_OF(UnreadBytesForCurRec), QERN_SLOT_OF(loadHeader), QERN_SLOT_OF(startRecord),
      QERN_SLOT_OF(endRecord),      QERN_SLOT_OF(Size),          QERN_SLOT_OF(initRead),
      QERN_SLOT_OF(close),          QERN_SLOT_OF(reset),         QERN_SLOT_OF(seek),
      QERN_SLOT_OF(loadBlock),      QERN_SLOT_OF(load),          QERN_SLOT_OF(loadDateTime),
      QERN_SLOT_OF(loadTime),       QERN_SLOT_OF(loadTwip),      QERN_SLOT_OF(loadTwipPoint),
      QERN_SLOT_OF(loadTwipRect),   QERN_SLOT_OF(loadTwipSize),  QERN_SLOT_OF(loadEnum),
      QERN_SLOT_OF(loadDouble),     QERN_SLOT_OF(loadFloat),     QERN_SLOT_OF(loadBSTR),
      QERN_SLOT_OF(loadByte),       QERN_SLOT_OF(loadLong),      QERN_SLOT_OF(loadULong),
      QERN_SLOT_OF(loadShort),      QERN_SLOT_OF(loadUShort),    QERN_SLOT_OF(loadDate),
      QERN_SLOT_OF(loadChar),       QERN_SLOT_OF(loadSChar),     QERN_SLOT_OF(load8_16),
      QERN_SLOT_OF(load16_32),      QERN_SLOT_OF(save16_8),      QERN_SLOT_OF(save32_16),
      QERN_SLOT_OF(initWrite),      QERN_SLOT_OF(saveByte),      QERN_SLOT_OF(saveBlock),
      QERN_SLOT_OF(saveChar),       QERN_SLOT_OF(saveSChar),     QERN_SLOT_OF(saveDouble),
      QERN_SLOT_OF(saveShort),      QERN_SLOT_OF(saveUShort),    QERN_SLOT_OF(saveLong),
      QERN_SLOT_OF(saveULong),      QERN_SLOT_OF(saveEnum),      QERN_SLOT_OF(saveBSTR),
      QERN_SLOT_OF(saveDate),       QERN_SLOT_OF(saveTime),      QERN_SLOT_OF(saveDateTime),
      QERN_SLOT_OF(saveTwip),       QERN_SLOT_OF(saveTwipSize),  QERN_SLOT_OF(saveTwipPoint),
      QERN_SLOT_OF(saveTwipRect),   QERN_SLOT_OF(init),          QERN_SLOT_OF(getWriteBuf),
      QERN_SLOT_OF(initRead2),      QERN_SLOT_OF(readHeader),    QERN_SLOT_OF(loadString),
  };
  return slots;
}

#undef QERN_SLOT_OF

TEST(SlotOrder, EveryPublishedMethodSitsInItsSlot) {
  const auto& declared = declaredSlots();
  ASSERT_EQ(declared.size(), 60u) << "a method of ISQERN3 is missing from the check";
  EXPECT_EQ(declared.at("QueryInterface"), 0);
  EXPECT_EQ(declared.at("AddRef"), 1);
  EXPECT_EQ(declared.at("Release"), 2);
  const auto& published = qern::testing::publishedSlots();
  ASSERT_EQ(published.size(), 57u);
  for (const auto& slot : published) {
    const auto found = declared.find(slot.name);
    ASSERT_NE(found, declared.end()) << slot.name;
    EXPECT_EQ(found->second, slot.slot) << slot.name;
  }
}

// The pointer handed out for ISQERN3 is the table itself: calls through raw slots of a real object
// reach the operations the slot table names.
TEST(SlotOrder, RawSlotsOfARealObjectReachTheirOperations) {
  qern::ComRef<ISQERN3> object;
  ASSERT_EQ(qern::shell::createQernObject(nullptr, IID_ISQERN3, reinterpret_cast<void**>(object.put())), S_OK);
  void* const* table = *reinterpret_cast<void* const* const*>(object.get());

  using QueryInterfaceSlot = HRESULT(STDMETHODCALLTYPE*)(ISQERN3*, REFIID, void**);
  using CountSlot = ULONG(STDMETHODCALLTYPE*)(ISQERN3*);
  using LoadFloatSlot = HRESULT(STDMETHODCALLTYPE*)(ISQERN3*, FLOAT*, VARIANT_BOOL*);

  void* same = nullptr;
  EXPECT_EQ(reinterpret_cast<QueryInterfaceSlot>(table[0])(object.get(), IID_ISQERN, &same), S_OK);
  EXPECT_EQ(same, object.get());
  EXPECT_EQ(reinterpret_cast<CountSlot>(table[1])(object.get()), 3u);
  EXPECT_EQ(reinterpret_cast<CountSlot>(table[2])(object.get()), 2u);
  EXPECT_EQ(reinterpret_cast<CountSlot>(table[2])(object.get()), 1u);

  // loadFloat is the one operation whose answer is fixed whatever the state: E_NOTIMPL.
  FLOAT value = 0;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  EXPECT_EQ(reinterpret_cast<LoadFloatSlot>(table[22])(object.get(), &value, &atEnd), E_NOTIMPL);
}

}  // namespace
