// The journal writes the attempted bytes of every save before the save runs, so its cost lands on
// every save: encoding the record, hashing it, the capacity check and two fsyncs. Compared with
// the plain write and fsync of the same bytes.

#include "persistence/CanonicalJson.h"
#include "persistence/MarkdownPendingSaveJournal.h"
#include "persistence/Sha256.h"

#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumaroo {
namespace {

// Owns one temporary folder for the length of a benchmark. Declare it before whatever works inside
// it, so that it is destroyed last.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // `mkdtemp` writes the final name over the X characters, so the pattern has to be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumaroo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = QString::fromStdString(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path.toStdString()); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Cuts the text to exactly the size asked for, even in the middle of a line. The line is pure
// ASCII, so no character is split. One megabyte takes 13,273 whole lines of 79 bytes plus the
// first 9 bytes of another.
QByteArray documentBytes(qsizetype size)
{
    const QByteArray line = "A line of Markdown text with *emphasis* and a [link](https://example.com/a/b).\n";
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(line);
    bytes.truncate(size);
    return bytes;
}

// A save attempt shaped like the journal's: the attempted bytes and a source baseline of the same size.
QByteArray encodeAttemptRecord(const QByteArray& bytes)
{
    const QUuid requestID = QUuid::createUuid();
    // The document goes in here a second time, so the record holds it twice and grows by two
    // documents' worth of data.
    const JsonValue baseline(
        JsonValue::Object{{"data", JsonValue::fromData(bytes)}, {"url", "file:///home/writer/notes/Draft.md"}});
    const JsonValue entry(JsonValue::Object{
        {"attemptedData", JsonValue::fromData(bytes)},
        {"createdAt", 760000000.125},
        {"destinationURL", "file:///home/writer/notes/Draft.md"},
        {"documentID", JsonValue::fromUuid(QUuid::createUuid())},
        {"fallbackLineEnding", "\n"},
        {"hasUTF8BOM", false},
        {"purpose", "save"},
        {"requestID", JsonValue::fromUuid(requestID)},
        {"revision", 42},
        {"sourceBaseline", baseline},
        {"sourceNeedsDiskReconciliation", false},
    });
    // The digest is taken over the entry encoded alone, because it cannot cover the envelope that
    // contains it. Sorted keys give the same bytes whatever order the members were put in, which
    // the check on reading relies on.
    const QByteArray inner = encodeSortedKeysJSON(entry);
    // Encodes the entry again inside the envelope, so each record pays for that work twice.
    return encodeSortedKeysJSON(JsonValue::Object{
        {"contentSHA256", JsonValue(sha256HexDigest(inner))}, {"entry", entry}, {"formatVersion", 1}});
}

void plainWriteAndFsync(benchmark::State& state)
{
    const ScratchFolder folder;
    const QByteArray bytes = documentBytes(state.range(0));
    const QByteArray path = QFile::encodeName(folder.path() + "/plain.md");
    for (auto _ : state) {
        // A fresh file each round: the unlink below is timed too, just as the journal benchmark
        // times its own removal.
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        journal::writeAll(bytes, file);
        ::fsync(file);
        ::close(file);
        ::unlink(path.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void journalRecordWrite(benchmark::State& state)
{
    const ScratchFolder folder;
    const QByteArray bytes = documentBytes(state.range(0));
    const MarkdownPendingSaveJournal journal(
        QUrl::fromLocalFile(folder.path() + "/PendingFileSaves"), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    for (auto _ : state) {
        // Encoded inside the loop on purpose, since building and hashing the record is part of
        // what a save pays.
        const QByteArray record = encodeAttemptRecord(bytes);
        // Check, write and removal share one lock and one directory descriptor, to which the
        // record's name is relative. Removing the record each round keeps earlier ones from piling
        // up against the next capacity check.
        journal.withLockedDirectory([&](int directory) {
            journal.checkCapacity(record.size(), directory);
            journal.writeRecord(record, "record.json", directory);
            ::unlinkat(directory, "record.json", 0);
        });
    }
    // Counts the document's bytes, not the larger record's, so the rate compares directly with the
    // plain write.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// What a reader does with each record: decode, re-encode the inner record and compare digests.
void journalRecordVerify(benchmark::State& state)
{
    // Built once outside the timing; the loop works in memory and touches no file.
    const QByteArray record = encodeAttemptRecord(documentBytes(state.range(0)));
    for (auto _ : state) {
        const JsonValue envelope = decodeJSON(record);
        // The digests agree only if decoding and encoding again give back the very same bytes, so
        // a change in how the encoder writes numbers, strings or key order would make older
        // records fail here.
        const bool intact = sha256HexDigest(encodeSortedKeysJSON(envelope.member("entry"))) ==
                            envelope.member("contentSHA256").toString();
        benchmark::DoNotOptimize(intact);
    }
    // Here the rate is per record byte, so it does not compare directly with the two write
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * record.size());
}

constexpr int64_t oneMegabyte = 1 << 20;

BENCHMARK(plainWriteAndFsync)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(journalRecordWrite)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(journalRecordVerify)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3);

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
