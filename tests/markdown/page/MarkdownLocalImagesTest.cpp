#include "markdown/page/MarkdownLocalImages.h"

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/MarkdownLocalImageFile.h"
#include "support/TemporaryDirectory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;
using lumaroo::test::TemporaryDirectory;

namespace {

QByteArray encodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QImage sampleImage(bool withAlpha, int size = 8)
{
    QImage image(size, size, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(withAlpha ? QColor(20, 120, 200, 128) : QColor(20, 120, 200));
    QPainter(&image).fillRect(0, 0, size / 2, size / 2, Qt::yellow);
    return image;
}

// The smallest GIF there is: one transparent pixel (Qt writes no GIFs).
QByteArray tinyGif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

// The "ftyp" box of an iPhone photo; there is no HEIC decoder here, so the brand is all we can prove.
QByteArray heicHeader()
{
    return QByteArray::fromHex("0000001c66747970686569630000000068656963") + QByteArray(64, '\0');
}

const QByteArray svgDocument = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                               "height=\"4\"><rect width=\"4\" height=\"4\" fill=\"red\"/></svg>";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString dataURI(const QString& mime, const QByteArray& bytes)
{
    return "data:" + mime + ";base64," + QString::fromLatin1(bytes.toBase64());
}

QString img(const QString& source)
{
    return "<img alt=\"\" src=\"" + source + "\" loading=\"lazy\">";
}

// Points the temporary directory at a folder of the test's own, so staging folders can be counted.
class ScopedTemporaryPath final {
public:
    explicit ScopedTemporaryPath(const QString& path)
    {
        if (const char* old = std::getenv("TMPDIR")) {
            m_previous = old;
        }
        ::setenv("TMPDIR", QFile::encodeName(path).constData(), 1);
    }
    ~ScopedTemporaryPath()
    {
        if (m_previous) {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace

TEST(MarkdownLocalImages, HtmlWithoutImagesComesBackUnchanged)
{
    const QString html = "<p data-source-line=\"1\">No images &amp; no scripts.</p>";
    const LocalImageInliningOutcome outcome = inlineLocalImages(html, QString("/nowhere"), OutputPurpose::export_);
    EXPECT_EQ(outcome, (LocalImageInliningOutcome{html, 0, {}, {}, {}}));
}

TEST(MarkdownLocalImages, RealImagesAreEmbeddedWithTheirTypesMimeType)
{
    TemporaryDirectory folder;
    struct Case {
        QString name;
        QByteArray bytes;
        QString mime;
    };
    const Case cases[] = {
        {"a.png", encodeImage(sampleImage(true), "png"), "image/png"},
        {"photo.JPG", encodeImage(sampleImage(false), "jpeg"), "image/jpeg"},
        {"pixel.gif", tinyGif(), "image/gif"},
        {"b.webp", encodeImage(sampleImage(false), "webp"), "image/webp"},
        {"scan.tiff", encodeImage(sampleImage(false), "tiff"), "image/tiff"},
        {"old.bmp", encodeImage(sampleImage(false), "bmp"), "image/bmp"},
        {"photo.heic", heicHeader(), "image/heic"},
        {"drawing.svg", svgDocument, "image/svg+xml"},
        {"png-named.jpg", encodeImage(sampleImage(false), "png"), "image/png"},  // the content decides
        {"favicon.ico", encodeImage(sampleImage(true, 16), "ico"), "image/png"}, // not in the type table
    };
    QString html;
    QString expected;
    for (const Case& testCase : cases) {
        writeFile(folder.filePath("images/" + testCase.name), testCase.bytes);
        html += img("images/" + testCase.name) + "\n";
        expected += img(dataURI(testCase.mime, testCase.bytes)) + "\n";
    }
    const LocalImageInliningOutcome outcome = inlineLocalImages(html, folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome, (LocalImageInliningOutcome{expected, int(std::size(cases)), {}, {}, {}}));
}

TEST(MarkdownLocalImages, ClipboardConvertsTiffBmpAndHeicToPngOrJpeg)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("opaque.tiff"), encodeImage(sampleImage(false), "tiff"));
    writeFile(folder.filePath("alpha.tiff"), encodeImage(sampleImage(true), "tiff"));
    writeFile(folder.filePath("opaque.bmp"), encodeImage(sampleImage(false), "bmp"));
    writeFile(folder.filePath("photo.heic"), heicHeader());
    const QString html = img("opaque.tiff") + img("alpha.tiff") + img("opaque.bmp") + img("photo.heic");

    const LocalImageInliningOutcome copied = inlineLocalImages(html, folder.path(), OutputPurpose::clipboard);
    EXPECT_EQ(copied.inlined, 3);
    EXPECT_EQ(copied.html.count("src=\"data:image/jpeg;base64,"), 2);
    EXPECT_EQ(copied.html.count("src=\"data:image/png;base64,"), 1);
    EXPECT_TRUE(copied.html.indexOf("data:image/png") > copied.html.indexOf("data:image/jpeg"));
    // Nothing here can decode HEIC, so a copy cannot convert it; an export passes it through.
    EXPECT_EQ(copied.unreadableSources, QStringList{"photo.heic"});

    const LocalImageInliningOutcome exported = inlineLocalImages(html, folder.path(), OutputPurpose::export_);
    EXPECT_EQ(exported.inlined, 4);
    EXPECT_TRUE(exported.html.contains("data:image/tiff;base64,"));
    EXPECT_TRUE(exported.html.contains("data:image/heic;base64,"));
}

TEST(MarkdownLocalImages, BudgetLeavesOutTheEarlierImages)
{
    TemporaryDirectory folder;
    // A PNG decoder stops at the image's end, so padding makes a real 16 MiB image cheaply.
    QByteArray big = encodeImage(sampleImage(false), "png");
    big.append(QByteArray(16 * 1024 * 1024 - big.size(), '\0'));
    writeFile(folder.filePath("first.png"), big);
    writeFile(folder.filePath("second.png"), big);

    const LocalImageInliningOutcome outcome =
        inlineLocalImages(img("first.png") + img("second.png"), folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.inlined, 1);
    EXPECT_EQ(outcome.budgetOmittedSources, QStringList{"first.png"});
    EXPECT_TRUE(outcome.html.startsWith(img("first.png") + "<img alt=\"\" src=\"data:image/png;base64,"));
}

TEST(MarkdownLocalImages, AnImageThatFillsTheBudgetExactlyIsEmbedded)
{
    TemporaryDirectory folder;
    QByteArray exact = encodeImage(sampleImage(false), "png");
    exact.append(QByteArray(localImageInliningBudget - exact.size(), '\0'));
    writeFile(folder.filePath("exact.png"), exact);
    writeFile(folder.filePath("tiny.png"), encodeImage(sampleImage(false), "png"));

    const LocalImageInliningOutcome outcome =
        inlineLocalImages(img("tiny.png") + img("exact.png"), folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.inlined, 1);
    EXPECT_EQ(outcome.budgetOmittedSources, QStringList{"tiny.png"});
}

TEST(MarkdownLocalImages, ImagesInsideScriptsAreNeitherEmbeddedNorReported)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("a.png"), encodeImage(sampleImage(false), "png"));
    const QString html = "<SCRIPT type=x>\nconst t = '" + img("a.png") + "';\n</script >" + img("missing.png");
    const LocalImageInliningOutcome outcome = inlineLocalImages(html, folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.html, html);
    EXPECT_EQ(outcome.inlined, 0);
    EXPECT_EQ(outcome.unreadableSources, QStringList{"missing.png"});
}

TEST(MarkdownLocalImages, RemoteAndDataSourcesAreLeftAloneSilently)
{
    const QString html = img("https://example.com/a.png") + img("HTTP://example.com/b.png") +
                         img("data:image/png;base64,AAAA") + img("  ");
    const LocalImageInliningOutcome outcome = inlineLocalImages(html, QString("/tmp"), OutputPurpose::export_);
    EXPECT_EQ(outcome, (LocalImageInliningOutcome{html, 0, {}, {}, {}}));
}

TEST(MarkdownLocalImages, HostileFilesAreReportedNeverReadOrEmbedded)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("id_ed25519"),
              "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    writeFile(folder.filePath("notes.png"), "not an image at all");
    writeFile(folder.filePath("truncated.png"), encodeImage(sampleImage(false, 64), "png").left(60));
    writeFile(folder.filePath("drawing.png"), svgDocument);                // SVG only with its own extension
    writeFile(folder.filePath("fake.svg"), "<html><body>x</body></html>"); // and only with SVG content
    writeFile(folder.filePath("broken.svg"), "<svg><g></svg>");
    QDir(folder.path()).mkdir("folder.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);
    QByteArray real = encodeImage(sampleImage(false), "png");
    writeFile(folder.filePath("real.png"), real);
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(folder.filePath("link.png")).constData()), 0);

    const QStringList hostile{"/dev/zero",   "../../" + QFileInfo(folder.path()).fileName() + "/id_ed25519",
                              "notes.png",   "truncated.png",
                              "drawing.png", "fake.svg",
                              "broken.svg",  "folder.png",
                              "pipe.png",    "missing.png",
                              "/dev/null"};
    QString html;
    for (const QString& source : hostile) {
        html += img(source);
    }
    html += img("link.png");

    const LocalImageInliningOutcome outcome = inlineLocalImages(html, folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.unreadableSources, hostile);
    EXPECT_EQ(outcome.inlined, 1); // a link to a real image is still an image
    EXPECT_TRUE(outcome.html.endsWith(img(dataURI("image/png", real))));
    EXPECT_FALSE(outcome.html.contains(QString::fromLatin1(QByteArray("-----BEGIN").toBase64().left(8))));
}

