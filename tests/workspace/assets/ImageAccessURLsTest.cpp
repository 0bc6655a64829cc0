#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

QUrl folder(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

void grant(test::WorkspaceFixture& w, std::initializer_list<const char*> paths)
{
    for (const char* path : paths)
        w.saving().assetFolderAccessURLs().insert(QString::fromUtf8(path), folder(path));
}

TEST(ImageAccessURLs, WithoutGrantsNothingIsOpened)
{
    test::WorkspaceFixture w;
    EXPECT_TRUE(w.saving().imageAccessURLs(folder("/Users/u"), "![a](/Users/u/a.png) ![b](b.png)").isEmpty());
}

TEST(ImageAccessURLs, EachImageTakesTheDeepestGrantStrictlyAboveIt)
{
    struct Case {
        std::optional<QUrl> documentFolder;
        const char* markdown;
        QList<QUrl> expected;
    };
    const Case cases[] = {
        // The deeper of two covering grants.
        {std::nullopt, "![a](/Users/u/Pictures/a.png)", {folder("/Users/u/Pictures")}},
        // A grant at the image's own path is no folder above it.
        {std::nullopt, "![a](/Users/u/Pictures)", {folder("/Users/u")}},
        // Relative images need a folder; "." and ".." are taken out before comparing.
        {std::nullopt, "![a](Pictures/a.png)", {}},
        // The folder's own covering grant comes first, in path order.
        {folder("/Users/u/Docs"), "![a](../Pictures/./a.png)", {folder("/Users/u"), folder("/Users/u/Pictures")}},
        // Code shows no image; images outside every grant add nothing; the result is in path order.
        {folder("/elsewhere"),
         "`![a](/Users/u/Pictures/a.png)` ![b](/tmp/b.png) ![c](/Users/u/Music/c.mp3)",
         {folder("/Users/u")}},
        {std::nullopt,
         "![b](/Users/u/Pictures/b.png) ![a](file:///Users/u/x.png)",
         {folder("/Users/u"), folder("/Users/u/Pictures")}},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        grant(w, {"/Users/u", "/Users/u/Pictures", "/Volumes/Photos"});
        EXPECT_EQ(w.saving().imageAccessURLs(c.documentFolder, QString::fromUtf8(c.markdown)), c.expected)
            << c.markdown;
    }
}

TEST(ImageAccessURLs, TheFolderBringsItsCoveringGrantAndEveryGrantInsideIt)
{
    test::WorkspaceFixture w;
    grant(w, {"/w", "/w/b", "/w/a/deep", "/other"});
    // Every grant but "/other" comes from the folder; the image adds the last one.
    EXPECT_EQ(w.saving().imageAccessURLs(folder("/w"), "![x](/other/x.png)"),
              (QList<QUrl>{folder("/other"), folder("/w"), folder("/w/a/deep"), folder("/w/b")}));

    // When the folder already collects every grant, the text is not even read.
    test::WorkspaceFixture all;
    grant(all, {"/w", "/w/b"});
    EXPECT_EQ(all.saving().imageAccessURLs(folder("/w/./"), "![x](/elsewhere/x.png)"),
              (QList<QUrl>{folder("/w"), folder("/w/b")}));
}

} // namespace
} // namespace lumaroo
