/*
 * Checks what counts as pasteable content and what a read of the clipboard yields.
 * MacVisualPasteboard looks at URLs, text and formats to decide whether files are taken, while
 * MacVisualPasteboardPayload::read turns the data itself into text or PNG images, gives nothing,
 * or throws a ReadError. The data objects are built in memory, so the system clipboard is not
 * involved. A change counter passed to read() tells it whether the clipboard moved on in the
 * meantime.
 */
#include "editor/visual/MacVisualPasteboard.h"
#include "editor/visual/MacVisualPasteboardPayload.h"

#include "images/ImageTestFiles.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Payload = MacVisualPasteboardPayload;
using ReadError = MacVisualPasteboardPayload::ReadError;

// What a file manager puts on the clipboard or in a drag: the files' URLs, and their paths again as text.
std::unique_ptr<QMimeData> fileManagerData(const QList<QUrl>& files, const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(files);
    data->setText(text);
    return data;
}

// One bit per pixel keeps the largest case small: 8192 x 4096 pixels take 4 MiB here, against 128
// MiB at 32 bits.
QByteArray monochromePNG(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    // A new QImage has undefined pixels, so they are set before the image is saved.
    image.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Gives the case of a ReadError thrown by read(). No value means that read() threw none, whether
// it returned a payload or nothing.
std::optional<ReadError::Case> readError(const QMimeData& data, const std::function<quint64()>& changeCount = {})
{
    try {
        Payload::read(data, changeCount);
    } catch (const ReadError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(MacVisualPasteboard, AFileManagerDropIsTakenOnlyWhenItsTextOnlyNamesTheFiles)
{
    const QUrl photo = QUrl::fromLocalFile(QStringLiteral("/tmp/my pics/photo 1.png"));
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/tmp/my pics/clip.MOV"));
    const QUrl pdf = QUrl::fromLocalFile(QStringLiteral("/tmp/my pics/paper.pdf"));
    // The same two files in both spellings: encoded has file URLs with spaces as %20, decoded has
    // plain paths, a CR LF between them and a line end at the close.
    const QString encoded = photo.toString(QUrl::FullyEncoded) + u'\n' + movie.toString(QUrl::FullyEncoded);
    const QString decoded = photo.toLocalFile() + QStringLiteral("\r\n") + movie.toLocalFile() + u'\n';

    struct Case {
        const char* name;
        QList<QUrl> files;
        QString text;
        bool taken;
    };
    // In the accepted cases the text names the files as URLs, paths or a bare file name, and outer
    // blanks do not matter. One further word makes the paste text, and one file of another kind
    // refuses the whole set.
    const QList<Case> cases{
        {"encoded URLs", {photo, movie}, encoded, true},
        {"decoded paths with CR LF", {photo, movie}, decoded, true},
        {"file names", {photo}, QStringLiteral("  photo 1.png\t"), true},
        {"another word", {photo, movie}, encoded + QStringLiteral("\nhello"), false},
        {"a file that is no image or media", {photo, pdf}, photo.toLocalFile() + u'\n' + pdf.toLocalFile(), false},
        {"only text", {}, QStringLiteral("photo 1.png"), false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<QMimeData> data = fileManagerData(c.files, c.text);
        const std::optional<QList<QUrl>> urls = MacVisualPasteboard::fileDropURLs(*data);
        EXPECT_EQ(urls.has_value(), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(*urls, c.files) << c.name;
        }
    }

    // With rich text beside the files, the paste is text.
    const std::unique_ptr<QMimeData> rich = fileManagerData({photo}, photo.toLocalFile());
    rich->setHtml(QStringLiteral("<b>photo</b>"));
    EXPECT_FALSE(MacVisualPasteboard::fileDropURLs(*rich));
}

TEST(MacVisualPasteboard, ImportableFilesAreImagesAndMediaByExtensionInAnyCase)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/a/clip.mov")), QUrl::fromLocalFile(QStringLiteral("/a/x.pdf")),
                  QUrl::fromLocalFile(QStringLiteral("/a/Photo.JPEG")), QUrl::fromLocalFile(QStringLiteral("/a/s.svg")),
                  QUrl(QStringLiteral("https://example.com/remote.png"))});
    // The order of the input is kept. The SVG is left out like the PDF, and so is the remote PNG,
    // which is no local file.
    EXPECT_EQ(MacVisualPasteboard::importableFileURLs(data),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a/clip.mov")),
                           QUrl::fromLocalFile(QStringLiteral("/a/Photo.JPEG"))}));

    // A lone document URL can be pasted as far as the formats tell, but imports nothing.
    QMimeData document;
    document.setUrls({QUrl::fromLocalFile(QStringLiteral("/a/x.pdf"))});
    // The formats say only that URLs are present, not what kind of file they point to, so the URLs
    // themselves have to be looked at too.
    EXPECT_TRUE(MacVisualPasteboard::pasteboardTypesIncludePasteableContent(document.formats()));
    EXPECT_TRUE(MacVisualPasteboard::importableFileURLs(document).isEmpty());
    EXPECT_FALSE(MacVisualPasteboard::pasteboardTypesIncludePasteableContent({}));
    EXPECT_FALSE(MacVisualPasteboard::pasteboardTypesIncludePasteableContent({QStringLiteral("application/pdf")}));
}