TEST(MarkdownLocalImages, PageSchemesAreServedOnlyRegularFilesThatAreImagesAndReadOffTheMainThread)
{
    TemporaryDirectory folder;
    const QByteArray real = encodeImage(sampleImage(false), "png");
    writeFile(folder.filePath("real.png"), real);
    writeFile(folder.filePath("notes.png"), "not an image at all");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);

    const std::optional<LocalImageFile> image = readPageImage(folder.filePath("real.png"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->bytes, real);
    EXPECT_EQ(image->mimeType, "image/png");
    for (const QString& refused : {folder.filePath("notes.png"), folder.filePath("pipe.png"), folder.path(),
                                   folder.filePath("missing.png"), QString("/dev/zero")}) {
        EXPECT_FALSE(readPageImage(refused).has_value()) << refused.toStdString();
    }

    // The answer comes back on the main thread, and only to a receiver that still exists.
    QObject receiver;
    std::optional<Qt::HANDLE> answeredOn;
    std::optional<LocalImageFile> answered;
    readPageImageInBackground(folder.filePath("real.png"), &receiver, [&](std::optional<LocalImageFile> result) {
        answeredOn = QThread::currentThreadId();
        answered = std::move(result);
    });
    bool goneAnswered = false;
    {
        auto gone = std::make_unique<QObject>();
        readPageImageInBackground(folder.filePath("real.png"), gone.get(),
                                  [&](std::optional<LocalImageFile>) { goneAnswered = true; });
    }
    QDeadlineTimer patience(30'000);
    while (!answeredOn && !patience.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThreadPool::globalInstance()->waitForDone(50);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(answeredOn.has_value());
    EXPECT_EQ(*answeredOn, QThread::currentThreadId());
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->bytes, real);
    EXPECT_FALSE(goneAnswered);

    const QUrl served = pageSchemeImageURL(previewPageScheme, QUrl("file:///a%20b/c%3F.png?lumarooRevision=3"));
    EXPECT_EQ(served.toString(QUrl::FullyEncoded), "lumaroo-preview:/a%20b/c%3F.png?lumarooRevision=3");
    EXPECT_EQ(served.path(), "/a b/c?.png");
}

TEST(MarkdownLocalImages, FilesLargerThanTheRemainingBudgetAreNotRead)
{
    TemporaryDirectory folder;
    QFile huge(folder.filePath("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(4) * 1024 * 1024 * 1024)); // sparse: reading it would take seconds
    huge.close();
    const LocalImageInliningOutcome outcome = inlineLocalImages(img("huge.png"), folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.budgetOmittedSources, QStringList{"huge.png"});
    const LocalImageInliningOutcome copied =
        inlineLocalImages(img("huge.png"), folder.path(), OutputPurpose::clipboard);
    EXPECT_EQ(copied.budgetOmittedSources, QStringList{"huge.png"});
}

TEST(MarkdownLocalImages, UnreadableForLackOfPermissionIsReportedApart)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("private/a.png"), encodeImage(sampleImage(false), "png"));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath("private/a.png")).constData(), 0), 0);

    // Root reads everything; as root the read runs with an unprivileged effective user for a moment.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    const LocalImageInliningOutcome outcome =
        inlineLocalImages(img("private/a.png"), folder.path(), OutputPurpose::export_);
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(outcome.permissionDeniedSources, QStringList{"private/a.png"});
    EXPECT_TRUE(outcome.unreadableSources.isEmpty());
}

TEST(MarkdownLocalImages, SourcesAreDecodedOnceBeforeUse)
{
    TemporaryDirectory folder;
    const QByteArray png = encodeImage(sampleImage(false), "png");
    writeFile(folder.filePath("a&b.png"), png);
    const LocalImageInliningOutcome outcome =
        inlineLocalImages(img("a&amp;b.png") + img("x&amp;lt;y.png"), folder.path(), OutputPurpose::export_);
    EXPECT_EQ(outcome.inlined, 1);
    EXPECT_EQ(outcome.unreadableSources, QStringList{"x&lt;y.png"});
    EXPECT_TRUE(outcome.html.startsWith(img(dataURI("image/png", png))));
}

TEST(MarkdownLocalImages, RelativeSourceWithoutBaseIsUnreadableForInliningAndIgnoredByStaging)
{
    const QString html = img("images/a.png");
    const LocalImageInliningOutcome outcome = inlineLocalImages(html, std::nullopt, OutputPurpose::export_);
    EXPECT_EQ(outcome.unreadableSources, QStringList{"images/a.png"});
    EXPECT_EQ(stageLocalImagesForWebKit(html, std::nullopt), (WebKitLocalImageStaging{html, std::nullopt}));
}

TEST(MarkdownLocalImages, PercentEncodedSourcesPreferTheDecodedFile)
{
    TemporaryDirectory folder;
    const QString base = folder.path();
    EXPECT_EQ(resolveLocalImageURL("images/a%20b.png", base), QUrl::fromLocalFile(base + "/images/a b.png"));

    writeFile(folder.filePath("images/a%20b.png"), "literal");
    EXPECT_EQ(resolveLocalImageURL("images/a%20b.png", base), QUrl::fromLocalFile(base + "/images/a%20b.png"));
    writeFile(folder.filePath("images/a b.png"), "decoded");
    EXPECT_EQ(resolveLocalImageURL("images/a%20b.png", base), QUrl::fromLocalFile(base + "/images/a b.png"));
}

TEST(MarkdownLocalImages, ResolvingSources)
{
    struct Case {
        QString source;
        std::optional<QString> base;
        std::optional<QUrl> expected;
    };
    const Case cases[] = {
        {"", QString("/doc"), std::nullopt},
        {" \n", QString("/doc"), std::nullopt},
        {"https://x/a.png", QString("/doc"), std::nullopt},
        {"Data:image/png;base64,AA", QString("/doc"), std::nullopt},
        {"file:///tmp/a.png", std::nullopt, QUrl("file:///tmp/a.png")},
        {"/no/such/dir/a%20b.png", std::nullopt, QUrl::fromLocalFile("/no/such/dir/a b.png")},
        {"/no/such/dir/100%.png", std::nullopt, QUrl::fromLocalFile("/no/such/dir/100%.png")},
        {"/no/./such/../dir/a.png", std::nullopt, QUrl::fromLocalFile("/no/dir/a.png")},
        {"../shared/a.png", QString("/doc/notes"), QUrl::fromLocalFile("/doc/shared/a.png")},
        {" images/a.png ", QString("/doc"), QUrl::fromLocalFile("/doc/images/a.png")},
        {"images/a.png", std::nullopt, std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(resolveLocalImageURL(testCase.source, testCase.base), testCase.expected)
            << testCase.source.toStdString();
    }
    EXPECT_TRUE(isLocalImageSource(" ./a.png"));
    EXPECT_FALSE(isLocalImageSource("HTTPS://x"));
    EXPECT_FALSE(isLocalImageSource("  "));
}

TEST(MarkdownLocalImages, FileURLsNamingAnotherHostAreUnreadable)
{
    const LocalImageInliningOutcome outcome =
        inlineLocalImages(img("file://fileserver/etc/passwd"), std::nullopt, OutputPurpose::export_);
    EXPECT_EQ(outcome.unreadableSources, QStringList{"file://fileserver/etc/passwd"});
}

TEST(MarkdownLocalImages, StagingCopiesIntoAPrivateFolderNumberedFromTheEnd)
{
    TemporaryDirectory folder;
    TemporaryDirectory temporary;
    const ScopedTemporaryPath useTemporary(temporary.path());
    const QByteArray png = encodeImage(sampleImage(false), "png");
    writeFile(folder.filePath("a.png"), png);
    writeFile(folder.filePath("b.jpe"), encodeImage(sampleImage(false), "jpeg"));
    writeFile(folder.filePath("c.SVG"), svgDocument);
    const QString html = img("a.png") + img("b.jpe") + img("c.SVG") + img("https://x/remote.png");

    const WebKitLocalImageStaging staging = stageLocalImagesForWebKit(html, folder.path());
    ASSERT_TRUE(staging.stagingDirectory.has_value());
    const QString stagingFolder = *staging.stagingDirectory;
    EXPECT_EQ(QFileInfo(stagingFolder).absolutePath(), QFileInfo(temporary.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(stagingFolder).fileName().startsWith("LumarooExportStaging-"));
    EXPECT_EQ(staging.html, img("staged-image-2.png") + img("staged-image-1.png") + img("staged-image-0.svg") +
                                img("https://x/remote.png"));

    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(stagingFolder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(stagingFolder + "/staged-image-2.png").constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QFile copy(stagingFolder + "/staged-image-2.png");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), png);

    removeLocalImageStaging(staging);
    EXPECT_FALSE(QFileInfo::exists(stagingFolder));
}

TEST(MarkdownLocalImages, StagingStopsAtTheFirstUnusableImageAndLeavesNothingBehind)
{
    TemporaryDirectory folder;
    TemporaryDirectory temporary;
    const ScopedTemporaryPath useTemporary(temporary.path());
    writeFile(folder.filePath("good.png"), encodeImage(sampleImage(false), "png"));
    writeFile(folder.filePath("secret.png"), "-----BEGIN OPENSSH PRIVATE KEY-----");

    for (const QString& bad : {QString("secret.png"), QString("missing.png"), QString("/dev/zero")}) {
        try {
            stageLocalImagesForWebKit(img(bad) + img("good.png"), folder.path());
            ADD_FAILURE() << "staging " << bad.toStdString() << " should fail";
        } catch (const ExportImagePackagingError& error) {
            EXPECT_EQ(error, ExportImagePackagingError::unreadable({bad}));
        }
        EXPECT_TRUE(QDir(temporary.path()).isEmpty()) << bad.toStdString();
    }
    EXPECT_EQ(stageLocalImagesForWebKit("<p>none</p>", folder.path()),
              (WebKitLocalImageStaging{"<p>none</p>", std::nullopt}));
}

TEST(MarkdownLocalImages, StagingFolderThatCannotBeCreatedThrowsTheSystemError)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("good.png"), encodeImage(sampleImage(false), "png"));
    const ScopedTemporaryPath useTemporary(folder.filePath("good.png")); // a file, not a folder
    EXPECT_THROW(stageLocalImagesForWebKit(img("good.png"), folder.path()), LocalImageStagingError);
}

TEST(MarkdownLocalImages, ScopedStagingRemovesItsFolderWhenDone)
{
    TemporaryDirectory folder;
    TemporaryDirectory temporary;
    const ScopedTemporaryPath useTemporary(temporary.path());
    writeFile(folder.filePath("a.png"), encodeImage(sampleImage(false), "png"));
    QString stagingFolder;
    {
        const ScopedLocalImageStaging scoped(stageLocalImagesForWebKit(img("a.png"), folder.path()));
        ASSERT_TRUE(scoped.staging().stagingDirectory.has_value());
        stagingFolder = *scoped.staging().stagingDirectory;
        EXPECT_TRUE(QFileInfo::exists(stagingFolder + "/staged-image-0.png"));
    }
    EXPECT_FALSE(QFileInfo::exists(stagingFolder));
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
}
