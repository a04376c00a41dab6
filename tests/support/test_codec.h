// TestCodec: a codec with a plain reference count, and a window on its state, for tests below the shell.
#pragma once

#include "codec/codec.h"

namespace qern::testing {

class TestCodec final : public Codec {
 public:
  TestCodec() = default;
  ~TestCodec() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }

  IStream* mainStream() const { return mainStream_.get(); }
  LONGLONG unreadCount() const { return unreadCount_; }
  void setUnreadCount(LONGLONG count) { unreadCount_ = count; }
  ULONG lengthPrefixedStrings() const { return lengthPrefixedStrings_; }
  RecordFrame& current() { return current_; }
  RecordFrame& scratch() { return scratch_; }
  FrameStack& stack() { return stack_; }

 private:
  ULONG refs_ = 1;
};

}  // namespace qern::testing
