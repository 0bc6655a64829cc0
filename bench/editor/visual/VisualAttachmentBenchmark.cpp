// The visual editor with images and tables: keystroke to repaint at 12 k, 100 k and 1 M source units with 50 images and
// 10 tables per 100 k, against the same text without them and against the plain text view; a refresh while scrolling
// past 300 distinct images at 1 M (main-thread time and peak decoded bytes); large pictures decoded within 16 MiB and
// 2 MiB budgets; a 1,000-row table laid out again and painted; and 100 refresh requests in one turn.

#include "CommittingParticipant.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "editor/visual/images/MacVisualImageReading.h"
#include "editor/visual/tables/VisualTableObject.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace lumaroo;

// Attachment cases feed Markdown from attachmentDocument to a VisualEditor, whose image references
// resolve into one picture folder shared by the whole process. Setup such as full layout, caret
// placement and image settling is kept out of the samples where it would distort them. The typing
// cases hand their loop to bench::typeAndRepaint; the refresh and table cases time a chosen
// stretch themselves and pass it on through SetIterationTime. The decoding case skips the editor
// and reads picture files directly, with memory figures taken from /proc.
constexpr int distinctImages = 300;

// 300 pictures of 640 × 480 in a folder of their own, made once per process.
const QTemporaryDir& pictureFolder()
{
    static QTemporaryDir folder;
    // The static initialiser runs once, after the folder above it exists, so later calls return
    // without writing files again.
    static const bool made = [] {
        QImage picture(640, 480, QImage::Format_RGB32);
        for (int i = 0; i < distinctImages; ++i) {
            // 7 and 360 share no factor, so the 300 hues all differ: picture 52 gets 364 % 360 =
            // 4, not the 0 of picture 0.
            picture.fill(QColor::fromHsv((i * 7) % 360, 200, 220));
            picture.save(folder.filePath(QStringLiteral("img-%1.png").arg(i)));
        }
        return true;
    }();
    Q_UNUSED(made);
    return folder;
}

// Sections of about 2,000 units: a paragraph and one image, and a table in every fifth; without attachments the
// images and tables are words of the same length.
QString attachmentDocument(qsizetype units, bool attachments)
{
    QString text;
    // The loop can overshoot by up to one section, which is well under 4,000 units, so the text
    // never has to grow its buffer.
    text.reserve(units + 4000);
    for (int section = 0; text.size() < units; ++section) {
        for (int line = 0; line < 24; ++line)
            text += QStringLiteral("Words of section %1 line %2 written to fill a paragraph.\n").arg(section).arg(line);
        const QString image = QStringLiteral("![picture %1](img-%2.png)").arg(section).arg(section % distinctImages);
        // The filler has the exact length of the reference it replaces, 23 units for section 0, so
        // an offset means the same place in both variants.
        text += attachments ? image : QString(image.size(), u'w');
        text += QStringLiteral("\n\n");
        if (section % 5 == 0) {
            const QString table = QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\n");
            // The table's own length includes its two closing newlines. Of its 57 units, 55 become
            // letters and the blank line is added back, which keeps the next section a separate
            // paragraph.
            text += attachments ? table : QString(table.size() - 2, u't') + QStringLiteral("\n\n");
        }
    }
    // Cuts the overshoot, possibly in the middle of a section, so that both variants are exactly
    // the requested size.
    text.truncate(units);
    return text;
}

using bench::CommittingParticipant;

// Wires view, surface and participant together as an editor whose edits are committed. The
// participant refers to the surface, so it is declared after it and this struct's hold on it is
// released first.
struct VisualEditor {
    MacVisualWorkspaceTextView* view = new MacVisualWorkspaceTextView;
    std::unique_ptr<MacVisualNativeSurface> surface;
    std::shared_ptr<CommittingParticipant> participant;

