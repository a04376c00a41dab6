// The fault sweep's harness: runs one operation or host session with the Nth platform call of a kind
// failing, for N = 1, 2, 3, ... until the operation completes, and checks status, output, leaks and reuse.
#pragma once

#if defined(QERN_FAULT_INJECTION)

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qern_platform/fault_injection.h"
#include "support/fault_operator_new.h"
#include "support/test_codec.h"

namespace qern::testing::sweep {

using platform::fault::CallKind;
using platform::fault::Mode;

// What a run saw, gathered without allocating: the run happens while `new` may be failing, and only
// the code under test is to meet those failures.
class Log {
 public:
  void put(const void* data, size_t size) {
    if (size > bytes_.size() - size_) {
      overflow_ = true;
      return;
    }
    std::memcpy(bytes_.data() + size_, data, size);
    size_ += size;
  }
  template <class T>
  void value(const T& v) {
    put(&v, sizeof v);
  }
  bool operator==(const Log& other) const {
    return !overflow_ && !other.overflow_ && size_ == other.size_ &&
           std::memcmp(bytes_.data(), other.bytes_.data(), size_) == 0;
  }
  size_t size() const { return size_; }
  bool overflowed() const { return overflow_; }

 private:
  std::array<uint8_t, 8192> bytes_{};
  size_t size_ = 0;
  bool overflow_ = false;
};

// Which failure statuses a step may answer when a platform call under it failed.
struct Rule {
  // The failing call's own status, as the layer reports it for its kind.
  bool passesStreamStatus = true;
  // Further statuses the step's contract names for a failure beneath it (0: none).
  HRESULT also = 0;
  // A value writer, which answers E_UNEXPECTED when an earlier, unreported body creation failed.
  bool bodyMayBeMissing = false;
  // A step whose contract names no particular status: any failure will do.
  bool anyFailure = false;
};

inline constexpr Rule kStream{};
inline constexpr Rule kStreamOrFail{true, E_FAIL, false, false};
inline constexpr Rule kOnlyFail{false, E_FAIL, false, false};
inline constexpr Rule kSave{true, 0, true, false};
inline constexpr Rule kSaveOrFail{true, E_FAIL, true, false};
inline constexpr Rule kAnyFailure{true, 0, false, true};

struct Outcome {
  HRESULT status = S_OK;       // the first failure, or S_OK
  const char* step = nullptr;  // the step that answered it
  Rule rule;
  const char* violation = nullptr;   // something the run itself saw go wrong
  Log log;

  bool failed() const { return FAILED(status); }
  // Logs the step's status; false when the run is to stop there.
  bool check(const char* name, HRESULT hr, Rule r = kStream) {
    log.value(hr);
    if (SUCCEEDED(hr)) return true;
    status = hr;
    step = name;
    rule = r;
    return false;
  }
  void breaks(const char* what) {
    if (!violation) violation = what;
  }
};

// Everything a run works on, made before the switch is armed and checked after it is disarmed.
class Fixture {
 public:
  // The object a run works on: a TestCodec, a component made through the class object, or none yet
  // (the case makes it).
  enum class Target { testCodec, component, none };
  explicit Fixture(Target target);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  ISQERN3& api() { return *api_; }
  // Null unless the target is a TestCodec.
  TestCodec* codec() { return codec_.get(); }
  // Takes over the reference to an object a creation case made.
  void adopt(ISQERN3* object);
  bool hasObject() const { return api_ != nullptr; }

  IStream* hostStream() { return hostStream_.get(); }  // a memory stream of the host's over sample()
  HGLOBAL hostBlock() { return hostBlock_; }           // a block of the host's holding sample()
  IStream* sink() { return sink_.get(); }              // where loadString writes
  BSTR abc() { return abc_; }
  BSTR accented() { return accented_; }
  // References the host's streams hold beyond the fixture's own one; 0 once the object let go.
  ULONG extraHostReferences();
  void releaseObject();

 private:
  std::unique_ptr<TestCodec> codec_;
  ComRef<ISQERN3> component_;
  ISQERN3* api_ = nullptr;
  ComRef<IStream> hostStream_;
  HGLOBAL hostBlock_ = nullptr;
  ComRef<IStream> sink_;
  BSTR abc_ = nullptr;
  BSTR accented_ = nullptr;
};

struct Case {
  Case(const char* caseName, Fixture::Target caseTarget, std::function<void(Fixture&)> caseSetup,
       std::function<void(Fixture&, Outcome&)> caseAct, std::function<void(Fixture&, const Outcome&)> caseAfterFailure = {},
       std::function<void()> caseTeardown = {})
      : name(caseName), target(caseTarget), setup(std::move(caseSetup)), act(std::move(caseAct)),
        afterFailure(std::move(caseAfterFailure)), teardown(std::move(caseTeardown)) {}

  const char* name;
  Fixture::Target target;
  std::function<void(Fixture&)> setup;            // switch disarmed
  std::function<void(Fixture&, Outcome&)> act;    // switch armed
  // The state a failure of `act` must leave (switch disarmed); may be empty.
  std::function<void(Fixture&, const Outcome&)> afterFailure;
  // Gives back what the act keeps on purpose (registry keys, say) before leaks are counted; may be empty.
  std::function<void()> teardown;
};

// The figures of one sweep.
struct Coverage {
  unsigned long long runs = 0;            // runs with at least one injected failure
  unsigned long long failures = 0;        // of those, runs that answered a failure status
  unsigned long long perKind[platform::fault::kCallKindCount] = {};
};

// The record stream the read cases and the read sessions walk, written out byte by byte.
const std::vector<BYTE>& sample();
// The bytes the write session hands back.
const std::vector<BYTE>& expectedWriteSessionBytes();

// Typical host sessions. The write and walk sessions, run with the switch disarmed, are also the
// check that an object is still usable after a failure.
// Nested records with strings, dates, twips and a block, then getWriteBuf.
void writeSession(Fixture& f, Outcome& o);
// initRead of sample(), then every record: known ones read value by value, others skipped.
void walkSession(Fixture& f, Outcome& o);
// The same walk over the host's own stream (init), then close.
void hostStreamSession(Fixture& f, Outcome& o);
// The write session, then its buffer read back through initRead.
void roundTripSession(Fixture& f, Outcome& o);

// Sweeps every kind, once failing only the Nth call and once every call from the Nth on.
Coverage sweep(const Case& c);

}  // namespace qern::testing::sweep

#endif  // QERN_FAULT_INJECTION
