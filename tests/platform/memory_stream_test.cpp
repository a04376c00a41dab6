// The memory stream over a global memory block: contents, position, growth, ownership and clones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform_under_test.h"
#include "qern/qern.h"
#include "qern_base/com_ref.h"
#include "support/fault_stream.h"
#include "support/wine.h"

namespace {

using qern::ComRef;
using qern::testing::kOwnPlatformLayer;
using Bytes = std::vector<BYTE>;

HGLOBAL moveableBlock(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block && !bytes.empty()) {
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

Bytes contentsOf(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  if (size == 0) return {};
  const auto* data = static_cast<const BYTE*>(GlobalLock(block));
  Bytes bytes(data, data + size);
  GlobalUnlock(block);
  return bytes;
}

ComRef<IStream> streamOver(HGLOBAL block, BOOL deleteOnRelease) {
  ComRef<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(block, deleteOnRelease, stream.put()), S_OK);
  return stream;
}

// A stream that owns a block holding `bytes`.
ComRef<IStream> streamHolding(const Bytes& bytes) { return streamOver(moveableBlock(bytes), TRUE); }

LARGE_INTEGER distance(LONGLONG value) {
  LARGE_INTEGER li;
  li.QuadPart = value;
  return li;
}

ULARGE_INTEGER count(ULONGLONG value) {
  ULARGE_INTEGER ui;
  ui.QuadPart = value;
  return ui;
}

ULONGLONG positionOf(IStream* stream) {
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(distance(0), STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

void seekTo(IStream* stream, ULONGLONG position) {
  ASSERT_EQ(stream->Seek(distance(static_cast<LONGLONG>(position)), STREAM_SEEK_SET, nullptr), S_OK);
}

Bytes readAll(IStream* stream) {
  seekTo(stream, 0);
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  ULONG delivered = 0;
  EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &delivered), S_OK);
  EXPECT_EQ(delivered, bytes.size());
  return bytes;
}

void write(IStream* stream, const Bytes& bytes) {
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
}

HGLOBAL blockOf(IStream* stream) {
  HGLOBAL block = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  return block;
}

TEST(MemoryStream, StartsAtZeroWithTheBlocksContentsAndSize) {
  HGLOBAL block = moveableBlock({1, 2, 3, 4, 5});
  ComRef<IStream> stream = streamOver(block, FALSE);
  EXPECT_EQ(positionOf(stream.get()), 0u);
  for (DWORD flag : {STATFLAG_NONAME, STATFLAG_DEFAULT}) {
    SCOPED_TRACE(testing::Message() << "flag " << flag);
    STATSTG stat{};
    OLECHAR marker[] = {u'x', 0};
    if (flag == STATFLAG_NONAME) stat.pwcsName = marker;
    ASSERT_EQ(stream->Stat(&stat, flag), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    if (flag == STATFLAG_NONAME) {
      EXPECT_EQ(stat.pwcsName, nullptr);
    } else {
      CoTaskMemFree(stat.pwcsName);
    }
  }
  EXPECT_EQ(readAll(stream.get()), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(blockOf(stream.get()), block);
  stream.reset();
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(MemoryStream, WithoutABlockAllocatesAnEmptyOneAndGrowsIt) {
  ComRef<IStream> stream = streamOver(nullptr, TRUE);
  HGLOBAL block = blockOf(stream.get());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  write(stream.get(), {7, 8, 9});
  EXPECT_EQ(blockOf(stream.get()), block);
  EXPECT_EQ(contentsOf(block), (Bytes{7, 8, 9}));
}

TEST(MemoryStream, NullArgumentsAreRefused) {
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  ComRef<IStream> stream = streamHolding({1});
  HGLOBAL block = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(stream.get(), nullptr), E_INVALIDARG);
  BYTE byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, nullptr), S_OK);
  EXPECT_EQ(byte, 1);
  if (kOwnPlatformLayer) {
    ULONG n = 99;
    EXPECT_EQ(stream->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Write(nullptr, 1, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stream->Clone(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->CopyTo(nullptr, ULARGE_INTEGER{}, nullptr, nullptr), STG_E_INVALIDPOINTER);
  }
}

TEST(MemoryStream, GetHGlobalFromStreamRefusesAStreamThatIsNotAMemoryStream) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's layer is not asked about foreign streams";
  qern::testing::FaultStream foreign;
  HGLOBAL block = reinterpret_cast<HGLOBAL>(&foreign);
  EXPECT_EQ(GetHGlobalFromStream(&foreign, &block), E_INVALIDARG);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(foreign.refCount(), 1);
}

struct ReadCase {
  ULONGLONG start;
  ULONG asked;
  ULONG delivered;
};

TEST(MemoryStream, ReadDeliversWhatIsThereWithSOkEvenAtAndPastTheEnd) {
  const ReadCase cases[] = {
      {0, 4, 4},   // inside
      {8, 4, 2},   // short read at the end: still S_OK, never S_FALSE
      {10, 4, 0},  // at the end
      {15, 4, 0},  // past the end
      {3, 0, 0},   // nothing asked
  };
  ComRef<IStream> stream = streamHolding({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const ReadCase& c : cases) {
    // Wine's memory stream, read from past its end, returns bytes from beyond the block.
    if (qern::testing::runningUnderWine() && c.start > 10) continue;
    SCOPED_TRACE(testing::Message() << "start " << c.start << " asked " << c.asked);
    seekTo(stream.get(), c.start);
    Bytes buffer(c.asked + 1, 0xEE);
    ULONG delivered = 99;
    EXPECT_EQ(stream->Read(buffer.data(), c.asked, &delivered), S_OK);
    EXPECT_EQ(delivered, c.delivered);
    for (ULONG i = 0; i < c.delivered; ++i) EXPECT_EQ(buffer[i], c.start + i);
    EXPECT_EQ(buffer[c.delivered], 0xEE);
    EXPECT_EQ(positionOf(stream.get()), c.start + c.delivered);
  }
}

struct SeekCase {
  LONGLONG move;
  DWORD origin;
  bool succeeds;
  ULONGLONG target;
};

TEST(MemoryStream, SeekMovesWithinAndPastTheEndButNeverBeforeTheStart) {
  const SeekCase cases[] = {
      {3, STREAM_SEEK_SET, true, 3},
      {-2, STREAM_SEEK_CUR, true, 2},
      {6, STREAM_SEEK_CUR, true, 10},
      {-1, STREAM_SEEK_END, true, 9},
      {20, STREAM_SEEK_CUR, true, 24},  // past the end is allowed
      {-4, STREAM_SEEK_CUR, true, 0},
      {-5, STREAM_SEEK_CUR, false, 0},   // before the start
      {-11, STREAM_SEEK_END, false, 0},  // before the start
      {0, 3, false, 0},                  // unknown origin
  };
  ComRef<IStream> stream = streamHolding({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "move " << c.move << " origin " << c.origin);
    seekTo(stream.get(), 4);
    ULARGE_INTEGER reported = count(12345);
    const HRESULT hr = stream->Seek(distance(c.move), c.origin, &reported);
    if (c.succeeds) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(reported.QuadPart, c.target);
      EXPECT_EQ(positionOf(stream.get()), c.target);
    } else {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(hr, STG_E_SEEKERROR);
      EXPECT_EQ(positionOf(stream.get()), 4u);
    }
  }
  EXPECT_EQ(stream->Seek(distance(7), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(positionOf(stream.get()), 7u);
}

TEST(MemoryStream, WriteOverwritesInPlaceAndGrowsPastTheEndWithAZeroFilledGap) {
  ComRef<IStream> stream = streamHolding({1, 2, 3, 4, 5});
  seekTo(stream.get(), 1);
  write(stream.get(), {0xA, 0xB});
  EXPECT_EQ(positionOf(stream.get()), 3u);
  EXPECT_EQ(readAll(stream.get()), (Bytes{1, 0xA, 0xB, 4, 5}));

  // Leave stale bytes beyond the end (the capacity a shrink keeps), then write past a gap over them.
  seekTo(stream.get(), 0);
  write(stream.get(), Bytes(64, 0xFF));
  ASSERT_EQ(stream->SetSize(count(2)), S_OK);
  seekTo(stream.get(), 5);
  write(stream.get(), {9});
  EXPECT_EQ(positionOf(stream.get()), 6u);
  EXPECT_EQ(GlobalSize(blockOf(stream.get())), 6u);
  const Bytes grown = readAll(stream.get());
  ASSERT_EQ(grown.size(), 6u);
  EXPECT_EQ(grown[5], 9);
  // The system's layer leaves the gap's bytes undefined; ours zero-fills them.
  if (kOwnPlatformLayer) {
    EXPECT_EQ(grown, (Bytes{0xFF, 0xFF, 0, 0, 0, 9}));
  }
}

TEST(MemoryStream, ManySmallAndLargeAppendsKeepEveryByteAndTheExactSize) {
  ComRef<IStream> stream = streamOver(nullptr, TRUE);
  Bytes expected;
  for (int i = 0; i < 50000; ++i) {
    const BYTE byte = static_cast<BYTE>(i * 7 + 3);
    write(stream.get(), {byte});
    expected.push_back(byte);
    if (i % 5000 == 0) {
      Bytes chunk(3000 + i / 10);
      for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = static_cast<BYTE>(j ^ i);
      write(stream.get(), chunk);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
  }
  EXPECT_EQ(GlobalSize(blockOf(stream.get())), expected.size());
  EXPECT_EQ(contentsOf(blockOf(stream.get())), expected);
  EXPECT_EQ(readAll(stream.get()), expected);
}

TEST(MemoryStream, AFixedBlockTheStreamOwnsCanGrow) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 2);
  ASSERT_NE(block, nullptr);
  ComRef<IStream> stream = streamOver(block, TRUE);
  write(stream.get(), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(readAll(stream.get()), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(GlobalSize(blockOf(stream.get())), 6u);
}

// A host's fixed block cannot move without freeing the host's handle, so it does not grow.
TEST(MemoryStream, AFixedBlockTheHostKeepsIsNotMovedToGrow) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's layer moves the block";
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 4);
  ASSERT_NE(block, nullptr);
  ComRef<IStream> stream = streamOver(block, FALSE);
  write(stream.get(), {1, 2, 3, 4});
  ULONG written = 99;
  const BYTE more[] = {5};
  EXPECT_EQ(stream->Write(more, 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(blockOf(stream.get()), block);
  stream.reset();
  EXPECT_EQ(static_cast<BYTE*>(block)[3], 4);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(MemoryStream, WithoutDeleteOnReleaseTheHostKeepsTheBlockAndBothSeeEachOthersChanges) {
  HGLOBAL block = moveableBlock({1, 2, 3});
  ComRef<IStream> stream = streamOver(block, FALSE);

  auto* data = static_cast<BYTE*>(GlobalLock(block));
  data[1] = 0x42;
  GlobalUnlock(block);
  BYTE read[3] = {};
  ULONG delivered = 0;
  ASSERT_EQ(stream->Read(read, 3, &delivered), S_OK);
  EXPECT_EQ(Bytes(read, read + delivered), (Bytes{1, 0x42, 3}));

  write(stream.get(), {4, 5});
  EXPECT_EQ(contentsOf(block), (Bytes{1, 0x42, 3, 4, 5}));

  stream.reset();
  EXPECT_EQ(contentsOf(block), (Bytes{1, 0x42, 3, 4, 5}));
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// With delete-on-release the block goes with the last reference: under the leak checker a block
// left behind fails the run, and under the address checker a block freed too early does.
TEST(MemoryStream, DeleteOnReleaseFreesTheBlockWithTheLastCloneOnly) {
  ComRef<IStream> original = streamHolding({1, 2, 3, 4});
  ComRef<IStream> clone;
  ASSERT_EQ(original->Clone(clone.put()), S_OK);
  HGLOBAL block = blockOf(original.get());
  EXPECT_EQ(blockOf(clone.get()), block);
  original.reset();
  write(clone.get(), Bytes(5000, 0x11));
  EXPECT_EQ(GlobalSize(block), 5000u);
  seekTo(clone.get(), 0);
  BYTE first = 0;
  ASSERT_EQ(clone->Read(&first, 1, nullptr), S_OK);
  EXPECT_EQ(first, 0x11);
}

TEST(MemoryStream, CloneSharesTheDataButKeepsItsOwnPosition) {
  ComRef<IStream> original = streamHolding({1, 2, 3, 4, 5, 6});
  seekTo(original.get(), 2);
  ComRef<IStream> clone;
  ASSERT_EQ(original->Clone(clone.put()), S_OK);
  EXPECT_EQ(positionOf(clone.get()), 2u);

  seekTo(clone.get(), 6);
  write(clone.get(), {7, 8});
  EXPECT_EQ(positionOf(original.get()), 2u);
  BYTE byte = 0;
  ASSERT_EQ(original->Read(&byte, 1, nullptr), S_OK);
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(readAll(original.get()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

struct CopyCase {
  ULONGLONG start;
  ULONGLONG asked;
  ULONGLONG moved;
};

TEST(MemoryStream, CopyToMovesUpToTheCountFromThePositionAndReportsBothCounts) {
  const CopyCase cases[] = {
      {2, 5, 5},
      {2, 100, 8},  // up to the end
      {10, 4, 0},   // at the end
      {0, 0, 0},
  };
  const Bytes source{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " asked " << c.asked);
    ComRef<IStream> from = streamHolding(source);
    ComRef<IStream> to = streamHolding({0xAA});
    seekTo(from.get(), c.start);
    ULARGE_INTEGER read = count(99);
    ULARGE_INTEGER written = count(99);
    ASSERT_EQ(from->CopyTo(to.get(), count(c.asked), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, c.moved);
    EXPECT_EQ(written.QuadPart, c.moved);
    EXPECT_EQ(positionOf(from.get()), c.start + c.moved);
    EXPECT_EQ(positionOf(to.get()), c.moved);
    // Nothing moved: the destination keeps its own byte.
    Bytes expected{0xAA};
    if (c.moved > 0) expected.assign(source.begin() + c.start, source.begin() + c.start + c.moved);
    EXPECT_EQ(readAll(to.get()), expected);
  }
  ComRef<IStream> from = streamHolding(source);
  ComRef<IStream> to = streamOver(nullptr, TRUE);
  EXPECT_EQ(from->CopyTo(to.get(), count(3), nullptr, nullptr), S_OK);
  EXPECT_EQ(readAll(to.get()), (Bytes{0, 1, 2}));
}

TEST(MemoryStream, CopyToStopsAtAShortWriteAndPassesAFailingOneOn) {
  ComRef<IStream> from = streamHolding({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  qern::testing::FaultStream shortWriter;
  shortWriter.writeCap(3);
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(from->CopyTo(&shortWriter, count(10), &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, 3u);
  EXPECT_GE(read.QuadPart, written.QuadPart);
  EXPECT_EQ(positionOf(from.get()), read.QuadPart);
  EXPECT_EQ(shortWriter.bytes(), (Bytes{0, 1, 2}));
  if (kOwnPlatformLayer) {
    EXPECT_EQ(read.QuadPart, 10u);
    EXPECT_EQ(shortWriter.callCount(qern::testing::StreamCall::Write), 1);
  }

  qern::testing::FaultStream failing;
  failing.failOn(qern::testing::StreamCall::Write, STG_E_MEDIUMFULL);
  seekTo(from.get(), 0);
  EXPECT_EQ(from->CopyTo(&failing, count(10), &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 0u);
  EXPECT_TRUE(failing.bytes().empty());
}

// The destination shares the source's block and grows (moves) it while the copy runs.
TEST(MemoryStream, CopyToItsOwnCloneDuplicatesTheData) {
  Bytes data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i % 251);
  ComRef<IStream> from = streamHolding(data);
  ComRef<IStream> to;
  ASSERT_EQ(from->Clone(to.put()), S_OK);
  seekTo(to.get(), data.size());
  ULARGE_INTEGER read{};
  ULARGE_INTEGER written{};
  ASSERT_EQ(from->CopyTo(to.get(), count(data.size()), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, data.size());
  EXPECT_EQ(written.QuadPart, data.size());
  Bytes expected = data;
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(readAll(from.get()), expected);
}

TEST(MemoryStream, SetSizeTakesTheLow32BitsAndLeavesThePosition) {
  ComRef<IStream> stream = streamHolding({1, 2, 3, 4, 5, 6, 7, 8});
  seekTo(stream.get(), 6);
  ASSERT_EQ(stream->SetSize(count(0x100000003ull)), S_OK);
  EXPECT_EQ(GlobalSize(blockOf(stream.get())), 3u);
  EXPECT_EQ(positionOf(stream.get()), 6u);
  EXPECT_EQ(readAll(stream.get()), (Bytes{1, 2, 3}));
  ASSERT_EQ(stream->SetSize(count(5)), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
}

TEST(MemoryStream, CommitAndRevertSucceedAndRegionLocksAreUnsupported) {
  ComRef<IStream> stream = streamHolding({1});
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(stream->Revert(), S_OK);
  EXPECT_EQ(stream->LockRegion(count(0), count(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  // The emulated system's layer answers S_OK to an unlock.
  if (kOwnPlatformLayer) {
    EXPECT_EQ(stream->UnlockRegion(count(0), count(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  }
}

TEST(MemoryStream, QueryInterfaceAnswersItsThreeInterfacesOnly) {
  ComRef<IStream> stream = streamHolding({});
  ComRef<IUnknown> identity;
  ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put())), S_OK);
  for (const IID& iid : {IID_IUnknown, IID_ISequentialStream, IID_IStream}) {
    ComRef<IUnknown> answer;
    ASSERT_EQ(stream->QueryInterface(iid, reinterpret_cast<void**>(answer.put())), S_OK);
    ComRef<IUnknown> itsIdentity;
    ASSERT_EQ(answer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(itsIdentity.put())), S_OK);
    EXPECT_EQ(itsIdentity.get(), identity.get());
  }
  void* none = &none;
  EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(FAILED(stream->QueryInterface(IID_IStream, nullptr)));
  if (kOwnPlatformLayer) {
    EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr), E_POINTER);
  }
}

TEST(MemoryStream, ReferenceCountsSurviveConcurrentAddRefAndRelease) {
  ComRef<IStream> stream = streamHolding({1});
  IStream* raw = stream.get();
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([raw, &go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        raw->AddRef();
        raw->Release();
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
}

}  // namespace
