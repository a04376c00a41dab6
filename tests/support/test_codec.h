// TestCodec: a codec with a plain reference count, and a window on its state, for tests below the shell.
#pragma once

#include "codec/codec.h"

namespace qern::testing {

// A codec with no identity of its own: it answers no interface query and is never destroyed through
// its count. Tests derive from it to watch the codec's calls into its own entries.
class InertCodec : public Codec {
 public:
  explicit InertCodec(UINT readAllocMode = GMEM_MOVEABLE) : Codec(readAllocMode) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
};

class TestCodec final : public InertCodec {
 public:
  explicit TestCodec(UINT readAllocMode = GMEM_MOVEABLE) : InertCodec(readAllocMode) {}
  ~TestCodec() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

  IStream* mainStream() const { return mainStream_.get(); }
  LONGLONG unreadCount() const { return unreadCount_; }
  void setUnreadCount(LONGLONG count) { unreadCount_ = count; }
  ULONG countedStrings() const { return Codec::countedStrings() ? 1 : 0; }
  void setStringLimit(ULONGLONG bytes) { stringLimit_ = bytes; }
  RecordFrame& current() { return current_; }
  // Makes `body` the stream the current frame's values go to, taking the frame out of the tree of
  // records written in place (what was written there is dropped).
  void setBody(IStream* body) {
    if (current_.inTree) leaveTree();
    current_.body.assign(body);
  }
  // Moves the outermost open record's bytes out of the tree into its own body, as a close that
  // cannot take them in place does.
  HRESULT keepInOwnBody() { return current_.inTree ? bodyOutOfTree() : S_OK; }
  RecordFrame& scratch() { return scratch_; }
  FrameStack& stack() { return stack_; }

 private:
  ULONG refs_ = 1;
};

}  // namespace qern::testing
