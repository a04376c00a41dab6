// The fault-injection switch: arming by count, each kind failing its own platform call, live-object counts.
#include <gtest/gtest.h>

#if defined(QERN_FAULT_INJECTION)

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qern_platform.h"
#include "qern_platform/fault_injection.h"
#include "support/fault_operator_new.h"

namespace {

using qern::platform::fault::arm;
using qern::platform::fault::CallKind;
using qern::platform::fault::callCount;
using qern::platform::fault::disarmAll;
using qern::platform::fault::injectedCount;
using qern::platform::fault::liveCounts;
using qern::platform::fault::Mode;

class FaultSweepSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    disarmAll();
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream_), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream_->Write("abcdef", 6, &written), S_OK);
    LARGE_INTEGER start{};
    ASSERT_EQ(stream_->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  }
  void TearDown() override {
    disarmAll();
    if (stream_) stream_->Release();
  }
  IStream* stream_ = nullptr;
};

// Calls stood for without being made: a window of the next calls passes only when the armed call
// lies outside it, and counting the window moves the armed call as making the calls would.
TEST_F(FaultSweepSwitch, CallsStoodForPassOnlyOutsideTheArmedCall) {
  using qern::platform::fault::countPassingCalls;
  using qern::platform::fault::nextCallsPass;
  const struct {
    Mode mode;
    unsigned long long done;   // calls already counted
    unsigned long long count;  // the window after them
    bool passes;
  } cases[] = {
      {Mode::onlyNth, 0, 2, true},  {Mode::onlyNth, 0, 3, false}, {Mode::onlyNth, 2, 1, false},
      {Mode::onlyNth, 3, 5, true},  {Mode::onlyNth, 1, 0, true},  {Mode::fromNth, 0, 2, true},
      {Mode::fromNth, 0, 3, false}, {Mode::fromNth, 4, 1, false}, {Mode::fromNth, 2, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mode == Mode::onlyNth ? "only" : "from") << " the 3rd, after "
                                    << c.done << ", window " << c.count);
    arm(CallKind::streamRead, 3, c.mode);
    countPassingCalls(CallKind::streamRead, c.done);
    EXPECT_EQ(nextCallsPass(CallKind::streamRead, c.count), c.passes);
    EXPECT_EQ(callCount(CallKind::streamRead), c.done);
    EXPECT_EQ(injectedCount(CallKind::streamRead), 0u);
  }
  // Two calls stood for, then the third made: that one fails.
  arm(CallKind::streamRead, 3, Mode::onlyNth);
  ASSERT_TRUE(nextCallsPass(CallKind::streamRead, 2));
  countPassingCalls(CallKind::streamRead, 2);
  BYTE byte = 0;
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(&byte, 1, &read), STG_E_READFAULT);
  EXPECT_EQ(injectedCount(CallKind::streamRead), 1u);
}

TEST_F(FaultSweepSwitch, OnlyTheNthCallFailsOrEveryCallFromTheNthOn) {
  const struct {
    Mode mode;
    std::vector<bool> fails;
  } cases[] = {
      {Mode::onlyNth, {false, false, true, false, false}},
      {Mode::fromNth, {false, false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode == Mode::onlyNth ? "only the 3rd" : "from the 3rd on");
    arm(CallKind::globalAlloc, 3, c.mode);
    std::vector<bool> failed;
    for (int i = 0; i < 5; ++i) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
      failed.push_back(block == nullptr);
      GlobalFree(block);
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(callCount(CallKind::globalAlloc), 5u);
    EXPECT_EQ(injectedCount(CallKind::globalAlloc), c.mode == Mode::onlyNth ? 1u : 3u);
  }
  disarmAll();
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 1);
  EXPECT_NE(block, nullptr);
  GlobalFree(block);
  EXPECT_EQ(injectedCount(CallKind::globalAlloc), 0u);
}

TEST_F(FaultSweepSwitch, ArmingOneKindLeavesTheOthersWorking) {
  arm(CallKind::streamWrite, 1, Mode::fromNth);
  BYTE byte = 0;
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(&byte, 1, &read), S_OK);
  EXPECT_EQ(byte, 'a');
  ULONG written = 7;
  EXPECT_EQ(stream_->Write("x", 1, &written), STG_E_WRITEFAULT);
  EXPECT_EQ(written, 0u);
  BSTR text = SysAllocString(u"ok");
  EXPECT_NE(text, nullptr);
  SysFreeString(text);
}

