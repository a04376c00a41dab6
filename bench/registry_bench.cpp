// Loading the POSIX layer's registry from its text form: time per value as one key holds more of them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qern_platform.h"

namespace {

// One key with `count` DWORD values, as a registry file seeding the layer would hold them.
std::string oneKeyWith(int count) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Many]\r\n";
  for (int i = 0; i < count; ++i) text += "\"value" + std::to_string(i) + "\"=dword:00000001\r\n";
  return text;
}

// Each iteration imports into an empty registry and then empties it again; both are part of loading.
void BM_RegistryImportOneKey(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = oneKeyWith(count);
  for (auto _ : state) {
    DWORD line = 0;
    if (QernRegistryImportText(text.data(), text.size(), &line) != ERROR_SUCCESS) {
      state.SkipWithError("the import failed");
      break;
    }
    QernRegistryReset();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RegistryImportOneKey)->Arg(10000)->Arg(40000)->Arg(160000)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
