#include "workspace/assets/MarkdownDraftImageMigration.h"

#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/ImageFileNameChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace lumaroo {
namespace {

using namespace MarkdownDraftImageMigration;
using test::TemporaryDirectory;

// A draft asset folder with images, and a folder to save into.
struct Draft {
    TemporaryDirectory root;
    QString folder = root.filePath("Assets");

    Draft()
    {
        QDir().mkpath(folder);
        QDir().mkpath(root.filePath("docs"));
    }
    void image(const QString& name, const QByteArray& bytes = "png") const
    {
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    Result migrate(const QString& text, const QString& document = QStringLiteral("docs/My Doc.md")) const
    {
        return migrateDraftImages(text, QUrl::fromLocalFile(folder), QUrl::fromLocalFile(root.filePath(document)));
    }
    QString assets(const QString& name) const { return root.filePath("docs/My Doc.assets/" + name); }
};

TEST(MarkdownDraftImageMigration, OnlyImagesStandingAloneOutsideContainersAndCodeAreFound)
{
    struct Case {
        const char* text;
        QStringList destinations;
    };
    const Case cases[] = {
        {"![a](/d/x.png)", {"/d/x.png"}},
        {"   ![a \\] b](</d/my x.png>)  \t", {"</d/my x.png>"}},
        {"see ![a](/d/x.png)", {}},
        {"![a](/d/x.png) after", {}},
        {"- ![a](/d/x.png)", {}},
        {"> ![a](/d/x.png)", {}},
        {"- item\n![a](/d/x.png)\n\n![b](/d/y.png)", {"/d/y.png"}},
        {"    ![a](/d/x.png)", {}},
        {"\t![a](/d/x.png)", {}},
        {"```\n![a](/d/x.png)\n```\n![b](/d/y.png)", {"/d/y.png"}},
        {"~~~~\n![a](/d/x.png)\n~~~\n![b](/d/y.png)\n~~~~", {}},
        {"<div>\n![a](/d/x.png)\n\n![b](/d/y.png)", {"/d/y.png"}},
        {"<!-- note\n![a](/d/x.png)\n-->\n![b](/d/y.png)", {"/d/y.png"}},
        {"<!-- one line -->\n![b](/d/y.png)", {"/d/y.png"}},
        {"---\ntitle: x\n![a](/d/x.png)\n---\n![b](/d/y.png)", {"/d/y.png"}},
        {"a ``code\n![a](/d/x.png)\n``\n![b](/d/y.png)", {"/d/y.png"}},
        {"a `open\n\n![a](/d/x.png)", {}},
        // The carriage return stays part of the line: "---\r" opens no front matter.
        {"---\r\n![a](/d/x.png)\r\n", {"/d/x.png"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList found;
        for (const DocumentTextRange& range : standaloneImageDestinationRanges(text))
            found.append(text.mid(range.location, range.length));
        EXPECT_EQ(found, c.destinations) << c.text;
    }
}

TEST(MarkdownDraftImageMigration, DraftImagesAreCopiedBesideTheDocumentAndReferencedRelatively)
{
    Draft d;
    d.image("shot.png", "one");
    d.image("my pic.png", "two");
    d.image("other.png", "three");
    QDir().mkpath(d.folder + "/sub");
    const QString f = d.folder;
    const QString text = "![a](" + f + "/shot.png)\n\n" +        // absolute path
                         "![b](file://" + f + "/shot.png)\n\n" + // file URL, same image
                         "![c](file://localhost" + f + "/other.png)\n\n" + "![d](" + f +
                         "/my%20pic.png)\n\n" + // found through its decoded name
                         "![e](" + f + "/sub/x.png)\n\n" + "![f](shot.png)\n\n" + "![g](https://x.org/shot.png)\n\n" +
                         "![h](file://host" + f + "/shot.png)\n\n" + "![i](" + f + "/deleted.png)\n";

    const Result result = d.migrate(text);
    QStringList expected, replacements;
    for (const DocumentTextPatch& patch : result.patches) {
        EXPECT_EQ(text.mid(patch.range.location, patch.range.length), patch.expectedText);
        expected.append(patch.expectedText);
        replacements.append(patch.replacementText);
    }
    EXPECT_EQ(expected, (QStringList{f + "/shot.png", "file://" + f + "/shot.png",
                                     "file://localhost" + f + "/other.png", f + "/my%20pic.png"}));
    EXPECT_EQ(replacements, (QStringList{"<My%20Doc.assets/shot.png>", "<My%20Doc.assets/shot.png>",
                                         "<My%20Doc.assets/other.png>", "<My%20Doc.assets/my%20pic.png>"}));
    EXPECT_EQ(result.copiedFiles.size(), 3); // one copy for two references to one image
    QFile copy(d.assets("my pic.png"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "two");
    EXPECT_TRUE(QFileInfo::exists(d.folder + "/shot.png")); // the draft keeps its own
}

TEST(MarkdownDraftImageMigration, ACopyTakesTheNextFreeName)
{
    Draft d;
    d.image("x.png", "new");
    QDir().mkpath(d.assets(""));
    for (const char* taken : {"x.png", "x-2.png"}) {
        QFile file(d.assets(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const Result result = d.migrate("![x](" + d.folder + "/x.png)");
    ASSERT_EQ(result.patches.size(), 1);
    EXPECT_EQ(result.patches.first().replacementText, "<My%20Doc.assets/x-3.png>");
    EXPECT_EQ(result.copiedFiles, QList<QUrl>{QUrl::fromLocalFile(d.assets("x-3.png"))});
}

TEST(MarkdownDraftImageMigration, ANumberedCopyOfADecomposedNameFitsTheFileSystem)
{
    // 254 bytes as written: accents apart from their letters take a byte more each than composed.
    QString base;
    for (int i = 0; i < 83; ++i)
        base += QStringLiteral("e\u0301");
    base += u'x';
    const QString name = base + QStringLiteral(".png");
    ASSERT_EQ(name.toUtf8().size(), 254);
    Draft d;
    d.image(name, "new");
    QDir().mkpath(d.assets(""));
    QFile taken(d.assets(name));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));

    const Result result = d.migrate("![x](<" + d.folder + "/" + name + ">)");
    ASSERT_EQ(result.copiedFiles.size(), 1);
    test::expectWrittenImageName(result.copiedFiles.first(), base, 2, QStringLiteral("png"));
}

TEST(MarkdownDraftImageMigration, UnsafeDraftFilesAndAnOccupiedAssetNameFailTheWholeMigration)
{
    {
        Draft d;
        std::filesystem::create_symlink("/etc/hostname", (d.folder + "/link.png").toStdString());
        try {
            d.migrate("![x](" + d.folder + "/link.png)");
            ADD_FAILURE() << "a link was migrated";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), EACCES);
        }
    }
    {
        Draft d;
        d.image("x.png");
        QFile plain(d.root.filePath("docs/My Doc.assets"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        try {
            d.migrate("![x](" + d.folder + "/x.png)");
            ADD_FAILURE() << "a file stood where the asset folder goes";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), EEXIST);
        }
    }
}

TEST(MarkdownDraftImageMigration, OffsetsFollowThePatches)
{
    // Ten units at 10 become 25.
    const QList<DocumentTextPatch> patches{{{10, 10}, QString(10, u'a'), QString(25, u'b')}, {{40, 2}, "cc", ""}};
    const std::pair<qint64, qint64> cases[] = {
        {5, 5}, {10, 10}, {14, 14}, {19, 19}, {20, 35}, {30, 45}, {40, 55}, {41, 55}, {42, 55}, {50, 63},
    };
    for (const auto& [offset, mapped] : cases)
        EXPECT_EQ(mapUTF16Offset(offset, patches), mapped) << offset;
    // Inside a shrinking range the offset is clamped to the end of the replacement.
    EXPECT_EQ(mapUTF16Offset(8, {{{5, 5}, "aaaaa", "b"}}), 6);
}

} // namespace
} // namespace lumaroo
