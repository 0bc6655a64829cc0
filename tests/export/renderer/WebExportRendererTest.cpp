/*
 * Drives WebExportRenderer against real pages: a test builds a renderer, loads HTML or a staged
 * file, then measures, captures or queries it with JavaScript. The calls are coroutines, so run()
 * drives each one to its end in a nested event loop, and failureOf() with as() turns a thrown
 * error into a value that can be compared. Pages come from generated strings, temporary folders
 * and a local HTTP server that can be told never to answer. A load has to finish before the page
 * is measured, captured or queried.
 */
#include "export/renderer/WebExportRenderer.h"

#include "export/page/ExportError.h"
#include "export/renderer/RunTask.h"
#include "export/renderer/WebExportRendererError.h"
#include "export/renderer/WebExportTestSupport.h"
#include "platform/localization/Localization.h"

#include "support/LocalHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Replaces the localized wording with the key and its arguments as whole numbers, so a test can
// compare the figures themselves. A key with 900, 50000, 4096 and 48000 becomes
// "key:900,50000,4096,48000"; an empty argument list leaves the colon at the end.
QString formatWithArguments(const QString& key, const QVariantList& arguments)
{
    QStringList parts;
    for (const QVariant& argument : arguments) {
        parts << QString::number(argument.toDouble(), 'f', 0);
    }
    return key + QLatin1Char(':') + parts.join(QLatin1Char(','));
}

// The default view of 900 × 900 matters to the measuring tests, because a page is never reported
// smaller than the view it is laid out in.
std::unique_ptr<WebExportRenderer> makeRenderer(int width = 900, int height = 900)
{
    return std::make_unique<WebExportRenderer>(width, height, formatWithArguments);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

// Builds a page of stacked coloured blocks whose size is known in advance. Margins and padding are
// zero, so the page is as wide as the blocks and as tall as their sum: three blocks of 10000 at
// width 900 make 900 × 30000.
QString bandsPage(int width, const QList<std::pair<int, QString>>& bands)
{
    QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;"
                                  "padding:0}div{width:%1px}</style></head><body>")
                       .arg(width);
    for (const auto& [height, color] : bands) {
        html += QStringLiteral("<div style=\"height:%1px;background:%2\"></div>").arg(height).arg(color);
    }
    return html + QStringLiteral("</body></html>");
}

} // namespace

// Stops a test in SetUp when the page scheme is not registered. A fatal failure there skips the
// test body, so no renderer is created without the scheme.
class WebExportRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(exportPageSchemeRegistered()); }
};

TEST_F(WebExportRendererTest, ATallPageIsCapturedWholeAsOnePDFPageAndOneImage)
{
    auto renderer = makeRenderer();
    const QList<std::pair<int, QString>> bands{
        {10000, QStringLiteral("#ff0000")}, {10000, QStringLiteral("#00ff00")}, {10000, QStringLiteral("#0000ff")}};
    run(renderer->load(bandsPage(900, bands), std::nullopt));
    // The view is fitted to the content before anything is captured, and the size returned here is
    // the one handed to pdf() below.
    const QSizeF size = run(renderer->stabilizeLayout(900, 600));
    EXPECT_EQ(size, QSizeF(900, 30000));

    const QImage image = run(renderer->snapshot(QSize(900, 30000)));
    ASSERT_EQ(image.size(), QSize(900, 30000));
    struct Probe {
        int y;
        QRgb color;
    };
    // The rows sit at the ends of the page and around the colour changes: 9999 is the last red row
    // and 10000 the first green one, while 20001 lies just inside the blue band. A capture
    // stitched with a shift, a gap or a repeated strip would miss one of these colours. The three
    // columns cover both edges and the middle.
    for (const Probe& probe :
         {Probe{0, qRgb(255, 0, 0)}, Probe{9999, qRgb(255, 0, 0)}, Probe{10000, qRgb(0, 255, 0)},
          Probe{15000, qRgb(0, 255, 0)}, Probe{20001, qRgb(0, 0, 255)}, Probe{29999, qRgb(0, 0, 255)}}) {
        for (int x : {0, 450, 899}) {
            EXPECT_EQ(image.pixel(x, probe.y), probe.color) << "at " << x << ", " << probe.y;
        }
    }

    const PdfSummary pdf = summarizePdf(run(renderer->pdf(size)));
    EXPECT_EQ(pdf.pageCount, 1);
    // A CSS pixel is 0.75 point, so 900 pixels become 675 points and 30000 become 22500. The
    // height may exceed that by up to 2 percent, to 22950, but may fall short by no more than one
    // point, since a shorter page would cut the content.
    EXPECT_NEAR(pdf.firstPageSize.width(), 900 * 0.75, 1);
    EXPECT_GE(pdf.firstPageSize.height(), 30000 * 0.75 - 1);
    EXPECT_LE(pdf.firstPageSize.height(), 30000 * 0.75 * 1.02);
}

