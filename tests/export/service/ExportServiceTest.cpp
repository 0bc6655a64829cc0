/*
 * Runs ExportService from a Markdown request to the finished file: PDF export, long image export
 * and printing. The fixture gives the service a fake print dialog that sends the printer's output
 * to a PDF in a temporary folder, and the tests read the results back through summarizePdf() or
 * QImage. Besides the output they check what is left behind: renderers kept for a while, staging
 * folders in the system's temporary directory and the lock that admits one print at a time.
 */
#include "export/service/ExportService.h"

#include "export/page/ExportError.h"
#include "export/renderer/RunTask.h"
#include "export/renderer/WebExportRenderer.h"
#include "export/renderer/WebExportRendererError.h"
#include "export/renderer/WebExportTestSupport.h"
#include "export/service/PrintDialogPresenter.h"
#include "markdown/page/ExportTemplate.h"
#include "platform/files/FileSystemError.h"
#include "support/HangGuard.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Answers the print dialog as a person would, printing into a PDF file.
class FakePrintDialogs final : public PrintDialogPresenter {
public:
    bool accept = true;
    QString outputFile;
    int shown = 0;

    // The output file is set even when the dialog is refused, so a refused print that went ahead
    // anyway would leave a file to be found.
    bool showPrintDialog(QPrinter& printer, QWidget*) override
    {
        ++shown;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(outputFile);
        return accept;
    }
};

// A file that cannot be opened reads as empty bytes, which summarizePdf() then reports as a
// document without pages.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lists the staging folders by their name prefix in the temporary directory. The tests expect none
// once an export has ended, whether it succeeded or failed.
QStringList stagingFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("LumarooExportStaging-*")}, QDir::Dirs);
}

// Sets just the Markdown and the folder for relative image sources; the other fields keep the
// defaults of WebExportRequest, and tests change them on the returned copy.
WebExportRequest request(const QString& markdown, const std::optional<QString>& folder = std::nullopt)
{
    WebExportRequest request;
    request.markdown = markdown;
    request.baseDirectory = folder;
    return request;
}

class ExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(exportPageSchemeRegistered());
        m_dialogs.outputFile = m_folder.filePath(QStringLiteral("printed.pdf"));
    }

    TemporaryDirectory m_folder;
    FakePrintDialogs m_dialogs;
    // The service works with m_dialogs itself, so tests can change the answer after construction.
    // It is declared last so that the dialogs exist before it and outlive it.
    ExportService m_service{m_dialogs, defaultLocalizedFormat};
};

} // namespace

