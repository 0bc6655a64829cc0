#include "workspace/assets/MarkdownImageNaming.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageNaming;

TEST(MarkdownImageNaming, MeasuresNamesInFileSystemUnits)
{
    struct Case {
        QString text;
        int units;
    };
    const Case cases[] = {
        {QStringLiteral("cat.png"), 7}, {QStringLiteral("é"), 2}, // decomposes to e + combining acute
        {QStringLiteral("日本"), 2},                              // no decomposition
        {QStringLiteral("\u2014"), 1},                            // the U+2000 block counts one without a look-up
        {QStringLiteral("😀"), 2},                                 // outside the BMP
        {QStringLiteral("가"), 2},                                // a Hangul syllable decomposes into two jamo
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileSystemNameLength(c.text), c.units) << c.text.toStdString();
}

TEST(MarkdownImageNaming, ShortensOnlyTheBaseAndKeepsTheSuffixAndExtension)
{
    EXPECT_EQ(composeFileName(QStringLiteral("cat"), QStringLiteral("-2"), QStringLiteral("png")),
              QStringLiteral("cat-2.png"));
    EXPECT_EQ(composeFileName(QStringLiteral("notes"), {}, {}), QStringLiteral("notes"));

    const QString longBase(300, QLatin1Char('a'));
    const QString shortened = composeFileName(longBase, QStringLiteral("-12"), QStringLiteral("png"));
    EXPECT_EQ(fileSystemNameLength(shortened), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("a-12.png")));

    // Each "é" is two units: the cut falls between whole characters, never inside one.
    QString accented;
    for (int i = 0; i < 200; ++i)
        accented += QStringLiteral("é");
    const QString cut = composeFileName(accented, {}, QStringLiteral("jpg"));
    EXPECT_EQ(cut, QString(accented.left(125)) + QStringLiteral(".jpg"));
    EXPECT_EQ(fileSystemNameLength(cut), 254);

    // An extension that leaves no room still keeps the first character of the base.
    EXPECT_EQ(composeFileName(QStringLiteral("xyz"), {}, QString(260, QLatin1Char('e'))),
              QStringLiteral("x.") + QString(260, QLatin1Char('e')));
}

TEST(MarkdownImageNaming, PercentEncodesAllButThePathCharacters)
{
    EXPECT_EQ(addingPathPercentEncoding(QStringLiteral("my pic (1)/a_b-c~.png")),
              QStringLiteral("my%20pic%20%281%29/a_b-c~.png"));
    EXPECT_EQ(addingPathPercentEncoding(QStringLiteral("写真%'.png")), QStringLiteral("%E5%86%99%E7%9C%9F%25%27.png"));
    EXPECT_TRUE(pathAllowedCharacters().contains('/'));
    EXPECT_FALSE(pathAllowedCharacters().contains('%'));
}

TEST(MarkdownImageNaming, ListsLocalPathCandidatesPerReference)
{
    struct Case {
        const char* markdown;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        {"![a](img/cat.png)", {{"img/cat.png"}}},
        {"[doc](my%20pic.assets/a.png)", {{"my pic.assets/a.png", "my%20pic.assets/a.png"}}},
        {"![a](<with space.png>)", {{"with space.png"}}},
        {"![a](cat.png \"Title\")", {{"cat.png \"Title\"", "cat.png"}}},
        {"![a](pic\\(1\\).png)", {{"pic(1).png"}}},
        {"![a](pic(1).png)", {{"pic(1).png"}}},
        {"![a](/abs.png) ![b](https://x/y.png) ![c](HTTP://x) ![d](data:image/png;base64,AA)", {}},
        {"![a](bad%zz.png)", {{"bad%zz.png"}}},
        {"![a](one.png) text [b](two.md)", {{"one.png"}, {"two.md"}}},
        {"![a](  \t)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localPathCandidates(QString::fromUtf8(c.markdown)), c.expected) << c.markdown;
}
