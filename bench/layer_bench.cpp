// Workload (a) read through the C++ host layer (qern/qern.hpp), beside the same read through the raw
// interface (a_records/read/qern): the same object, the same host block bound with initRead2, the
// same values into the same sink. The layer checks every status, bounds every read by its body and
// owns every string; the raw loop does none of that.
#include "cases.h"
#include "qern/qern.hpp"
#include "qern_host.h"
#include "sinks.h"

namespace bench {

namespace {

// Both loops are inlined into the timed loop, as the raw loop is into its own, so that on every side
// the sink lives in registers rather than behind a reference.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_BENCH_ALWAYS_INLINE __attribute__((always_inline))
#else
#define QERN_BENCH_ALWAYS_INLINE
#endif
#define QERN_BENCH_INLINE QERN_BENCH_ALWAYS_INLINE inline

// The records of the host block into `sink`, through the layer's non-throwing forms.
template <class Sink>
QERN_BENCH_INLINE HRESULT layerReadRecords(ISQERN3* object, const HostBlock& host, Sink& sink) {
  qern::Result<qern::Reader> reader =
      qern::Reader::tryOverHandle(host.handle, qern::Object(qern::Ref<ISQERN3>::copyOf(object)));
  if (!reader) return reader.error().status;
  for (;;) {
    qern::Result<std::optional<qern::Record>> next = reader->tryNext();
    if (!next) return next.error().status;
    if (!*next) return S_OK;
    qern::Record& rec = **next;
    const qern::Result<uint16_t> u16 = rec.tryUShort();
    const qern::Result<int32_t> i32 = rec.tryLong();
    const qern::Result<double> real = rec.tryDouble();
    const qern::Result<int32_t> twip = rec.tryTwip();
    const qern::Result<qern::Bstr> text = rec.tryBstr();
    const qern::Result<std::chrono::sys_days> date = rec.tryDate();
    if (!u16 || !i32 || !real || !twip || !text || !date) return E_FAIL;
    sink.value(*u16);
    sink.value(static_cast<uint32_t>(*i32));
    sink.real(*real);
    sink.value(static_cast<uint32_t>(*twip));
    const std::u16string_view units = text->view();
    sink.text(units.data(), units.size());
    sink.real(qern::calendar::toDate(*date));
  }
}

// The same through the throwing forms, as most hosts will write it.
template <class Sink>
QERN_BENCH_INLINE HRESULT layerReadRecordsThrowing(ISQERN3* object, const HostBlock& host, Sink& sink) {
  try {
    qern::Reader reader = qern::Reader::overHandle(host.handle, qern::Object(qern::Ref<ISQERN3>::copyOf(object)));
    for (qern::Record rec : reader.records()) {
      sink.value(rec.ushort());
      sink.value(static_cast<uint32_t>(rec.long_()));
      sink.real(rec.double_());
      sink.value(static_cast<uint32_t>(rec.twip()));
      const qern::Bstr text = rec.bstr();
      const std::u16string_view units = text.view();
      sink.text(units.data(), units.size());
      sink.real(qern::calendar::toDate(rec.date()));
    }
    return S_OK;
  } catch (const qern::Exception& e) {
    return e.status();
  }
}

template <class Read>
void readThroughLayer(benchmark::State& state, Read readRecords) {
  const HostBlock& host = workloads().recordHandle;
  QernObject qern;
  // Not timed: the layer must deliver exactly what the raw loop delivers.
  FullSink raw, layer;
  if (FAILED(qernReadRecords(qern.get(), host, raw)) || FAILED(readRecords(qern.get(), host, layer)) ||
      raw.hash != layer.hash) {
    state.SkipWithError("the layer's read differs from the raw interface's");
    return;
  }
  bool ok = true;
  for (auto _ : state) {
    LightSink sink;
    ok &= SUCCEEDED(readRecords(qern.get(), host, sink)) && sink.count == kRecordValues;
    benchmark::DoNotOptimize(sink.sum);
  }
  requireAll(state, ok, "a read through the layer failed or missed values");
  describe(state, kRecordValues, host.size);
}

}  // namespace

void registerLayerCases() {
  addCase("a_records/read/qern-hpp", [](benchmark::State& s) {
    readThroughLayer(s, [](ISQERN3* q, const HostBlock& h, auto& sink) QERN_BENCH_ALWAYS_INLINE {
      return layerReadRecords(q, h, sink);
    });
  });
  addCase("a_records/read/qern-hpp-throwing", [](benchmark::State& s) {
    readThroughLayer(s, [](ISQERN3* q, const HostBlock& h, auto& sink) QERN_BENCH_ALWAYS_INLINE {
      return layerReadRecordsThrowing(q, h, sink);
    });
  });
}

}  // namespace bench