TEST(MacVisualPasteboardPayload, RichTextWinsOverPlainTextAndImages)
{
    QMimeData mixed;
    mixed.setHtml(QStringLiteral("<p>Hello <b>world</b></p>"));
    mixed.setText(QStringLiteral("Hello world"));
    mixed.setData(QStringLiteral("image/png"), ImageTestFiles::pngBytes(4, 4));
    const std::optional<Payload> payload = Payload::read(mixed, {});
    ASSERT_TRUE(payload);
    const auto* text = std::get_if<Payload::Text>(&payload->content);
    ASSERT_NE(text, nullptr);
    // The asterisks can only come from the HTML, as the plain text has none.
    EXPECT_TRUE(text->markdown.contains(QStringLiteral("**world**"))) << text->markdown.toStdString();

    QMimeData plainAndImage;
    plainAndImage.setText(QStringLiteral("a\r\nb"));
    plainAndImage.setData(QStringLiteral("image/png"), ImageTestFiles::pngBytes(4, 4));
    const std::optional<Payload> plain = Payload::read(plainAndImage, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::holds_alternative<Payload::Text>(plain->content));

    QMimeData fileOnly;
    fileOnly.setUrls({QUrl::fromLocalFile(QStringLiteral("/a/photo.png"))});
    fileOnly.removeFormat(QStringLiteral("text/plain"));
    EXPECT_FALSE(Payload::read(fileOnly, {}));
}

TEST(MacVisualPasteboardPayload, ImagesAreHeldToTheirLimits)
{
    struct Case {
        const char* name;
        QByteArray data;
        bool accepted;
    };
    // A valid 2 x 2 PNG is padded to one byte over the limit, so its pixel size cannot be the
    // reason for the refusal.
    QByteArray oversized = ImageTestFiles::pngBytes(2, 2);
    oversized.append(QByteArray(Payload::largestImageBytes + 1 - oversized.size(), '\0'));
    // 8192 x 4096 has 33,554,432 pixels and passes, while 8193 x 1 has far fewer and fails, so the
    // length of a side counts and not just the area.
    const QList<Case> cases{
        {"8192 x 4096", monochromePNG(8192, 4096), true},
        {"8193 x 1", monochromePNG(8193, 1), false},
        {"a header claiming 8193 x 1", ImageTestFiles::jpegClaiming(8193, 1), false},
        {"33,554,433 bytes", oversized, false},
        {"not an image", QByteArray("GIF89a but not really"), false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // All cases are stored as image/png, the JPEG and the non-image included.
        data.setData(QStringLiteral("image/png"), c.data);
        if (c.accepted) {
            const std::optional<Payload> payload = Payload::read(data, {});
            ASSERT_TRUE(payload) << c.name;
            const auto* images = std::get_if<Payload::Images>(&payload->content);
            ASSERT_NE(images, nullptr) << c.name;
            ASSERT_EQ(images->png.size(), 1);
            // The size is written out because a single case is accepted; another accepted case
            // would need its own.
            EXPECT_EQ(QImage::fromData(images->png.first()).size(), QSize(8192, 4096));
        } else {
            EXPECT_EQ(readError(data), ReadError::Case::imageUnavailable) << c.name;
        }
    }
}

TEST(MacVisualPasteboardPayload, AClipboardThatChangesWhileItIsReadGivesNothing)
{
    quint64 count = 0;
    // Each call gives a new number, 0, then 1, then 2, so two looks at the counter never agree.
    const auto moving = [&count] { return count++; };
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_EQ(readError(text, moving), ReadError::Case::changedDuringRead);
    QMimeData image;
    image.setData(QStringLiteral("image/png"), ImageTestFiles::pngBytes(4, 4));
    EXPECT_EQ(readError(image, moving), ReadError::Case::changedDuringRead);
    // Even an empty clipboard is checked for changes. With the steady counter below, the same data
    // causes no error.
    QMimeData empty;
    EXPECT_EQ(readError(empty, moving), ReadError::Case::changedDuringRead);
    EXPECT_EQ(readError(empty, [] { return quint64(7); }), std::nullopt);
}

} // namespace
} // namespace lumaroo