TEST_F(ExportServiceTest, AOneLineDocumentIsOneA4WidePDFPageAndA900PixelSquareImage)
{
    // Each renderer is kept a moment after its export, then torn down; the first may already be gone
    // when the second export ends on a slow machine, so the releases are counted from the start.
    QSignalSpy released(&m_service, &ExportService::retainedRendererReleased);
    const QString pdfPath = m_folder.filePath(QStringLiteral("out.pdf"));
    run(m_service.exportPDF(request(QStringLiteral("Hello exported world")), pdfPath));
    const PdfSummary pdf = summarizePdf(readFile(pdfPath));
    EXPECT_EQ(pdf.pageCount, 1);
    // A4 at 96 pixels per inch is 794 × 1123 pixels, and at 0.75 point per pixel that is 595.5 ×
    // 842.25 points.
    EXPECT_NEAR(pdf.firstPageSize.width(), 595.5, 1);
    EXPECT_NEAR(pdf.firstPageSize.height(), 842.25, 1);
    EXPECT_TRUE(pdf.text.contains(QStringLiteral("Hello exported world"))) << pdf.text.toStdString();

    const QString pngPath = m_folder.filePath(QStringLiteral("out.png"));
    run(m_service.exportLongImage(request(QStringLiteral("Hello exported world")), pngPath));
    const QImage image(pngPath);
    EXPECT_EQ(image.size(), QSize(900, 900));
    EXPECT_TRUE(stagingFolders().isEmpty());

    // A renderer is either still kept or already released, so the two counts add up to 2 whatever
    // the timing. The second export has just ended, so at least its renderer should still be
    // there.
    EXPECT_EQ(m_service.retainedRendererCount() + released.count(), 2);
    EXPECT_GE(m_service.retainedRendererCount(), 1);
    // Each wait ends at the next release, and the loop covers the case where one or both are still
    // to come.
    while (released.count() < 2) {
        ASSERT_TRUE(released.wait(10'000));
    }
    EXPECT_EQ(m_service.retainedRendererCount(), 0);
    EXPECT_EQ(ExportService::rendererKeepAlive, std::chrono::milliseconds(1200));
}

TEST_F(ExportServiceTest, AWeChatArticleExportsOnItsBarePage)
{
    WebExportRequest article = request(QStringLiteral("# 标题\n\n正文 with a [link](https://example.org)."));
    article.platform = PreviewPlatform::wechat;
    // The newsletter template is chosen on purpose: the platform decides the page, so the choice
    // must do no harm.
    article.exportTemplate = ExportTemplate::newsletter;
    const QString pdfPath = m_folder.filePath(QStringLiteral("wechat.pdf"));
    run(m_service.exportPDF(article, pdfPath));
    const PdfSummary pdf = summarizePdf(readFile(pdfPath));
    EXPECT_EQ(pdf.pageCount, 1);
    // The link's address appears in the text because external links on this platform move to a
    // printed reference list.
    EXPECT_TRUE(pdf.text.contains(QStringLiteral("https://example.org"))) << pdf.text.toStdString();
}

TEST_F(ExportServiceTest, AMissingLocalImageFailsBeforeAnyWebView)
{
    const QString destination = m_folder.filePath(QStringLiteral("out.pdf"));
    // Both kinds of export must refuse the page in the same way, naming the source as written. No
    // renderer is retained and no file appears at the destination, so the check comes before any
    // rendering.
    for (bool pdf : {true, false}) {
        auto task =
            pdf ? m_service.exportPDF(request(QStringLiteral("![chart](missing.png)"), m_folder.path()), destination)
                : m_service.exportLongImage(request(QStringLiteral("![chart](missing.png)"), m_folder.path()),
                                            destination);
        const std::optional<ExportImagePackagingError> error =
            as<ExportImagePackagingError>(failureOf(std::move(task)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->sources(), QStringList{QStringLiteral("missing.png")});
    }
    EXPECT_EQ(m_service.retainedRendererCount(), 0);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(ExportServiceTest, ImagesOverTheInliningBudgetAreStagedAndTheStagingGoesAfterwards)
{
    // Two pictures of about 13 MB: together over the 24 MiB inlining budget, so one is staged.
    QImage picture(2100, 2100, QImage::Format_RGB888);
    picture.fill(QColor(200, 30, 30));
    // BMP stores the pixels uncompressed, so each file takes 2100 × 2100 × 3 = 13,230,000 bytes.
    // Two make 26,460,000, above the budget of 25,165,824, while one alone fits. A compressed
    // format would shrink the flat colour to almost nothing and no staging would happen.
    ASSERT_TRUE(picture.save(m_folder.filePath(QStringLiteral("a.bmp")), "bmp"));
    ASSERT_TRUE(picture.save(m_folder.filePath(QStringLiteral("b.bmp")), "bmp"));
    const WebExportRequest pictures = request(QStringLiteral("![a](a.bmp)\n\n![b](b.bmp)"), m_folder.path());

    const QString pngPath = m_folder.filePath(QStringLiteral("pictures.png"));
    run(m_service.exportLongImage(pictures, pngPath));
    const QImage image(pngPath);
    EXPECT_EQ(image.width(), 900);
    // A square picture in a page 900 wide is at most 900 tall, so a height above 1200 indicates
    // that both the inlined and the staged picture were laid out.
    EXPECT_GT(image.height(), 1200);
    EXPECT_TRUE(stagingFolders().isEmpty());

    // A destination that cannot be written (a folder holds its name) fails after the renderer: the
    // staging goes all the same, and what was there stays as it was.
    const QString existing = m_folder.filePath(QStringLiteral("taken.png"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("taken.png")));
    // The file inside the folder shows whether a failed export removed or replaced what was at the
    // destination.
    writeFile(existing + QStringLiteral("/inside.txt"), "previous export");
    const std::optional<FileSystemError> error =
        as<FileSystemError>(failureOf(m_service.exportLongImage(pictures, existing)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(readFile(existing + QStringLiteral("/inside.txt")), QByteArray("previous export"));
    EXPECT_TRUE(stagingFolders().isEmpty());
    // Hidden files are listed too, so a partly written file left beside the destination would
    // raise the count.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // the pictures and the PNG
}

TEST_F(ExportServiceTest, PrintingWritesThePageThroughThePrinter)
{
    // Without a window the print has ended by the time the task returns, so the lock and the
    // output can be checked straight away.
    run(m_service.print(request(QStringLiteral("# Printed heading\n\nPrinted body text.")), nullptr));
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_FALSE(m_service.isPrintLocked());
    EXPECT_EQ(m_service.activePrintRenderer(), nullptr);
    // The engine prints pages as pictures, so the text is found as ink, not as characters.
    const PdfSummary printed = summarizePdf(readFile(m_dialogs.outputFile));
    EXPECT_EQ(printed.pageCount, 1);
    // The lower bound rules out a blank page and the upper one a page that came out mostly black.
    // Two short lines of text fall between 0.2 and 20 percent.
    EXPECT_GT(printed.firstPageInk, 0.002);
    EXPECT_LT(printed.firstPageInk, 0.2);
}

TEST_F(ExportServiceTest, ASecondPrintWhileOneRunsDoesNothing)
{
    QWidget window;
    QSignalSpy finished(&m_service, &ExportService::printJobFinished);
    // With a window the task returns while the job is still running, so the lock is held and the
    // renderer stays alive for it.
    run(m_service.print(request(QStringLiteral("First job")), &window));
    EXPECT_TRUE(m_service.isPrintLocked());
    EXPECT_NE(m_service.activePrintRenderer(), nullptr);

    // The second call ends without an error and without showing a dialog, so the count stays at 1.
    run(m_service.print(request(QStringLiteral("Second job")), &window));
    EXPECT_EQ(m_dialogs.shown, 1);

    // The job may have finished while the second call ran its event loop. wait() notices only
    // later signals, so the count is looked at first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60'000));
    EXPECT_FALSE(m_service.isPrintLocked());
    EXPECT_EQ(m_service.activePrintRenderer(), nullptr);
    EXPECT_GT(summarizePdf(readFile(m_dialogs.outputFile)).firstPageInk, 0.0005);
}

TEST_F(ExportServiceTest, ACancelledPrintDialogReleasesTheLock)
{
    m_dialogs.accept = false;
    // Refusing the dialog is not an error: the task ends normally, gives up its renderer and frees
    // the lock, and no output is written.
    run(m_service.print(request(QStringLiteral("Never printed")), nullptr));
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_FALSE(m_service.isPrintLocked());
    EXPECT_EQ(m_service.activePrintRenderer(), nullptr);
    EXPECT_FALSE(QFile::exists(m_dialogs.outputFile));
}

TEST_F(ExportServiceTest, APageNamingAPipeADeviceAndAPrivateFileIsPrintedAndRefusedForExportAtOnce)
{
    // Nothing ever writes to this pipe, so code that opened it to read the picture would block for
    // good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_folder.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    QImage picture(6, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString privateFile = m_folder.filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(picture.save(privateFile));
    ASSERT_EQ(::chmod(QFile::encodeName(privateFile).constData(), 0), 0);
    const bool privateIsReadable = ::access(QFile::encodeName(privateFile).constData(), R_OK) == 0;
    const WebExportRequest document =
        request(QStringLiteral("# Odd sources\n\n![pipe](pipe.png)\n\n![zero](/dev/zero)\n\n![private](private.png)\n"),
                m_folder.path());

    {
        // The guard lives only as long as this block, so it covers the print and not the checks
        // that follow.
        HangGuard guard("the print of a page naming a pipe");
        run(m_service.print(document, nullptr));
    }
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_FALSE(m_service.isPrintLocked());
    EXPECT_EQ(m_service.activePrintRenderer(), nullptr);
    // Printing goes on without the pictures it cannot read, whereas the PDF export below refuses
    // the same document.
    EXPECT_EQ(summarizePdf(readFile(m_dialogs.outputFile)).pageCount, 1);

    const QString destination = m_folder.filePath(QStringLiteral("odd.pdf"));
    std::exception_ptr failure;
    {
        HangGuard guard("the PDF export of a page naming a pipe");
        failure = failureOf(m_service.exportPDF(document, destination));
    }
    const std::optional<ExportImagePackagingError> error = as<ExportImagePackagingError>(failure);
    ASSERT_TRUE(error.has_value());
    QStringList refused{QStringLiteral("pipe.png"), QStringLiteral("/dev/zero")};
    // Where the process can read the file in spite of its mode, as root can, the export has no
    // reason to name it.
    if (!privateIsReadable) {
        refused << QStringLiteral("private.png");
    }
    QStringList named = error->sources();
    // Both lists are sorted because the test is about which sources are named, not about their
    // order.
    named.sort();
    refused.sort();
    EXPECT_EQ(named, refused);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(ExportServiceTest, APrintWhosePageNeverFinishesLoadingFailsAtItsTimeLimitAndFreesTheLock)
{
    LocalHttpServer silent(true);
    ASSERT_TRUE(silent.isListening());
    // The limit is set on the service before printing, so that the print's own renderer gets it
    // and the test does not sit through a longer one.
    m_service.setPageLoadTimeLimit(std::chrono::milliseconds(1500));
    std::exception_ptr failure;
    {
        HangGuard guard("a print whose image never arrives");
        failure = failureOf(m_service.print(
            request(QStringLiteral("![never](%1)").arg(silent.url(QStringLiteral("/never.png")).toString())), nullptr));
    }
    const std::optional<WebExportRendererError> error = as<WebExportRendererError>(failure);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), WebExportRendererError::Kind::timedOut);
    EXPECT_FALSE(QString::fromUtf8(error->what()).isEmpty());
    EXPECT_FALSE(m_service.isPrintLocked());
    EXPECT_EQ(m_service.activePrintRenderer(), nullptr);
    // The dialog was never shown, so the page has to finish loading before the user is asked
    // anything.
    EXPECT_EQ(m_dialogs.shown, 0);

    // The lock is free for real: the next print goes through.
    run(m_service.print(request(QStringLiteral("Printed after the failure")), nullptr));
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_FALSE(m_service.isPrintLocked());
}

TEST_F(ExportServiceTest, RemoteImagesAppearInAPDFExportAndAnUnreachableOneLeavesItBroken)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QString destination = m_folder.filePath(QStringLiteral("remote.pdf"));
    // Unlike a missing local picture, a remote one that cannot be fetched does not stop the
    // export; the page is written with that image broken.
    run(m_service.exportPDF(request(QStringLiteral("# Remote\n\n![remote](%1)\n\n![gone](%2)\n")
                                        .arg(server.url(QStringLiteral("/remote.png")).toString(),
                                             LocalHttpServer::unreachableURL(QStringLiteral("/gone.png")).toString())),
                            destination));
    // The reachable picture was requested once, so the export used the network during rendering
    // and did not ask twice.
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/remote.png")});
    const PdfSummary pdf = summarizePdf(readFile(destination));
    EXPECT_EQ(pdf.pageCount, 1);
    EXPECT_TRUE(pdf.text.contains(QStringLiteral("Remote"))) << pdf.text.toStdString();
}
