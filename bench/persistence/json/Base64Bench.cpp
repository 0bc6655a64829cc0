// Record files carry a document's bytes, often three times over, as Base64 inside JSON strings: the
// encoder writes them on every save and the decoder reads them on every verification. Both are
// measured against a plain copy of the same bytes, the least that moving them can cost.

#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"
#include "support/PlainWriteBaseline.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace lumaroo {
namespace {

// Records carry documents, so the bytes are Markdown text.
QByteArray sampleBytes(qsizetype size)
{
    return bench::markdownBytes(size);
}

void encodeBase64JSONString(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes(state.range(0));
    QByteArray out;
    out.reserve(base64JSONStringSize(bytes) + jsonStringAppendSlack);
    for (auto _ : state) {
        out.resize(0);
        appendBase64JSONString(out, bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void decodeBase64Data(benchmark::State& state)
{
    const JsonValue value = JsonValue::fromData(sampleBytes(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(value.toData());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A record's Base64 member read where it stands in the file, escapes and all, against reading it
// the way any JSON string is read: unescaped into a copy first, then decoded.
void decodeEscapedBase64InPlace(benchmark::State& state)
{
    const QByteArray json = encodeSortedKeysJSON(JsonValue::fromData(sampleBytes(state.range(0))));
    const JsonEscapedStrings members{.keys = {"data"}, .minimumBytes = 0};
    const QByteArray record = "{\"data\":" + json + "}";
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJSON(record, {}, members).member("data").toData());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void baselineUnescapeThenDecode(benchmark::State& state)
{
    const QByteArray json = encodeSortedKeysJSON(JsonValue::fromData(sampleBytes(state.range(0))));
    const QByteArray record = "{\"data\":" + json + "}";
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJSON(record).member("data").toData());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void baselineCopy(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes(state.range(0));
    QByteArray copy(bytes.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(encodeBase64JSONString)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeBase64Data)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeEscapedBase64InPlace)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(baselineUnescapeThenDecode)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(baselineCopy)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
