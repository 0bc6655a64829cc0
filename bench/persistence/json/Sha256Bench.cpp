// Every record the stores write or read is hashed whole, so SHA-256's throughput bounds theirs.
// Measured against Qt's portable SHA-256 on the same bytes.

#include "persistence/json/Sha256.h"

#include <QCryptographicHash>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

QByteArray sampleBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) >> 3);
    return bytes;
}

void sha256Digest(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256HexDigest(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void baselineQtSha256(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(sha256Digest)->Arg(64)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(baselineQtSha256)->Arg(64)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumaroo
