// Images a page names that are not plain pictures on disk, seen from the real window: a pipe, a device and a
// private file in a printed document, a picture on a web server in the preview, and a print whose page never
// finishes loading.

#include "app/window/MainWindow.h"
#include "export/service/ExportService.h"
#include "export/service/PrintDialogPresenter.h"
#include "preview/pane/PreviewPane.h"
#include "preview/web/PreviewWebView.h"
#include "support/AppFixture.h"
#include "support/HangGuard.h"
#include "support/LocalHttpServer.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/ContentView.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::HangGuard;
using test::LocalHttpServer;
using test::waitUntil;

// Answers the print dialog as a person would, printing into a PDF file.
class PrintIntoFile final : public PrintDialogPresenter {
public:
    QString outputFile;
    // Counts the requests for a dialog since construction and is not reset, so a test waits for 1
    // after its first print and 2 after its second, while 0 means the print ended before it got as
    // far as asking.
    int shown = 0;

    bool showPrintDialog(QPrinter& printer, QWidget*) override
    {
        ++shown;
        // The output is turned into a PDF file on the caller's own printer object, so no real
        // printer is needed. A second print writes to the same path again.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(outputFile);
        return true;
    }
};

// The real export service, with a print dialog that answers by itself in place of the one a person would see.
struct ScriptedPrinting {
    // Declared before the service, which is built from it: members are constructed in this order
    // and destroyed in reverse, so the dialogs outlive the service.
    PrintIntoFile dialogs;
    ExportService service{dialogs, defaultLocalizedFormat};

    AppFixture& fixture;
    // Read in the initializer list, before the constructor's body installs the replacement; read
    // any later, it would hold this object's own service.
    WebExportOperations* previous;

    ScriptedPrinting(AppFixture& f, const QString& outputFile)
        : fixture(f), previous(f.exporting().webExportOperations())
    {
        dialogs.outputFile = outputFile;
        f.exporting().setWebExportOperations(&service);
    }
    // The body runs before the members are destroyed, so the fixture has its former operations
    // back by the time the service goes. This needs the fixture to outlive the object, hence its
    // declaration first in the tests.
    ~ScriptedPrinting() { fixture.exporting().setWebExportOperations(previous); }
};

PreviewWebView& webView(AppFixture& f)
{
    return *f.content().previewPane()->webView();
}

} // namespace

TEST(RealWindowPageImages, FilePrintOfAPageNamingAPipeADeviceAndAPrivateFileEndsAndFreesTheLock)
{
    AppFixture f;
    const QString output = f.folder.filePath("printed.pdf");
    ScriptedPrinting printing(f, output);
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does, so a plain read of this picture would wait for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.folder.filePath("pipe.png")).constData(), 0600), 0);
    QImage picture(6, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(f.folder.filePath("private.png")));
    // The file holds a real picture and loses its permissions after it is saved, so what stands in
    // the way is the access and not the content.
    ASSERT_EQ(::chmod(QFile::encodeName(f.folder.filePath("private.png")).constData(), 0), 0);
    // /dev/zero gives bytes without end, so reading it up to its end would not finish.
    f.openFile("odd.md", "# Odd sources\n\n![pipe](pipe.png)\n\n![zero](/dev/zero)\n\n![private](private.png)\n");

    QAction* print = f.menuAction("printPreview:");
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(print->isEnabled());
    {
        HangGuard guard("File ▸ Print of a page naming a pipe");
        print->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] { return printing.dialogs.shown == 1; }, 170'000));
        // The dialog is answered before the printing is over, so the count alone does not show
        // that the job ended; the lock is waited for separately, and the output is read after
        // that.
        ASSERT_TRUE(AppFixture::waitFor([&] { return !printing.service.isPrintLocked(); }, 170'000));
    }
    EXPECT_EQ(printing.service.activePrintRenderer(), nullptr);
    EXPECT_FALSE(f.status().statusMessage().contains("Printing failed")) << f.status().statusMessage().toStdString();
    EXPECT_GT(test::readFileBytes(output).size(), 0);

    // The lock is free: a second print goes through as well.
    print->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return printing.dialogs.shown == 2; }, 60'000));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !printing.service.isPrintLocked(); }, 60'000));
}

TEST(RealWindowPageImages, APrintWhosePageNeverFinishesLoadingFailsWithItsMessageAndFreesTheLock)
{
    AppFixture f;
    LocalHttpServer silent(true);
    ASSERT_TRUE(silent.isListening());
    ScriptedPrinting printing(f, f.folder.filePath("never.pdf"));
    // The limit of 1.5 seconds is far below the 170 seconds the test waits, so the failure comes
    // from the service's own limit and not from the test giving up.
    printing.service.setPageLoadTimeLimit(std::chrono::milliseconds(1500));
    f.openFile("silent.md", "# Waiting\n\n![never](" + silent.url("/never.png").toString().toUtf8() + ")\n");

    QAction* print = f.menuAction("printPreview:");
    ASSERT_NE(print, nullptr);
    {
        HangGuard guard("File ▸ Print of a page that never finishes loading");
        print->trigger();
        ASSERT_TRUE(
            AppFixture::waitFor([&] { return f.status().statusMessage().contains("Printing failed"); }, 170'000))
            << f.status().statusMessage().toStdString();
    }
    // These words tell a print that ran out of time from one that failed for another reason, since
    // the wait above accepts either.
    EXPECT_TRUE(f.status().statusMessage().contains("in time")) << f.status().statusMessage().toStdString();
    EXPECT_FALSE(printing.service.isPrintLocked());
    // The page has to load before the dialog is asked for, so a load that fails leaves the count
    // at zero.
    EXPECT_EQ(printing.dialogs.shown, 0);
    EXPECT_EQ(printing.service.activePrintRenderer(), nullptr);
}

TEST(RealWindowPageImages, TheRealPreviewShowsAnImageFromAWebServer)
{
    AppFixture f;
    f.window().resize(1280, 820);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.content().previewPane()->isVisible(); }));
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    f.openFile("remote.md", "# Remote\n\n![remote](" + server.url("/remote.png").toString().toUtf8() + ")\n");

    // An image that failed to load also counts as complete, but its natural width is 0; comparing
    // with the width of the server's picture rules that out.
    EXPECT_TRUE(waitUntil(*webView(f).page(),
                          QStringLiteral("(function(){var i=document.querySelector('img');"
                                         "return !!i && i.complete && i.naturalWidth === %1;})()")
                              .arg(LocalHttpServer::imageWidth),
                          60000))
        << "the preview never showed the remote image";
    // The request in the server's own list shows that the picture came over HTTP.
    EXPECT_TRUE(server.requestedPaths().contains("/remote.png"));
}

} // namespace lumaroo