    explicit VisualEditor(const QString& source)
    {
        view->resize(1000, 800);
        const MarkdownVisualProjection projection(source);
        surface =
            std::make_unique<MacVisualNativeSurface>(view, QUuid::createUuid(), projection, DocumentTextRange{}, 16);
        // The closing slash makes the URL name a directory. Under the usual rules for relative
        // URLs, img-1.png would otherwise replace the folder's own name.
        surface->setImageResourceContext({QUrl::fromLocalFile(pictureFolder().path() + u'/'), {}, 0});
        participant = std::make_shared<CommittingParticipant>(*surface, projection);
        // The link back is set in a second step because the participant's constructor already
        // needs the finished surface. Both start from the same projection, so their offsets agree.
        surface->participant = participant;
        view->show();
        // Delivers the events of the first show here, before a benchmark starts its clock.
        QApplication::processEvents();
    }
    void settleImages()
    {
        // Waiting and event handling alternate, so jobs started by an event in one round are
        // waited for in the next. The count is fixed: jobs started by the last round's events are
        // not waited for.
        for (int round = 0; round < 3; ++round) {
            surface->imagePresentation().waitForJobs();
            QApplication::processEvents();
        }
    }
};

void BM_VisualKeystrokeWithAttachments(benchmark::State& state)
{
    const QString source = attachmentDocument(state.range(0), state.range(1) != 0);
    VisualEditor editor(source);
    // Asking for the last block's rectangle forces layout to the end of the document. Qt lays out
    // long documents lazily, and the rest would otherwise be charged to the first keystrokes.
    editor.view->document()->documentLayout()->blockBoundingRect(editor.view->document()->lastBlock());
    // Searching from the middle puts the caret inside a prose paragraph with text before and after
    // it.
    const qsizetype paragraph = source.indexOf(QStringLiteral("line 12 written"), source.size() / 2);
    // The offset found is a position in the source, while the view counts displayed text, so the
    // projection converts it. A failed search gives -1, which is raised to 0.
    editor.view->setSelectedRange(
        TextRange{editor.surface->installedProjection().convertLocation(std::max<qsizetype>(paragraph, 0), false), 0});
    editor.view->ensureCursorVisible();
    // Comes after scrolling to the caret, so that pictures the scroll brings into view are settled
    // before typing is timed.
    editor.settleImages();
    bench::typeAndRepaint(state, *editor.view);
    state.SetLabel(state.range(1) ? "images and tables" : "same text, no attachments");
}