// Each kind makes its own call fail with the status the layer answers for it.
TEST_F(FaultSweepSwitch, EveryKindFailsItsOwnCall) {
  const struct {
    CallKind kind;
    std::function<HRESULT(IStream*)> call;
    HRESULT status;
  } cases[] = {
      {CallKind::globalAlloc,
       [](IStream*) {
         HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
         GlobalFree(block);
         return block ? S_OK : E_OUTOFMEMORY;
       },
       E_OUTOFMEMORY},
      {CallKind::globalAlloc,
       [](IStream* s) {
         std::vector<BYTE> big(100000, 1);
         ULONG written = 0;
         return s->Write(big.data(), static_cast<ULONG>(big.size()), &written);
       },
       STG_E_MEDIUMFULL},
      {CallKind::taskAlloc,
       [](IStream*) {
         void* memory = CoTaskMemAlloc(8);
         CoTaskMemFree(memory);
         return memory ? S_OK : E_OUTOFMEMORY;
       },
       E_OUTOFMEMORY},
      {CallKind::stringAlloc,
       [](IStream*) {
         BSTR text = SysAllocStringLen(u"ab", 2);
         SysFreeString(text);
         return text ? S_OK : E_OUTOFMEMORY;
       },
       E_OUTOFMEMORY},
      {CallKind::streamCreate,
       [](IStream*) {
         IStream* made = reinterpret_cast<IStream*>(1);
         const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &made);
         if (made == nullptr) return hr;
         made->Release();
         return S_OK;
       },
       E_OUTOFMEMORY},
      {CallKind::streamRead,
       [](IStream* s) {
         BYTE b[2];
         ULONG n = 0;
         return s->Read(b, 2, &n);
       },
       STG_E_READFAULT},
      {CallKind::streamWrite, [](IStream* s) { return s->Write("z", 1, nullptr); }, STG_E_WRITEFAULT},
      {CallKind::streamSeek, [](IStream* s) { return s->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, nullptr); },
       STG_E_SEEKERROR},
      {CallKind::streamStat,
       [](IStream* s) {
         STATSTG stat{};
         return s->Stat(&stat, STATFLAG_NONAME);
       },
       STG_E_ACCESSDENIED},
      {CallKind::streamCopyTo,
       [](IStream* s) {
         IStream* target = nullptr;
         CreateStreamOnHGlobal(nullptr, TRUE, &target);
         ULARGE_INTEGER count{};
         count.QuadPart = 3;
         const HRESULT hr = s->CopyTo(target, count, nullptr, nullptr);
         target->Release();
         return hr;
       },
       STG_E_READFAULT},
      {CallKind::streamSetSize,
       [](IStream* s) {
         ULARGE_INTEGER size{};
         size.QuadPart = 2;
         return s->SetSize(size);
       },
       STG_E_MEDIUMFULL},
      {CallKind::streamClone,
       [](IStream* s) {
         IStream* clone = nullptr;
         const HRESULT hr = s->Clone(&clone);
         if (clone) clone->Release();
         return hr;
       },
       STG_E_INSUFFICIENTMEMORY},
      {CallKind::objectNew, [](IStream*) { return std::unique_ptr<int>(new (std::nothrow) int(5)) ? S_OK : E_OUTOFMEMORY; },
       E_OUTOFMEMORY},
      {CallKind::objectNew,
       [](IStream*) {
         try {
           std::string text(100, 'x');
           return S_OK;
         } catch (const std::bad_alloc&) {
           return E_OUTOFMEMORY;
         }
       },
       E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qern::platform::fault::nameOf(c.kind));
    arm(c.kind, 1, Mode::onlyNth);
    EXPECT_EQ(c.call(stream_), c.status);
    EXPECT_EQ(injectedCount(c.kind), 1u);
    disarmAll();
    EXPECT_EQ(c.call(stream_), S_OK) << "the same call once disarmed";
  }
}

TEST_F(FaultSweepSwitch, LiveCountsFollowCreationAndRelease) {
  const auto before = liveCounts();
  const long long newBefore = qern::testing::liveNewBlocks();

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  BSTR text = SysAllocString(u"abc");
  void* task = CoTaskMemAlloc(3);
  auto* number = new int(1);

  const auto during = liveCounts();
  EXPECT_EQ(during.globalBlocks, before.globalBlocks + 2);  // ours and the stream's own
  EXPECT_EQ(during.memoryStreams, before.memoryStreams + 1);
  EXPECT_EQ(during.strings, before.strings + 1);
  EXPECT_EQ(during.taskBlocks, before.taskBlocks + 1);
  EXPECT_GE(qern::testing::liveNewBlocks(), newBefore + 1);

  delete number;
  CoTaskMemFree(task);
  SysFreeString(text);
  stream->Release();
  GlobalFree(block);
  // Frees of nothing change nothing.
  CoTaskMemFree(nullptr);
  SysFreeString(nullptr);
  GlobalFree(nullptr);
  EXPECT_TRUE(liveCounts() == before);
  EXPECT_EQ(qern::testing::liveNewBlocks(), newBefore);
}

}  // namespace

#else

TEST(FaultSweepSwitch, NeedsAFaultInjectionBuild) { GTEST_SKIP() << "built without QERN_FAULT_INJECTION"; }

#endif  // QERN_FAULT_INJECTION
