/*
 * Checks which files a Markdown text refers to as assets, given once as a set of local paths and
 * once as a list of URLs. Links are resolved against the document's own folder, and a file counts
 * only when it lies inside a folder ending in .assets directly beside the document. The two forms
 * differ for a percent-encoded link: the set settles on one reading of it, the list keeps both.
 */
#include "workspace/assets/ReferencedAssetFiles.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace lumaroo;
using lumaroo::test::TemporaryDirectory;

TEST(ReferencedAssetFiles, CountsOnlyFilesBelowAnAssetsFolderBesideTheDocument)
{
    const QUrl document = QUrl::fromLocalFile(QStringLiteral("/w/doc.md"));
    struct Case {
        const char* markdown;
        QSet<QString> expected;
    };
    // The link doc.assets alone names the folder and nothing in it, and doc.assets/../outside.png
    // comes to /w/outside.png once its dots are resolved. The absolute link is refused although it
    // names the same file as the first row.
    const Case cases[] = {
        {"![a](doc.assets/a.png)", {"/w/doc.assets/a.png"}},
        {"[notes](doc.assets/notes.pdf)", {"/w/doc.assets/notes.pdf"}},
        {"![a](./other.assets/deep/b.png)", {"/w/other.assets/deep/b.png"}},
        {"![a](doc.assets)", {}},
        {"![a](sub/doc.assets/a.png)", {}},
        {"![a](../x.assets/a.png)", {}},
        {"![a](doc.ASSETS/a.png)", {}},
        {"![a](/w/doc.assets/a.png) ![b](https://x/doc.assets/a.png)", {}},
        {"![a](doc.assets/../outside.png)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referencedAssetFilePaths(QString::fromUtf8(c.markdown), document), c.expected) << c.markdown;
}

TEST(ReferencedAssetFiles, PrefersTheCandidateThatExists)
{
    TemporaryDirectory folder;
    const QUrl document = QUrl::fromLocalFile(folder.filePath(QStringLiteral("doc.md")));
    const QString markdown = QStringLiteral("![a](my%20pic.assets/a.png)");
    const QString decoded = folder.filePath(QStringLiteral("my pic.assets/a.png"));
    const QString raw = folder.filePath(QStringLiteral("my%20pic.assets/a.png"));

    // Neither file exists yet, so the reading with %20 as a space is expected.
    EXPECT_EQ(referencedAssetFilePaths(markdown, document), QSet<QString>{decoded});
    QDir().mkpath(QFileInfo(raw).path());
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The same arguments now give the other path, because the raw file has been created in
    // between: the answer depends on the disk at the time of the call.
    EXPECT_EQ(referencedAssetFilePaths(markdown, document), QSet<QString>{raw});
}

TEST(ReferencedAssetFiles, URLsListEveryQualifyingCandidateInTextOrderWithRepetitions)
{
    const QUrl document = QUrl::fromLocalFile(QStringLiteral("/w/doc.md"));
    const QString markdown = QStringLiteral("![a](my%20pic.assets/a.png)\n[n](doc.assets/n.pdf) ![b](sub/doc.assets/"
                                            "b.png)\n![c](doc.assets/n.pdf)");
    // The encoded link gives two URLs, the decoded one first. The PDF comes twice because it is
    // linked twice, and b.png is left out because its assets folder is below sub.
    const QList<QUrl> expected = {QUrl::fromLocalFile(QStringLiteral("/w/my pic.assets/a.png")),
                                  QUrl::fromLocalFile(QStringLiteral("/w/my%20pic.assets/a.png")),
                                  QUrl::fromLocalFile(QStringLiteral("/w/doc.assets/n.pdf")),
                                  QUrl::fromLocalFile(QStringLiteral("/w/doc.assets/n.pdf"))};
    EXPECT_EQ(referencedAssetFileURLs(markdown, document), expected);
}
