// Ref, Bstr, Buffer and the moves of Reader and Writer: every reference taken is released once,
// and records stay usable when their reader or writer moves.
#include "layer/layer_support.h"
#include "support/fault_stream.h"

namespace qern::testing {
namespace {

TEST(LayerOwnership, RefReleasesEachReferenceOnce) {
  FaultStream stream;
  {
    Ref<IStream> first = Ref<IStream>::copyOf(&stream);
    EXPECT_EQ(stream.refCount(), 2);
    Ref<IStream> second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(stream.refCount(), 2);
    Ref<IStream> third = second.copy();
    EXPECT_EQ(stream.refCount(), 3);
    third = std::move(second);  // drops the reference third held
    EXPECT_EQ(stream.refCount(), 2);
    IStream* raw = third.detach();
    EXPECT_EQ(stream.refCount(), 2);
    Ref<IStream> again = Ref<IStream>::attach(raw);
    Ref<ISequentialStream> sequential;
    EXPECT_EQ(again->QueryInterface(IID_ISequentialStream, sequential.putVoid()), S_OK);
    EXPECT_EQ(stream.refCount(), 3);
  }
  EXPECT_EQ(stream.refCount(), 1);
}

TEST(LayerOwnership, BstrConvertsAndFreesOnce) {
  Bstr text = Bstr::tryFromUtf8("Z\u00FCrich \U0001F600").value();
  EXPECT_EQ(text.size(), 9u);
  EXPECT_EQ(text.view(), u"Z\u00FCrich \U0001F600");
  EXPECT_EQ(text.utf8(), "Z\u00FCrich \U0001F600");
  Bstr moved = std::move(text);
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_EQ(moved.u16(), u"Z\u00FCrich \U0001F600");
  EXPECT_TRUE(Bstr::tryFromUtf8("").value().empty());
  EXPECT_EQ(errorOf(Bstr::tryFromUtf8("\xF4\x90\x80\x80")).status, kInvalidValue);  // above U+10FFFF
  // A lone surrogate, which stored text may hold, reads as U+FFFD in UTF-8.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(Bstr::tryCopy(std::u16string_view(lone, 3)).value().utf8(), "a\uFFFDb");
}

TEST(LayerOwnership, RecordsStayUsableWhenTheirReaderAndWriterMove) {
  Writer first = Writer::create();
  OpenRecord rec = first.record(7);
  Writer moved = std::move(first);
  rec.ushort(3).close();
  Buffer bytes = moved.bytes();
  Buffer taken = std::move(bytes);
  EXPECT_EQ(bytes.size(), 0u);
  ASSERT_EQ(taken.size(), 5u);

  Reader reader = Reader::over(taken.bytes());
  Record found = **reader.tryNext();
  Reader movedReader = std::move(reader);
  EXPECT_EQ(found.ushort(), 3);
  EXPECT_FALSE(movedReader.tryNext()->has_value());
}

// A Reader or Writer given an object uses that one; each object is independent.
TEST(LayerOwnership, ReadersAndWritersShareNoState) {
  Object object = Object::create();
  ISQERN3* raw = object.get();
  Writer w = Writer::over(std::move(object));
  EXPECT_EQ(w.object(), raw);
  Writer other = Writer::create();
  EXPECT_NE(other.object(), raw);
  { w.record(1).ushort(1); }
  { other.record(2); }
  EXPECT_EQ(w.vector(), bytesOf({0x40, 0x01, 0x02, 0x00, 0x01}));
  EXPECT_EQ(other.vector(), bytesOf({0x00, 0x02}));
  const std::vector<std::byte> written = w.vector();
  Reader again = Reader::over(std::span(written), Object::attach(nullptr));
  EXPECT_EQ((*again.tryNext())->type(), 1);
}

}  // namespace
}  // namespace qern::testing
