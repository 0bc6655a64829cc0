#pragma once

// What the benchmarks of durable writes measure against: a plain write of the same bytes and one
// fsync, the least the disk alone costs, in a scratch folder of the benchmark's own. Benchmarks
// that include it link lumaroo_persistence.

#include "persistence/records/RecordDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumaroo::bench {

// A new folder under the temporary directory (TMPDIR, else /tmp), removed with everything in it
// when the value goes away.
class ScratchFolder final {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumaroo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = QString::fromStdString(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path.toStdString()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Markdown of exactly `size` bytes: whole lines, each with a non-ASCII character so that the text
// is no pure ASCII run, then ASCII padding, so that it is valid UTF-8 at any size.
inline QByteArray markdownBytes(qsizetype size)
{
    const QByteArray line =
        "A line of Markdown text with *emphasis*, a [link](https://example.com/a/b) and \xC3\xA9.\n";
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size)
        bytes.append(line);
    bytes.append(QByteArray(size - bytes.size(), 'x'));
    return bytes;
}

// Writes the bytes to the file at the path (created owner-only, or truncated) and syncs them.
// Any failure ends the program: a baseline that did not write would measure nothing.
inline void writeAndSync(const QByteArray& path, QByteArrayView bytes)
{
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0 || recordDirectory::writeAllBytes(file, bytes) != 0 || ::fsync(file) != 0 || ::close(file) != 0)
        std::abort();
}

// The baseline benchmark's loop: every iteration writes the bytes to a new file in the folder and
// syncs them, as the stores write every record to a new file; removing the file is not timed.
inline void measurePlainWriteAndFsync(benchmark::State& state, const ScratchFolder& folder, QByteArrayView bytes)
{
    const QByteArray path = QFile::encodeName(folder.path() + QStringLiteral("/plain"));
    for (auto _ : state) {
        writeAndSync(path, bytes);
        state.PauseTiming();
        ::unlink(path.constData());
        state.ResumeTiming();
    }
}

} // namespace lumaroo::bench
