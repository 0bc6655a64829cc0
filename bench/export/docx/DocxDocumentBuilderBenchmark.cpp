// A DOCX build of 1 MB of Markdown with 50 local pictures against copying the same bytes (the text
// and every picture) once: the floor for a writer that stores everything uncompressed. Two hostile
// single lines (1 MB of "[" and 1 MB of short spans) show that the inline formatter stays linear.
#include "export/docx/DocxDocumentBuilder.h"
#include "platform/time/Clock.h"
#include "support/BenchmarkMain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumaroo;

namespace {

// Times exportDocx on a generated Markdown document with pictures, and a plain in-memory append of
// the same text and picture bytes. Both cases take their data from one shared fixture, fetched
// before their loops so that building it is not timed. The single-line cases make their own source
// and pass no picture folder.
constexpr int pictureCount = 50;

// The folder lives as long as the fixture, since exports look up the pictures there. The encoded
// bytes are also kept in memory, so the copy baseline reads no files.
struct Fixture {
    QTemporaryDir folder;
    QString markdown;
    QList<QByteArray> pictures;

    Fixture()
    {
        for (int index = 0; index < pictureCount; ++index) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(index * 7 % 360, 160, 220));
            // The temporary painter is gone at the end of the statement, so drawing is finished
            // before the image is saved.
            QPainter(&image).drawText(20, 40, QStringLiteral("picture %1").arg(index));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "png");
            QFile file(folder.filePath(QStringLiteral("p%1.png").arg(index)));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            pictures << bytes;
        }
        const QStringList lines{
            QStringLiteral("## Section %1 中文标题"),
            QStringLiteral("Prose with **bold**, *italic*, `code` and a [link](https://example.com/%1) 这是中文。"),
            QStringLiteral("- bullet %1 with ~~strike~~"),
            QStringLiteral("1. ordered %1"),
            QStringLiteral("- [x] task %1"),
            QStringLiteral("| a | b |\n|---|---|\n| %1 | x |"),
            QStringLiteral("```\ncode line %1\n```"),
            QStringLiteral("> quote %1"),
        };
        int picture = 0;
        qsizetype utf8Size = 0;
        // Runs until both goals are met: a million bytes of text and every picture placed. The
        // last picture falls on index 49 × 97 = 4753.
        for (int index = 0; utf8Size < 1'000'000 || picture < pictureCount; ++index) {
            QString line = lines[index % lines.size()].arg(index) + QLatin1Char('\n');
            // 97 leaves a remainder of 1 when divided by the eight line kinds, so successive
            // pictures follow different kinds of block.
            if (index % 97 == 0 && picture < pictureCount) {
                // One arg() call fills both markers, so the caption and the file name carry the
                // same number.
                line += QStringLiteral("![picture %1](p%1.png)\n").arg(picture++);
            }
            // Counted in UTF-8 because the Chinese text takes three bytes a character there but
            // one unit in a QString.
            utf8Size += line.toUtf8().size();
            markdown += line;
        }
    }
};

Fixture& fixture()
{
    // Built on the first call, not at program start, because drawing text needs the
    // QGuiApplication to exist already.
    static Fixture shared;
    return shared;
}

void BM_DocxBuild(benchmark::State& state)
{
    Fixture& data = fixture();
    ManualClock clock;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray package = exportDocx(data.markdown, data.folder.path(), clock);
        bytes = package.size();
        benchmark::DoNotOptimize(package.data());
    }
    state.counters["package_MB"] = double(bytes) / 1e6;
    // Throughput counts the bytes of the finished package, not of the Markdown.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_CopyBaseline(benchmark::State& state)
{
    Fixture& data = fixture();
    const QByteArray text = data.markdown.toUtf8();
    qint64 bytes = 0;
    for (auto _ : state) {
        // Starts empty in each pass without reserving, so the cost of growing the buffer is part
        // of the baseline.
        QByteArray copy;
        copy.append(text);
        for (const QByteArray& picture : data.pictures) {
            copy.append(picture);
        }
        bytes = copy.size();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_HostileLine(benchmark::State& state)
{
    QString line;
    if (state.range(0) == 0) {
        line = QString(1'000'000, QLatin1Char('['));
    } else {
        while (line.size() < 1'000'000) {
            // Each piece is 27 characters, so the loop stops at 37,038 pieces, or 1,000,026
            // characters. No newline is added, which keeps everything in one paragraph.
            line += QStringLiteral("**a** _b_ [c](https://x.y) ");
        }
    }
    ManualClock clock;
    for (auto _ : state) {
        const QByteArray package = exportDocx(line, std::nullopt, clock);
        benchmark::DoNotOptimize(package.data());
    }
    state.SetLabel(state.range(0) == 0 ? "1 MB of [" : "1 MB of spans");
}

} // namespace

BENCHMARK(BM_DocxBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Set before the application object is created, when Qt reads it; this replaces any value from
    // the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return lumaroo::bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
