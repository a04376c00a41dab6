// Shared pieces of the shell tests: a module-count check, a stand-in outer object and creation helpers.
#pragma once

#include <gtest/gtest.h>

#include "qern/qern.h"
#include "qern_base/com_ref.h"
#include "shell/module_count.h"
#include "shell/object_creator.h"

#if defined(QERN_FAULT_INJECTION)
#include "qern_platform/fault_injection.h"
#endif

namespace qern::testing {

// Fails the test that leaves the module count other than it found it.
class ModuleCountCheck : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = shell::moduleLockCount(); }
  void TearDown() override {
    EXPECT_EQ(shell::moduleLockCount(), baseline_) << "the test left a unit of the module count behind";
  }
  LONG moduleCountChange() const { return shell::moduleLockCount() - baseline_; }

 private:
  LONG baseline_ = 0;
};

#if defined(QERN_FAULT_INJECTION)
// While it lives, the next allocation through new fails, once; every fault kind is disarmed after.
class FailNextNew {
 public:
  FailNextNew() { platform::fault::arm(platform::fault::CallKind::objectNew, 1, platform::fault::Mode::onlyNth); }
  ~FailNextNew() { platform::fault::disarmAll(); }
  FailNextNew(const FailNextNew&) = delete;
  FailNextNew& operator=(const FailNextNew&) = delete;
};
#endif

template <class Interface>
ComRef<Interface> createAlone(REFIID riid) {
  ComRef<Interface> object;
  EXPECT_EQ(shell::createQernObject(nullptr, riid, reinterpret_cast<void**>(object.put())), S_OK);
  return object;
}

// The current count behind an IUnknown, read as AddRef's answer less the one it added.
inline ULONG countOf(IUnknown* object) {
  const ULONG raised = object->AddRef();
  object->Release();
  return raised - 1;
}

// An outer object for aggregation tests. It exposes ISQERN and ISQERN3 of the object it contains,
// refuses ISQERN2 and everything else, counts its references and never deletes itself.
class OuterObject final : public IUnknown {
 public:
  OuterObject() = default;
  OuterObject(const OuterObject&) = delete;
  OuterObject& operator=(const OuterObject&) = delete;

  // The contained object's creation, as a host would ask for it.
  HRESULT aggregate() { return shell::createQernObject(this, IID_IUnknown, reinterpret_cast<void**>(inner_.put())); }
  IUnknown* inner() const { return inner_.get(); }
  void dropInner() { inner_.reset(); }
  LONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if ((IsEqualIID(riid, IID_ISQERN) || IsEqualIID(riid, IID_ISQERN3)) && inner_) {
      return inner_->QueryInterface(riid, out);
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }

 private:
  LONG refs_ = 1;
  ComRef<IUnknown> inner_;
};

}  // namespace qern::testing