TEST_F(WebExportRendererTest, MeasurementRespectsTheMinimumAndTheLimits)
{
    struct Case {
        int width;
        int height;
        std::optional<QString> failure;
    };
    // The limits are 4096 wide and 48000 tall, and a height of exactly 48000 still passes. The
    // failing cases name the measured size first and the limits after it. The 5000 wide case
    // reports a height of 900, not 300, because the view's height has already been applied.
    const Case cases[] = {
        {900, 300, std::nullopt},
        {1500, 300, std::nullopt},
        {900, 48000, std::nullopt},
        {900, 50000, QStringLiteral("error.exportContentExceedsLimit:900,50000,4096,48000")},
        {5000, 300, QStringLiteral("error.exportContentExceedsLimit:5000,900,4096,48000")},
    };
    for (const Case& c : cases) {
        auto renderer = makeRenderer();
        run(renderer->load(bandsPage(c.width, {{c.height, QStringLiteral("#abcdef")}}), std::nullopt));
        // failureOf() drops the value of a task that succeeds, so the successful cases measure a
        // second time to get the size.
        const std::exception_ptr failure = failureOf(renderer->measureContentSize(900, 600));
        if (c.failure) {
            const std::optional<ExportError> error = as<ExportError>(failure);
            ASSERT_TRUE(error.has_value()) << c.height;
            EXPECT_EQ(error->errorDescription(), *c.failure);
        } else {
            ASSERT_FALSE(failure) << c.height;
            // Never less than the view it was measured in (900 × 900 here).
            EXPECT_EQ(run(renderer->measureContentSize(900, 600)), QSizeF(c.width, std::max(c.height, 900)));
        }
    }
}

TEST_F(WebExportRendererTest, APageThatKeepsGrowingFailsAfterFourPasses)
{
    auto renderer = makeRenderer();
    // The resize handler makes the block 400 pixels taller than the view, so fitting the view to
    // the content makes the content outgrow it again: a view of 1000 gives a block of 1400, then a
    // view of 1400 gives 1800. No pass can find the size unchanged.
    const QString growing = QStringLiteral(
        "<!doctype html><html><body style=\"margin:0\"><div id=\"d\" style=\"height:1000px\"></div><script>"
        "addEventListener('resize', () => { document.getElementById('d').style.height = (innerHeight + 400) + 'px'; });"
        "</script></body></html>");
    run(renderer->load(growing, std::nullopt));
    const std::optional<ExportError> error = as<ExportError>(failureOf(renderer->stabilizeLayout(900, 600)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorDescription(), QStringLiteral("error.exportLayoutDidNotStabilize"));
}

TEST_F(WebExportRendererTest, ABrokenImageIsDoneButOneStillLoadingFailsTheLoadAfterItsProbes)
{
    auto broken = makeRenderer();
    // An image that cannot be decoded has finished loading all the same, so the load succeeds and
    // the image reports a natural width of 0.
    run(broken->load(
        QStringLiteral("<!doctype html><html><body><img id=\"b\" src=\"data:image/png;base64,AAAA\"></body></html>"),
        std::nullopt));
    EXPECT_EQ(run(broken->evaluateJavaScript(QStringLiteral("document.getElementById('b').naturalWidth"))).toInt(), 0);

    // An image the page adds once it has loaded, from a server that never answers.
    LocalHttpServer silent(true);
    ASSERT_TRUE(silent.isListening());
    auto waiting = makeRenderer();
    // The script adds the image in the page's load event, so it does not hold that event back and
    // is still pending when the renderer looks at the images. The failure is therefore an
    // ExportError about rendering, not the renderer's own timeout error.
    const std::optional<ExportError> error = as<ExportError>(failureOf(waiting->load(
        QStringLiteral("<!doctype html><html><body><script>window.addEventListener('load', () => {"
                       " const i = new Image(); i.src = '%1'; document.body.appendChild(i); });</script></body></html>")
            .arg(silent.url(QStringLiteral("/late.png")).toString()),
        std::nullopt)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorDescription(), QStringLiteral("error.longImageRenderFailed"));
}

TEST_F(WebExportRendererTest, LocalImagesComeOnlyFromReadableRegularImageFiles)
{
    TemporaryDirectory folder;
    // The picture is 5 pixels wide, so a natural width of 5 below means that it was really
    // decoded, and 0 means that the source gave no image.
    QImage picture(5, 4, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("picture.png"))));
    // Opening a pipe for reading blocks until something opens it for writing, and nothing does
    // here. A loader that simply opened the file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("private.png"))));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(QStringLiteral("private.png"))).constData(), 0), 0);
    writeBytes(folder.filePath(QStringLiteral("text.png")), "not an image");
    // Permission bits do not stop root, so the test asks whether the file can be read and adjusts
    // its expectation instead of assuming that mode 0 is enough.
    const bool privateIsReadable =
        ::access(QFile::encodeName(folder.filePath(QStringLiteral("private.png"))).constData(), R_OK) == 0;

    struct Case {
        const char* id;
        QString source;
        int width;
    };
    const QList<Case> cases{
        {"relative", QStringLiteral("picture.png"), 5},
        {"absolute", folder.filePath(QStringLiteral("picture.png")), 5},
        {"fileURL", QUrl::fromLocalFile(folder.filePath(QStringLiteral("picture.png"))).toString(), 5},
        {"fifo", QStringLiteral("pipe.png"), 0},
        {"device", QStringLiteral("/dev/zero"), 0},
        // Root reads it all the same.
        {"private", QStringLiteral("private.png"), privateIsReadable ? 5 : 0},
        {"notAnImage", QStringLiteral("text.png"), 0},
        {"missing", QStringLiteral("missing.png"), 0},
    };
    QString html = QStringLiteral("<!doctype html><html><body>");
    for (const Case& testCase : cases) {
        html += QStringLiteral("<img id=\"%1\" src=\"%2\">").arg(QLatin1String(testCase.id), testCase.source);
    }
    // A style sheet background requests its file by another way than an img element. It has no
    // width to query, so what counts is that the load ends although the device has no end.
    html += QStringLiteral("<div style=\"width:20px;height:20px;background:url('%1')\"></div></body></html>")
                .arg(QUrl::fromLocalFile(QStringLiteral("/dev/zero")).toString());

    auto renderer = makeRenderer();
    // Fails the test instead of hanging it, should a source ever hold the load again.
    bool guardFired = false;
    // The renderer is the timer's context object, so the callback is dropped if the renderer is
    // destroyed first. Tearing down cancels a pending load, which makes run() throw instead of
    // waiting on.
    QTimer::singleShot(120'000, renderer.get(), [&] {
        guardFired = true;
        renderer->tearDown();
    });
    run(renderer->load(html, folder.path()));
    EXPECT_FALSE(guardFired);
    for (const Case& testCase : cases) {
        EXPECT_EQ(run(renderer->evaluateJavaScript(
                          QStringLiteral("document.getElementById('%1').naturalWidth").arg(QLatin1String(testCase.id))))
                      .toInt(),
                  testCase.width)
            << testCase.id;
    }
}

TEST_F(WebExportRendererTest, RemoteImagesLoadAndAnUnreachableOneShowsBroken)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    auto renderer = makeRenderer();
    // The unreachable image must not fail the load: both images are queried afterwards, and the
    // broken one has a width of 0.
    run(renderer->load(QStringLiteral("<!doctype html><html><body><img id=\"remote\" src=\"%1\">"
                                      "<img id=\"unreachable\" src=\"%2\"></body></html>")
                           .arg(server.url(QStringLiteral("/remote.png")).toString(),
                                LocalHttpServer::unreachableURL(QStringLiteral("/gone.png")).toString()),
                       std::nullopt));
    EXPECT_EQ(
        run(renderer->evaluateJavaScript(QStringLiteral("document.getElementById('remote').naturalWidth"))).toInt(),
        LocalHttpServer::imageWidth);
    EXPECT_EQ(run(renderer->evaluateJavaScript(QStringLiteral("document.getElementById('unreachable').naturalWidth")))
                  .toInt(),
              0);
    // The list holds the one path served here, so the remote image was requested exactly once.
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/remote.png")});
}

TEST_F(WebExportRendererTest, APageThatNeverFinishesLoadingFailsAtItsTimeLimit)
{
    LocalHttpServer silent(true);
    ASSERT_TRUE(silent.isListening());
    auto renderer = makeRenderer();
    // Long enough for a loaded machine's page to have asked for the image before the limit ends the load.
    renderer->setLoadTimeLimit(std::chrono::milliseconds(4000));
    // This image is part of the HTML itself, so it holds back the page's load event, unlike one
    // added by a script after that event. The load then ends through the time limit, as an error
    // of the renderer's own type.
    const std::optional<WebExportRendererError> error = as<WebExportRendererError>(
        failureOf(renderer->load(QStringLiteral("<!doctype html><html><body><img src=\"%1\"></body></html>")
                                     .arg(silent.url(QStringLiteral("/never.png")).toString()),
                                 std::nullopt)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), WebExportRendererError::Kind::timedOut);
    // The server takes the request in this thread's event loop, which may come to it only after the load ended.
    QDeadlineTimer served(5000);
    // Events are handled in slices of at most 50 ms, so the loop ends soon after the request
    // arrives and gives up after five seconds if it never does.
    while (silent.requestedPaths().isEmpty() && !served.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(silent.requestedPaths(), QStringList{QStringLiteral("/never.png")});
}

TEST_F(WebExportRendererTest, TearingDownDuringALoadCancelsIt)
{
    auto renderer = makeRenderer();
    // A QCoro task starts running when it is called, not when it is awaited. The load is thus
    // already under way when tearDown() is called, and its outcome is collected only afterwards.
    QCoro::Task<> loading = renderer->load(bandsPage(900, {{2000, QStringLiteral("#123456")}}), std::nullopt);
    renderer->tearDown();
    const std::optional<WebExportRendererError> error = as<WebExportRendererError>(failureOf(std::move(loading)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), WebExportRendererError::Kind::cancelled);
    EXPECT_TRUE(renderer->isTornDown());
    EXPECT_EQ(renderer->webView(), nullptr);
}

TEST_F(WebExportRendererTest, AStagedPageMayReadOnlyItsOwnFolder)
{
    // Two separate folders are needed: the page is staged in one and may read there, while the
    // picture in the other must stay out of its reach.
    TemporaryDirectory outside;
    TemporaryDirectory staging;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(outside.filePath(QStringLiteral("secret.png"))));
    ASSERT_TRUE(picture.save(staging.filePath(QStringLiteral("staged.png"))));

    auto renderer = makeRenderer();
    const QString inside = staging.filePath(QStringLiteral("inside.html"));
    QFile page(inside);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!doctype html><html><body><img src=\"staged.png\"></body></html>");
    page.close();
    // The second argument is the folder the page may read from. The relative source resolves
    // inside it, so nothing is refused and the 8 pixel wide picture appears.
    run(renderer->loadFile(QUrl::fromLocalFile(inside).toString(), staging.path()));
    EXPECT_TRUE(renderer->refusedFileRequests().isEmpty());
    EXPECT_EQ(run(renderer->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth"))).toInt(), 8);

    auto leaking = makeRenderer();
    const QString leak = staging.filePath(QStringLiteral("leak.html"));
    QFile leakPage(leak);
    ASSERT_TRUE(leakPage.open(QIODevice::WriteOnly));
    // Here the outside picture is named by a complete file URL. The page itself still loads, and
    // the refusal shows as an image without a width.
    leakPage.write(QStringLiteral("<!doctype html><html><body><img src=\"%1\"></body></html>")
                       .arg(QUrl::fromLocalFile(outside.filePath(QStringLiteral("secret.png"))).toString())
                       .toUtf8());
    leakPage.close();
    run(leaking->loadFile(QUrl::fromLocalFile(leak).toString(), staging.path()));
    EXPECT_EQ(run(leaking->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth"))).toInt(), 0);

    // A path outside the folder, written without a scheme, is refused by the page scheme itself.
    auto escaping = makeRenderer();
    const QString escape = staging.filePath(QStringLiteral("escape.html"));
    QFile escapePage(escape);
    ASSERT_TRUE(escapePage.open(QIODevice::WriteOnly));
    escapePage.write(QStringLiteral("<!doctype html><html><body><img src=\"%1\"></body></html>")
                         .arg(outside.filePath(QStringLiteral("secret.png")))
                         .toUtf8());
    escapePage.close();
    run(escaping->loadFile(QUrl::fromLocalFile(escape).toString(), staging.path()));
    // The refused request is recorded as the plain absolute path, and the load still completes
    // with the image broken.
    EXPECT_EQ(escaping->refusedFileRequests(), QStringList{outside.filePath(QStringLiteral("secret.png"))});
    EXPECT_EQ(run(escaping->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth"))).toInt(), 0);
}

TEST(WebExportRendererError, FailuresReachTheUserInTheApplicationsLanguage)
{
    // Only the load failure takes a detail, which replaces the placeholder in its text. The other
    // three kinds map to fixed strings.
    installLocalizedStringTable({{"error.exportPageLoadFailed", "页面：%@"},
                                 {"error.exportPageCancelled", "已取消"},
                                 {"error.exportPageProcessEnded", "进程已结束"},
                                 {"error.exportPageTimedOut", "超时"}});
    using Kind = WebExportRendererError::Kind;
    const std::pair<WebExportRendererError, const char*> cases[] = {
        {WebExportRendererError(Kind::loadFailed, QStringLiteral("net::ERR_FAILED")), "页面：net::ERR_FAILED"},
        {WebExportRendererError(Kind::cancelled), "已取消"},
        {WebExportRendererError(Kind::renderProcessTerminated), "进程已结束"},
        {WebExportRendererError(Kind::timedOut), "超时"},
    };
    // what() returns bytes, so both sides are decoded as UTF-8 and a mismatch is printed as text.
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(expected));
    // An empty table goes back in, so these strings do not leak into tests that run later in the
    // same process.
    installLocalizedStringTable({});
}