void BM_TextViewKeystrokeOverTheSameSource(benchmark::State& state)
{
    const QString source = attachmentDocument(state.range(0), true);
    MarkdownPlatformTextView view;
    bench::AcceptingOwner owner;
    view.setDelegate(&owner);
    view.resize(1000, 800);
    view.show();
    view.setRawText(source);
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    // This view shows the source itself, so the offset needs no conversion and the caret lands in
    // the same words as in the visual editor.
    view.setSelectedRange(TextRange{source.indexOf(QStringLiteral("line 12 written"), source.size() / 2), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
    bench::typeAndRepaint(state, view);
}

// One refresh per page while scrolling down a million units past 300 distinct images.
void BM_RefreshWhileScrollingPastImages(benchmark::State& state)
{
    VisualEditor editor(attachmentDocument(1'000'000, true));
    QScrollBar* bar = editor.view->verticalScrollBar();
    bench::Latencies latencies;
    qint64 peakBytes = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Starts again from the top once the end is reached, so every iteration still has a page
        // to move by.
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // Started after the scroll, so the sample holds only the refresh call on the main thread.
        timer.start();
        editor.surface->refreshImagesAndFontSize();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
        // Outside the sample, but before the cache is read, so that pictures decoded for this page
        // are counted. The peak is therefore the highest value between pages, not within a decode.
        editor.settleImages();
        peakBytes = std::max(peakBytes, editor.surface->imagePresentation().cachedPixelBytes());
    }
    latencies.report(state);
    state.counters["peak_decoded_mb"] = double(peakBytes) / (1024.0 * 1024.0);
}

QByteArray encodedPicture(int width, int height, const char* format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // One flat colour keeps the file small, while the full decoded size stays at four bytes a
    // pixel: 6000 × 4000 gives 96,000,000 bytes, far above either budget.
    picture.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

// The process's peak resident memory in KiB since the last reset, which the kernel allows through clear_refs.
qint64 peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The key is six characters long; what follows is padding, the number and a unit, so
        // trimming and splitting at the space leaves the number. An unreadable file or a missing
        // line gives 0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Current resident memory in KiB, read like the peak above and also 0 on failure.
qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 sets the peak back to the current resident size. If the file cannot be
    // opened, the old peak simply stays.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A 6000 × 4000 JPEG and an 8000 × 8000 PNG read from disk into a thumbnail for a 1000 × 600 box.
void BM_DecodeLargePicture(benchmark::State& state)
{
    const bool png = state.range(0) != 0;
    QTemporaryDir folder;
    const QString name = png ? QStringLiteral("large.png") : QStringLiteral("large.jpg");
    {
        // The inner block closes the file, which flushes it to disk before the decoder opens it.
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(png ? encodedPicture(8000, 8000, "png") : encodedPicture(6000, 4000, "jpeg"));
    }
    const MacVisualImageSampling sampling{QSizeF(1000, 600), 1, 2, state.range(1)};
    const MacVisualImageResourceContext context{QUrl::fromLocalFile(folder.path() + u'/'), {}, 0};
    // Follows the encoding, whose full-size picture would otherwise set the peak. The baseline is
    // read straight after, so the counter shows growth during the decodes: 20,480 KiB more is
    // reported as 20.
    resetPeakResident();
    const qint64 before = residentKilobytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(MacVisualImageReading::readLocalImageThumbnail(name, context, sampling));
    state.counters["peak_rss_growth_mb"] = double(peakResidentKilobytes() - before) / 1024.0;
    state.SetLabel(png ? "8000 x 8000 PNG" : "6000 x 4000 JPEG");
}

// A table of 1,000 rows laid out again at a new width, and a page of it painted.
void BM_LargeTable(benchmark::State& state)
{
    QString source = QStringLiteral("| one | two | three | four |\n|---|---|---|---|\n");
    for (int row = 0; row < 1000; ++row)
        source += QStringLiteral("| cell %1 | **bold** | `code` | text that wraps in a narrow column %1 |\n").arg(row);
    VisualEditor editor(source);
    const bool paint = state.range(0) != 0;
    bench::Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        timer.start();
        if (paint) {
            // Moves 300 further each time and wraps: with a maximum of 1,000 the values run 0,
            // 300, 600, 900, 200. The lower bound of 1 avoids a division by zero when nothing
            // scrolls.
            editor.view->verticalScrollBar()->setValue((count++ * 300) %
                                                       std::max(1, editor.view->verticalScrollBar()->maximum()));
            // repaint() paints before it returns, whereas update() would only queue the work and
            // leave it out of the sample.
            editor.view->viewport()->repaint();
        } else {
            // The editor opens 1,000 wide and the first pass sets 700, so every pass, the first
            // included, really changes the width.
            editor.view->resize(count++ % 2 ? 1000 : 700, 800);
            // Forces the new layout through to the last row inside the sample.
            editor.view->document()->documentLayout()->blockBoundingRect(editor.view->document()->lastBlock());
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
    state.SetLabel(paint ? "paint a frame" : "lay out at a new width");
}

// A hundred requests for a refresh in one turn of the event loop cost one refresh.
void BM_HundredRefreshRequests(benchmark::State& state)
{
    VisualEditor editor(attachmentDocument(100'000, true));
    // Lets the opening's image work finish first, so it does not land in the samples.
    editor.settleImages();
    QElapsedTimer timer;
    bench::Latencies latencies;
    for (auto _ : state) {
        timer.start();
        for (int i = 0; i < 100; ++i)
            editor.surface->imagePresentation().onNeedsDisplay();
        // Part of the sample, because a refresh deferred to the event loop runs only here.
        QApplication::processEvents();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
}

void keystrokeCases(benchmark::internal::Benchmark* benchmark)
{
    for (const qint64 units : {12'000, 100'000, 1'000'000})
        for (const int attachments : {1, 0})
            benchmark->Args({units, attachments});
    // With manual time the library uses what SetIterationTime was given, so the typing loop has to
    // set it on every iteration.
    benchmark->ArgNames({"units", "attachments"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
}

BENCHMARK(BM_VisualKeystrokeWithAttachments)->Apply(keystrokeCases);
BENCHMARK(BM_TextViewKeystrokeOverTheSameSource)
    ->Arg(12'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_RefreshWhileScrollingPastImages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
// Uses the library's own clock, since the loop body is nothing but the decode.
BENCHMARK(BM_DecodeLargePicture)
    ->Args({0, 16777216})
    ->Args({0, 2097152})
    ->Args({1, 16777216})
    ->ArgNames({"png", "budget"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LargeTable)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("paint")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_HundredRefreshRequests)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must come first: Qt chooses its platform when the application object is constructed.
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
