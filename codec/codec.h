// Codec: the state behind one QERN object and every operation of its interfaces but the IUnknown ones.
#pragma once

#include <cstring>

#include "codec/body_pool.h"
#include "codec/format.h"
#include "codec/frame_stack.h"
#include "codec/gap_list.h"
#include "codec/memory_stream_state.h"
#include "codec/read_cursor.h"
#include "codec/record_frame.h"
#include "qern_base/com_ref.h"

namespace qern {

class HeldStream;

// The object's first interface table: error-info support, then its own header writers, which no
// interface identifier leads a host to.
struct EmitterTable : public ISupportErrorInfo {
  virtual HRESULT STDMETHODCALLTYPE emitULong(ULONG value, IStream* target, ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE emitUShort(USHORT value, IStream* target, ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE emitByte(BYTE value, IStream* target, ULONG* written) = 0;
  // Writes one whole record, header and body; releases the frame's reference on every path.
  virtual HRESULT STDMETHODCALLTYPE emitRecord(RecordFrame frame, IStream* target, ULONG* written) = 0;
};

// The longest stored string a host can be given: its UTF-16 form, terminator included, still goes
// out in one Write.
inline constexpr ULONGLONG kMaxStringBytes = (0xFFFFFFFFull - 2) / 2;

// The alignment of a field of type T that the write side loads and stores in 16-byte blocks: 16 on
// 64-bit targets, whose allocators all return blocks aligned so, so that no block straddles two cache
// lines, where a load cannot take the bytes of the store before it straight and waits for the cache.
template <class T>
inline constexpr size_t kBlockAlignment = sizeof(void*) == 8 && alignof(T) < 16 ? 16 : alignof(T);

// Reads and writes one record stream. The shell's object derives from it and supplies IUnknown and
// InterfaceSupportsErrorInfo; everything else of both interface tables is here.
class Codec : public EmitterTable, public ISQERN3 {
 public:
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Main stream and read counters.
  HRESULT STDMETHODCALLTYPE init(IStream* pStream) override;
  HRESULT STDMETHODCALLTYPE initRead(BYTE* bStream, ULONG ulLength) override;
  HRESULT STDMETHODCALLTYPE initRead2(BYTE* bStream, ULONG ulLength) override;
  HRESULT STDMETHODCALLTYPE close() override;
  HRESULT STDMETHODCALLTYPE reset() override;
  HRESULT STDMETHODCALLTYPE seek(LONG byteLength) override;
  HRESULT STDMETHODCALLTYPE Size(ULONG* pVal) override;
  HRESULT STDMETHODCALLTYPE UnreadBytesForCurRec(ULONG* pVal) override;

  // Headers.
  HRESULT STDMETHODCALLTYPE loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) override;

  // Scalar loads.
  HRESULT STDMETHODCALLTYPE loadByte(BYTE* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadChar(BYTE* aVal, VARIANT_BOOL* isEnd) override;
  HRESULT STDMETHODCALLTYPE loadSChar(CHAR* aVal, VARIANT_BOOL* isEnd) override;
  HRESULT STDMETHODCALLTYPE loadShort(SHORT* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadUShort(USHORT* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadLong(LONG* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadULong(ULONG* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadDouble(DOUBLE* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadFloat(FLOAT* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE load8_16(USHORT* aVal, VARIANT_BOOL* isEnd) override;
  HRESULT STDMETHODCALLTYPE load16_32(ULONG* aVal, VARIANT_BOOL* isEnd) override;
  HRESULT STDMETHODCALLTYPE loadEnum(INT* e, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadTwip(LONG* td, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadTwipPoint(LONG* tpx, LONG* tpy, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadTwipSize(LONG* tscx, LONG* tscy, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadTwipRect(LONG* trTop, LONG* trBottom, LONG* trLeft, LONG* trRight,
                                         VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadBlock(BYTE* buffer, ULONG blockSize, VARIANT_BOOL* vbIsEnd) override;

  // Reading by a VARIANT's type.
  HRESULT STDMETHODCALLTYPE load(VARIANT* vtParam, VARIANT_BOOL* vbIsEnd) override;

  // Text.
  HRESULT STDMETHODCALLTYPE loadString(ISequentialStream* pStream, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadBSTR(BSTR* aVal, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE saveBSTR(BSTR aVal) override;

  // Calendar values.
  HRESULT STDMETHODCALLTYPE loadDate(DATE* date, VARIANT_BOOL* isEnd) override;
  HRESULT STDMETHODCALLTYPE loadTime(DATE* date, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE loadDateTime(DATE* date, VARIANT_BOOL* vbIsEnd) override;
  HRESULT STDMETHODCALLTYPE saveDate(DATE aDate) override;
  HRESULT STDMETHODCALLTYPE saveTime(DATE aDate) override;
  HRESULT STDMETHODCALLTYPE saveDateTime(DATE aDate) override;

  // Records.
  HRESULT STDMETHODCALLTYPE initWrite() override;
  HRESULT STDMETHODCALLTYPE startRecord(USHORT recordType_, USHORT schema) override;
  HRESULT STDMETHODCALLTYPE endRecord() override;
  HRESULT STDMETHODCALLTYPE getWriteBuf(BYTE** pBuf, ULONG* pcActual) override;
  HRESULT STDMETHODCALLTYPE emitULong(ULONG value, IStream* target, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE emitUShort(USHORT value, IStream* target, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE emitByte(BYTE value, IStream* target, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE emitRecord(RecordFrame frame, IStream* target, ULONG* written) override;

  // Scalar saves.
  HRESULT STDMETHODCALLTYPE saveByte(BYTE aVal) override;
  HRESULT STDMETHODCALLTYPE saveChar(BYTE aVal) override;
  HRESULT STDMETHODCALLTYPE saveSChar(CHAR aVal) override;
  HRESULT STDMETHODCALLTYPE saveShort(SHORT aVal) override;
  HRESULT STDMETHODCALLTYPE saveUShort(USHORT aVal) override;
  HRESULT STDMETHODCALLTYPE saveLong(LONG aVal) override;
  HRESULT STDMETHODCALLTYPE saveULong(ULONG aVal) override;
  HRESULT STDMETHODCALLTYPE saveDouble(DOUBLE aVal) override;
  HRESULT STDMETHODCALLTYPE saveBlock(BYTE* aBuf, ULONG ulLength) override;
  HRESULT STDMETHODCALLTYPE save16_8(SHORT aVal) override;
  HRESULT STDMETHODCALLTYPE save32_16(LONG aVal) override;
  HRESULT STDMETHODCALLTYPE saveEnum(INT aVal) override;
  HRESULT STDMETHODCALLTYPE saveTwip(LONG aVal) override;
  HRESULT STDMETHODCALLTYPE saveTwipPoint(LONG tpx, LONG tpy) override;
  HRESULT STDMETHODCALLTYPE saveTwipSize(LONG tscx, LONG tscy) override;
  HRESULT STDMETHODCALLTYPE saveTwipRect(LONG trTop, LONG trBottom, LONG trLeft, LONG trRight) override;

 protected:
  // `readAllocMode`: the memory mode of the block initRead copies the host's bytes into.
  explicit Codec(UINT readAllocMode);
  ~Codec();

  // The destructor's stream releases, callable earlier by an owner whose interface tables must stay
  // live while host streams are released; releases nothing twice.
  void releaseState();
  // Takes current_ out of the tree: an unclosed record nested in place is dropped with the bytes
  // written into it, and the outermost record takes the tree with it.
  void leaveTree();
  // The outermost record's bytes moved out of the tree into its own body, which then holds them as
  // data; the tree is gone. Failing (memory short), nothing changes.
  HRESULT bodyOutOfTree();

  // Read side.
  ComRef<IStream> mainStream_;
  // The main stream's bytes for reading in place; bound by bindCursor() after every change of
  // mainStream_. Between a change and that call it can only be stale for a stream of our own, whose
  // AddRef and Release call nothing back, or unbound.
  ReadCursor cursor_;
  // Body bytes of the current record not yet consumed. Wider than the 32 bits a host sees, so that a
  // length field of 2^31 or more is still skipped forward; UnreadBytesForCurRec reports its low 32 bits.
  LONGLONG unreadCount_ = 0;
  const UINT readAllocMode_;
  // The first byte of the current record's header, kept whole for its counted-strings flag.
  ULONG headerLead_ = 0;
  // Whether the current record's strings are counted ones.
  bool countedStrings() const { return (headerLead_ & (format::kCountedStrings >> 8)) != 0; }
  // The most bytes one stored string may take before reading it is given up; kMaxStringBytes but in
  // tests, which lower it to reach it.
  ULONGLONG stringLimit_ = kMaxStringBytes;

  // Write side.
  alignas(kBlockAlignment<RecordFrame>) RecordFrame current_;
  RecordFrame scratch_;
  FrameStack stack_;
  static constexpr USHORT defaultSchema_ = format::kDefaultSchema;
  // Emptied bodies of closed records, for the next ones; not part of the record state.
  BodyPool bodies_;
  // The unused header room in the tree, left by the records nested in place in it.
  GapList gaps_;

  // The records written in place: the outermost open record and every record nested in place in it
  // keep their bytes in one platform memory stream's block, past the end of its data, so that
  // neither values nor closes go through a stream call. The block is the main stream's when the
  // object alone holds it with its position at its end (the outermost record then goes out by the
  // block taking its bytes as data), and otherwise the outermost record's own body (which then goes
  // out through emitRecord). Size, getWriteBuf and the reads see only the data.
  struct Tree {
    MemoryStreamState* block = nullptr;  // null: no tree
    bool inMainStream = false;
    // The reference of a main stream the object let go of while the tree was in it; null otherwise.
    ComRef<IStream> keptMainStream;
    ULONGLONG start = 0;  // the outermost record's header room (main stream), or 0
    ULONG room = 0;       // bytes of that room; 0 in a body
    ULONG lengthRoom = 0;  // the bytes of that room kept for the length field
  };
  Tree tree_;
  // The main stream initWrite made or emptied, while it is still the main stream: a platform memory
  // stream that only the object holds and that nothing but the codec writes.
  MemoryStreamState* ownMainStream_ = nullptr;
  // The tree's block and where the next byte written goes; writes up to sinkEnd_ need no growth.
  // The first two are stored together.
  alignas(kBlockAlignment<BYTE*>) BYTE* treeBytes_ = nullptr;
  BYTE* sinkAt_ = nullptr;
  BYTE* sinkEnd_ = nullptr;
  // The length field size the last outermost record in the main stream needed, kept as room for the next.
  ULONG lengthGuess_ = 1;

  // Whether the current frame has somewhere to put values: the tree, or a body stream of its own.
  bool hasBody() const { return current_.inTree || current_.body; }
  // The value writers' one append: in place in the tree when the bytes fit, else writeToBodySlowly.
  HRESULT writeToBody(const void* bytes, ULONG count) {
    if (current_.inTree && count <= static_cast<size_t>(sinkEnd_ - sinkAt_)) {
      std::memcpy(sinkAt_, bytes, count);
      sinkAt_ += count;
      return S_OK;
    }
    return writeToBodySlowly(bytes, count);
  }
  // The fixed-width writers' append of `stored`, a word whose bytes in memory are the value's stored
  // form: in place in the tree when it fits, else writeToBodySlowly. The word travels in a register,
  // so the common path makes no copy of it on the stack.
  template <class Word>
  HRESULT writeStoredToBody(Word stored) {
    if (current_.inTree && sizeof stored <= static_cast<size_t>(sinkEnd_ - sinkAt_)) {
      std::memcpy(sinkAt_, &stored, sizeof stored);
      sinkAt_ += sizeof stored;
      return S_OK;
    }
    return writeStoredSlowly(stored);
  }
  template <class Word>
  [[gnu::noinline]] HRESULT writeStoredSlowly(Word stored) {
    return writeToBodySlowly(&stored, sizeof stored);
  }


 private:
  void bindCursor() { cursor_.bind(mainStream_.get()); }
  // Rewinds the main stream and clears the unread count; the last step of init, initRead, initRead2.
  HRESULT restartReading(const HeldStream& stream);
  // One Read of the main stream that keeps the unread count in step with what arrived; E_UNEXPECTED
  // when the object has no stream or lost it during the Read, E_FAIL when the stream reports more
  // bytes than were asked for.
  HRESULT readCounted(void* destination, ULONG count, ULONG* delivered);
  // load8_16 (Word USHORT, kHalf 1) and load16_32 (ULONG, 2) through the stream's interface; out of
  // line, so that their in-place path keeps no frame, and only a small one where loadEnum and loadTwip
  // inline it behind their check of the object's own entry.
  template <class Word, size_t kHalf>
  [[gnu::noinline]] HRESULT readCompactSlowly(Word* aVal, VARIANT_BOOL* isEnd);
  // Releases the main stream; E_UNEXPECTED when the stream's Release bound another one.
  HRESULT releaseMainStream();
  // writeToBody's rare path: the tree grown, or one Write of a value's final width to the current body:
  // E_UNEXPECTED without a body, the stream's failure, or E_OUTOFMEMORY when it took fewer bytes.
  HRESULT writeToBodySlowly(const void* bytes, ULONG count);
  // saveDate of a DATE that is not a plain day, through the calendar record; out of line, so that
  // saveDate keeps no stack frame for the record.
  [[gnu::noinline]] HRESULT saveDateThroughRecord(DATE aDate);
  // saveBSTR in the tree from the units its inline path stops at, `out` in the tree's block, which
  // has room up to `outEnd` for their longest encoding.
  [[gnu::noinline]] HRESULT saveTextRestIntoTree(const OLECHAR* units, const OLECHAR* unitsEnd, BYTE* out,
                                                 BYTE* outEnd);
  // saveBSTR's other path: the units encoded into scratch memory, `room` bytes (their longest
  // encoding), and appended from there.
  [[gnu::noinline]] HRESULT saveTextThroughScratch(const OLECHAR* units, const OLECHAR* unitsEnd, ULONG room);
  // `count` bytes appended to the tree, growing its block; STG_E_MEDIUMFULL, nothing written, when it
  // cannot grow, as the stream's own Write answers.
  HRESULT appendToTree(const void* bytes, size_t count);
  // Room for `count` more bytes in the tree's block; false when it cannot grow.
  bool growTree(size_t count);
  // Points the sink at offset `at` of the tree's block as it now lies.
  void bindSink(ULONGLONG at);
  // The frame reset of the current frame, with its new body from the body pool.
  HRESULT resetCurrentFrame();
  // emitRecord's bytes appended in place when the frame's body and the target are platform memory
  // streams and the target has its position at its end; false, nothing written, otherwise.
  bool emitInPlace(const RecordFrame& frame, IStream* target);
  // Makes the outermost record just opened (current_) the root of a tree; false, nothing changed,
  // when its body is not a platform memory stream.
  bool openTree();
  // Closes the outermost record of the tree: taken in as data by the main stream holding it
  // (*committed), or else its bytes left in its own body, to go out as any body does. Failing, the
  // record stays open in the tree.
  HRESULT closeTree(bool* committed);
  // Whether the main stream holding the tree is still bound and untouched since the outermost record
  // opened, so that it takes the record in place.
  bool mainStreamTakesTree() const;
  // The outermost record's header and body laid out at the tree's start and taken in as the main
  // stream's data.
  HRESULT commitToMainStream();
  // The outermost record's body bytes, between the gaps, copied into its own empty body; the tree is
  // then gone. STG_E_MEDIUMFULL, nothing changed, when the body cannot grow.
  HRESULT moveTreeToBody();
  // Forgets the tree, letting go of the main stream it kept.
  void dropTree();
  // Called just before the binding lets go of the main stream: a tree in it keeps the stream alive.
  void mainStreamLeaving();
  // The body bytes of the outermost record of the tree, between its gaps, copied to `to`; `shift` is
  // added to the gaps' offsets. Returns the end of what was copied.
  BYTE* copyTreeBody(BYTE* to, ULONGLONG from, ULONGLONG end, ULONGLONG shift);
  // As copyTreeBody, to `to` in the tree's own block at or below the body: most pieces are short and
  // move as one fixed-width word each.
  BYTE* moveTreeBodyBack(BYTE* to, ULONGLONG from, ULONGLONG end, ULONGLONG shift);
  // The closed record `child`, with a body of its own, encoded at the end of the tree its parent is
  // in: the stream's failure, or STG_E_MEDIUMFULL when the tree cannot grow.
  HRESULT emitIntoTree(const RecordFrame& child);
  // Every header loadHeader does not take inline: decoded in place when our own memory stream holds
  // it whole after the skip, otherwise by loadHeaderSlowly.
  [[gnu::noinline]] HRESULT loadAnyHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd);
  // Called with the interface pointer a host calls loadHeader with, so that loadHeader's entry from
  // the interface table keeps no second pointer to the object for it.
  [[gnu::noinline]] static HRESULT loadAnyHeader(ISQERN3* self, QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
    return static_cast<Codec*>(self)->loadAnyHeader(hdr, vbIsEnd);
  }
  // loadHeader's case of a header with first byte `lead` at `bytes`, where a skip of our own memory
  // stream to `bodyEnd` found it whole, but not of a word and a one-byte length field: a word and a
  // length field of another width taken in place, any other header, or one whose reads are to fail,
  // by loadAnyHeader.
  [[gnu::noinline]] HRESULT loadOtherForm(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd, size_t lead, const BYTE* bytes,
                                          ULONGLONG bodyEnd);
  // Called likewise with the interface pointer a host calls loadHeader with.
  [[gnu::noinline]] static HRESULT loadOtherForm(ISQERN3* self, QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd,
                                                 size_t lead, const BYTE* bytes, ULONGLONG bodyEnd) {
    return static_cast<Codec*>(self)->loadOtherForm(hdr, vbIsEnd, lead, bytes, bodyEnd);
  }
  // The fixed-width loads' path when the value is not whole in our own memory stream: one Read of
  // its width, out of line so that the in-place path keeps no frame.
  template <class T>
  [[gnu::noinline]] HRESULT readFixedSlowly(T* value, VARIANT_BOOL* isEnd);
  // loadDate's path when the day number is not whole in our own memory stream: through loadLong.
  [[gnu::noinline]] HRESULT loadDateSlowly(DATE* date, VARIANT_BOOL* isEnd);
  // loadHeader's rare path: a main stream not our own, a skip our own refuses, or a header cut short.
  [[gnu::cold]] HRESULT loadHeaderSlowly(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd);
  // Whether current_ has a body of our own with nothing in it and nothing nested in place.
  bool bodyIsEmpty() const;
  // The record startRecord opens inside current_ (already pushed, in the tree) set up in the tree
  // after room for its header; false, nothing changed, when memory is short.
  bool openInPlace();
  // Closes the record nested in place: its header written into its room, its parent current again.
  // Copies nothing; fails (record still open) only for a body too long for a length field.
  HRESULT closeInPlace();

  // startRecord and endRecord in every case the in-place paths below do not take.
  [[gnu::noinline]] HRESULT startRecordSlowly(USHORT recordType_, USHORT schema);
  [[gnu::noinline]] HRESULT endRecordSlowly();
  // startRecord of a record nested in the open record current_, which is in the tree, when the
  // stack, the gap list and the tree have room for it without growing; false, nothing changed, otherwise.
  bool openNestedQuickly(USHORT recordType_, USHORT schema);
  // startRecord of the outermost record with no record open, when the object's own main stream,
  // with its position at its end, has room for its header without growing and current_ holds the
  // empty body the last close left; false, nothing changed, otherwise.
  bool openOutermostQuickly(USHORT recordType_, USHORT schema);
  // endRecord of the outermost record of a tree in the main stream, when the stream is still bound
  // and untouched since the record opened, no record nested in place left a gap and the header fits
  // its room; false, nothing changed, otherwise.
  bool closeOutermostQuickly();
};

}  // namespace qern
