// Writing one small preference while the store also holds 4 MiB of drafts: the store rewrites only
// its small file; the baseline writes everything into one file, as a single-file store must, with
// the same encoding and the same atomic write (temporary file, fsync, rename).

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/tasks/ManualTaskRunner.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace lumaroo;

void fill(UserDefaults& defaults)
{
    for (int i = 0; i < 50; ++i)
        defaults.set(QStringLiteral("LumarooMarkdown2.Preference%1").arg(i), i * 1.5);
    defaults.set(QStringLiteral("LumarooMarkdown2.AutosavedSessionDrafts"), QByteArray(4 << 20, 'd'));
}

void BM_SmallChangeBesideLargeDrafts(benchmark::State& state)
{
    QTemporaryDir folder;
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(folder.path(), runner);
    fill(defaults);
    defaults.synchronize();
    double size = 12;
    for (auto _ : state) {
        defaults.set(QStringLiteral("LumarooMarkdown2.EditorFontSize"), size += 0.5);
        benchmark::DoNotOptimize(defaults.synchronize());
    }
}

void BM_SmallChangeInOneFile(benchmark::State& state)
{
    QTemporaryDir folder;
    UserDefaults defaults;
    fill(defaults);
    const QString path = folder.filePath(QStringLiteral("all.json"));
    double size = 12;
    for (auto _ : state) {
        defaults.set(QStringLiteral("LumarooMarkdown2.EditorFontSize"), size += 0.5);
        benchmark::DoNotOptimize(
            userDefaultsFile::writeAtomically(path, userDefaultsFile::encode(defaults.dictionaryRepresentation())));
    }
}

BENCHMARK(BM_SmallChangeBesideLargeDrafts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallChangeInOneFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
