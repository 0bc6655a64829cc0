#include "workspace/assets/MarkdownImageImport.h"

#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"
#include "workspace/assets/MarkdownImageNaming.h"
#include "workspace/support/ImageFileNameChecks.h"
#include "workspace/support/OpeningFiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumaroo {
namespace {

using test::TemporaryDirectory;

QStringList entries(const TemporaryDirectory& root, const QString& folder)
{
    return QDir(root.filePath(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(MarkdownImageImport, ACopyTakesTheFirstFreeCleanedName)
{
    struct Case {
        const char* source;
        QStringList existing;
        const char* copy;
    };
    const Case cases[] = {
        {"photo.jpeg", {"photo.jpeg", "photo-2.jpeg"}, "photo-3.jpeg"},
        {"scan", {}, "scan.png"},
        {".hidden.gif", {}, "hidden.gif"},
        {"a.b.webp", {"a.b.webp"}, "a.b-2.webp"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory root;
        const QUrl source = test::writeFile(root, QStringLiteral("in/") + c.source, "new");
        QDir().mkpath(root.filePath("assets"));
        for (const QString& name : c.existing)
            test::writeFile(root, "assets/" + name, "old");
        const QUrl copy =
            MarkdownImageImport::copyImageFileIntoFolder(source, QUrl::fromLocalFile(root.filePath("assets") + '/'));
        EXPECT_EQ(copy, QUrl::fromLocalFile(root.filePath(QStringLiteral("assets/") + c.copy))) << c.source;
        for (const QString& name : c.existing)
            EXPECT_EQ(QFile(root.filePath("assets/" + name)).size(), 3) << name.toStdString();
    }
}

TEST(MarkdownImageImport, AFileAlreadyInTheFolderIsCopiedAgainUnderTheNextName)
{
    TemporaryDirectory root;
    const QUrl inside = test::writeFile(root, "assets/a.png", "a");
    EXPECT_EQ(MarkdownImageImport::copyImageFileIntoFolder(inside, QUrl::fromLocalFile(root.filePath("assets"))),
              QUrl::fromLocalFile(root.filePath("assets/a-2.png")));
    EXPECT_EQ(entries(root, "assets"), (QStringList{"a-2.png", "a.png"}));
}

TEST(MarkdownImageImport, APastedImageIsNamedByTheGivenStemOrTheLocalTime)
{
    TemporaryDirectory root;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QUrl folder = QUrl::fromLocalFile(root.filePath("assets"));
    QDir().mkpath(root.filePath("assets"));
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);

    EXPECT_EQ(MarkdownImageImport::pastedImagePNG(image, folder, std::nullopt, now).fileName(),
              "image-20260304-050607.png");
    EXPECT_EQ(MarkdownImageImport::pastedImagePNG(image, folder, std::nullopt, now).fileName(),
              "image-20260304-050607-2.png");
    EXPECT_EQ(MarkdownImageImport::pastedImagePNG(image, folder, QStringLiteral("shot"), now).fileName(),
              "image-shot.png");
    EXPECT_EQ(QImage(root.filePath("assets/image-shot.png")).size(), QSize(2, 2));

    EXPECT_THROW(MarkdownImageImport::pastedImagePNG(QImage(), folder, std::nullopt, now),
                 MarkdownImageImport::Failure);
    // A write that fails leaves no file behind and says why.
    try {
        MarkdownImageImport::pastedImagePNG(image, QUrl::fromLocalFile(root.filePath("missing")), std::nullopt, now);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_EQ(entries(root, "assets").size(), 3);
}

QString repeated(const QString& text, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

TEST(MarkdownImageImport, CopiesNearTheNameLimitFitTheFileSystemWithEveryNumberingSuffix)
{
    const QString family = QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB"); // one grapheme of 15 bytes
    // Every source name is one the file system takes (at most 255 bytes as it stands).
    const QString sources[] = {
        // A mark removed between a letter and its accent leaves them to be composed.
        QString(249, u'x') + QStringLiteral("a\u200E\u0301"),
        QString(250, u'x') + QStringLiteral(".png"),
        repeated(QStringLiteral("e\u0301"), 83) + QStringLiteral("x.png"),
        QStringLiteral("x") + repeated(QStringLiteral("漢"), 83) + QStringLiteral(".png"),
        QStringLiteral("xx") + repeated(QStringLiteral("😀"), 62) + QStringLiteral(".png"),
        QString(11, u'x') + repeated(family, 16) + QStringLiteral(".png"),
        repeated(QStringLiteral("가"), 80) + QStringLiteral("\u200Fabcd.jpeg"),
        // One grapheme: the letter and all its accents cannot be cut apart.
        QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 125) + QStringLiteral(".png"),
    };
    for (const QString& sourceName : sources) {
        SCOPED_TRACE(sourceName.left(12).toStdString() + "… " + std::to_string(sourceName.toUtf8().size()) + " bytes");
        ASSERT_LE(sourceName.toUtf8().size(), 255);
        TemporaryDirectory root;
        const QUrl source = test::writeFile(root, QStringLiteral("in/") + sourceName, "image");
        ASSERT_TRUE(QFileInfo(source.toLocalFile()).isFile());
        const QUrl folder = QUrl::fromLocalFile(root.filePath("assets"));
        QDir().mkpath(folder.toLocalFile());

        const QString clean = MarkdownImageNaming::fileName(sourceName, QStringLiteral("png"));
        const qsizetype dot = clean.lastIndexOf(u'.');
        for (int number = 1; number <= 12; ++number) {
            QUrl copy;
            try {
                copy = MarkdownImageImport::copyImageFileIntoFolder(source, folder);
            } catch (const FileSystemError& error) {
                ADD_FAILURE() << "copy " << number << ": " << error.what();
                break;
            }
            test::expectWrittenImageName(copy, clean.left(dot), number, clean.mid(dot + 1));
        }
        EXPECT_EQ(entries(root, "assets").size(), 12);
    }
}

} // namespace
} // namespace lumaroo
