// The script player sits on every checkpoint of a run; while nothing is due
// it must cost next to nothing.
#include <benchmark/benchmark.h>

#include "host/headless/script.h"
#include "platform/pc/machine.h"

namespace {

void BM_CheckpointWithoutScript(benchmark::State& state) {
    pc::Machine m;
    for (auto _ : state) m.checkpoint();
}
BENCHMARK(BM_CheckpointWithoutScript);

void BM_CheckpointWithScriptWaiting(benchmark::State& state) {
    pc::Machine m;
    host::ScriptPlayer player(host::parse_script("<wait 100>x"));
    m.add_hook(&player);
    for (auto _ : state) m.checkpoint();
}
BENCHMARK(BM_CheckpointWithScriptWaiting);

}  // namespace
