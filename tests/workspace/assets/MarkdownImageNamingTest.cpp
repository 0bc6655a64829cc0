/*
 * Pins down how text from users and documents becomes image file names, link paths and alt texts,
 * mostly through tables of inputs whose loop reports the failing row. Lengths are counted in UTF-8
 * bytes throughout, because the limit of 255 applies to the name as written to disk. The name
 * tests build on one another: a proposed name is split into base and extension, then composed
 * again within the limit. For links, the regular expression serves as the reference that the
 * hand-written scanner must equal. The tests share no state and can run in any order.
 */
#include "workspace/assets/MarkdownImageNaming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageNaming;

TEST(MarkdownImageNaming, MeasuresNamesInTheUtf8BytesTheyAreWrittenIn)
{
    struct Case {
        QString text;
        // UTF-8 bytes, not QChars: "😀" is two QChars but four units, and "日本" is two QChars but
        // six units.
        int units;
    };
    const Case cases[] = {
        {QStringLiteral("cat.png"), 7}, {QStringLiteral("é"), 2},
        {QStringLiteral("e\u0301"), 3}, // written as it stands: the file system composes nothing
        {QStringLiteral("日本"), 6},    {QStringLiteral("\u2014"), 3},
        {QStringLiteral("😀"), 4},       {QStringLiteral("가"), 3},
        {QStringLiteral("\u0958"), 3},  {QStringLiteral("\u0915\u093C"), 6}, // its canonical form: two scalars
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileSystemNameLength(c.text), c.units) << c.text.toStdString();
}

TEST(MarkdownImageNaming, ShortensOnlyTheBaseAndKeepsTheSuffixAndExtension)
{
    // The extension is passed without its dot; composeFileName adds the dot, and leaves it out
    // when the extension is empty, as the next check shows.
    EXPECT_EQ(composeFileName(QStringLiteral("cat"), QStringLiteral("-2"), QStringLiteral("png")),
              QStringLiteral("cat-2.png"));
    EXPECT_EQ(composeFileName(QStringLiteral("notes"), {}, {}), QStringLiteral("notes"));

    const QString longBase(300, QLatin1Char('a'));
    // The suffix takes 3 bytes and ".png" takes 4, so 248 of the 300 letters remain and the name
    // fills the limit exactly.
    const QString shortened = composeFileName(longBase, QStringLiteral("-12"), QStringLiteral("png"));
    EXPECT_EQ(fileSystemNameLength(shortened), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("a-12.png")));

    // Each "é" is two units: the cut falls between whole characters, never inside one.
    QString accented;
    for (int i = 0; i < 200; ++i)
        accented += QStringLiteral("é");
    // With ".jpg" 251 bytes are left, an odd number: 125 letters take 250, and the last byte stays
    // unused rather than holding half a letter. Hence 254 below, not 255.
    const QString cut = composeFileName(accented, {}, QStringLiteral("jpg"));
    EXPECT_EQ(cut, QString(accented.left(125)) + QStringLiteral(".jpg"));
    EXPECT_EQ(fileSystemNameLength(cut), 254);

    // An extension that leaves no room for any base gives way to "png".
    EXPECT_EQ(composeFileName(QStringLiteral("xyz"), {}, QString(260, QLatin1Char('e'))), QStringLiteral("xyz.png"));
    // The boundary counts the suffix too: 249 letters, the dot and "-2" take 252 bytes. The 3 left
    // would just hold "xyz", yet the extension still gives way.
    EXPECT_EQ(composeFileName(QStringLiteral("xyz"), QStringLiteral("-2"), QString(249, QLatin1Char('e'))),
              QStringLiteral("xyz-2.png"));
    // A first character longer than the room left is never cut inside: the base becomes "image".
    const QString oneGrapheme = QStringLiteral("a") + QString(200, QChar(0x0301));
    EXPECT_EQ(composeFileName(oneGrapheme, QStringLiteral("-2"), QStringLiteral("png")), QStringLiteral("image-2.png"));
}

TEST(MarkdownImageNaming, PercentEncodesAllButThePathCharacters)
{
    EXPECT_EQ(addingPathPercentEncoding(QStringLiteral("my pic (1)/a_b-c~.png")),
              QStringLiteral("my%20pic%20%281%29/a_b-c~.png"));
    // Non-ASCII text is escaped byte by byte in UTF-8, so one ideograph gives three escapes.
    EXPECT_EQ(addingPathPercentEncoding(QStringLiteral("写真%'.png")), QStringLiteral("%E5%86%99%E7%9C%9F%25%27.png"));
    EXPECT_TRUE(pathAllowedCharacters().contains('/'));
    // A literal percent sign has to become "%25"; left as it is, a later decoding could take it
    // and the next two characters for an escape.
    EXPECT_FALSE(pathAllowedCharacters().contains('%'));
}

TEST(MarkdownImageNaming, ListsLocalPathCandidatesPerReference)
{
    struct Case {
        const char* markdown;
        // One inner list per local reference, in text order, with its candidates in order: the
        // percent-decoded path before the raw one, and the whole destination before the one
        // without its title. Absolute paths and URLs with a scheme add no inner list at all, and
        // an escape that cannot be decoded leaves just the raw path.
        QList<QStringList> expected;
    };
    const Case cases[] = {
        {"![a](img/cat.png)", {{"img/cat.png"}}},
        {"[doc](my%20pic.assets/a.png)", {{"my pic.assets/a.png", "my%20pic.assets/a.png"}}},
        {"![a](<with space.png>)", {{"with space.png"}}},
        {"![a](cat.png \"Title\")", {{"cat.png \"Title\"", "cat.png"}}},
        {"![a](<a b.png> 'T')", {{"<a b.png> 'T'", "a b.png"}}},
        {"![a](x.png (T))", {{"x.png (T)", "x.png"}}},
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

namespace {

// Takes a QString because the QString(count, QChar) constructor repeats a single UTF-16 unit,
// which cannot hold an emoji or a letter with a combining mark.
QString repeated(const QString& text, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

} // namespace

TEST(MarkdownImageNaming, MakesFileNamesThatFitInTheFileSystemsBytes)
{
    struct Case {
        QString proposed;
        // Used when the proposed name has no extension of its own: "photo." with "jpeg" gives
        // "photo.jpeg", but "photo.gif" with "png" stays a gif. With neither, the name ends in
        // "png".
        std::optional<QString> typeExtension;
        QString expected;
    };
    const QString ideographs = repeated(QStringLiteral("漢"), 300);
    const QString emoji = repeated(QStringLiteral("😀"), 300);
    // After ".png" 251 bytes remain: 83 ideographs of 3 bytes (249) or 62 emoji of 4 bytes (248).
    // The emoji row takes left(2 * 62) because left() counts UTF-16 units, two per emoji. In the
    // last two rows an extension of 250 letters leaves 4 bytes for the base and is replaced, while
    // one of 249 leaves 5 and is kept.
    const Case cases[] = {
        {{}, std::nullopt, QStringLiteral("image.png")},
        {QStringLiteral(".png"), std::nullopt, QStringLiteral("image.png")},
        {QStringLiteral("photo."), QStringLiteral("jpeg"), QStringLiteral("photo.jpeg")},
        {QStringLiteral("photo"), std::nullopt, QStringLiteral("photo.png")},
        {QStringLiteral("photo.gif"), QStringLiteral("png"), QStringLiteral("photo.gif")},
        {QStringLiteral("  ..hidden.JPG \n"), std::nullopt, QStringLiteral("hidden.JPG")},
        {QStringLiteral("a\u202Eb\u200Bc\u0007.png"), std::nullopt, QStringLiteral("ab\u200Bc.png")},
        {QStringLiteral("e\u0301t\u00E9.png"), std::nullopt, QStringLiteral("\u00E9t\u00E9.png")},
        {QStringLiteral("cafÃ©.png"), std::nullopt, QStringLiteral("café.png")},
        {QString(300, QLatin1Char('a')) + QStringLiteral(".png"), std::nullopt,
         QString(251, QLatin1Char('a')) + QStringLiteral(".png")},
        {repeated(QStringLiteral("é"), 300), QStringLiteral("png"), repeated(QStringLiteral("é"), 125) + ".png"},
        {ideographs, QStringLiteral("png"), ideographs.left(83) + QStringLiteral(".png")},
        {emoji, QStringLiteral("png"), emoji.left(2 * 62) + QStringLiteral(".png")},
        {QStringLiteral("x.") + QString(250, QLatin1Char('e')), std::nullopt, QStringLiteral("x.png")},
        {QStringLiteral("x.") + QString(249, QLatin1Char('e')), std::nullopt,
         QStringLiteral("x.") + QString(249, QLatin1Char('e'))},
    };
    for (const Case& c : cases) {
        const QString name = fileName(c.proposed, c.typeExtension);
        EXPECT_EQ(name, c.expected) << c.proposed.left(40).toStdString();
        // Measured with toUtf8 rather than fileSystemNameLength, so a mistake in that function
        // cannot hide a name that is too long.
        EXPECT_LE(name.toUtf8().size(), maximumNameLength) << c.proposed.left(40).toStdString();
    }
}

TEST(MarkdownImageNaming, NamesWrittenToARealFolderNeverFailForLength)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString proposed[] = {
        repeated(QStringLiteral("漢"), 1000),
        repeated(QStringLiteral("👩🏽‍💻"), 300),
        repeated(QStringLiteral("e\u0301"), 400) + QStringLiteral(".png"),
        repeated(QStringLiteral("\u0958"), 200),
        QStringLiteral("a.") + repeated(QStringLiteral("漢"), 100),
        QString(1000, QLatin1Char('z')),
    };
    for (const QString& name : proposed) {
        const auto [base, extension] = sanitizedNameParts(name);
        // The base is normalized before it is cut, since NFC can lengthen text: U+0958 takes 3
        // bytes but becomes two scalars of 6 bytes. Cut first, 85 of them would fit in 255 bytes
        // and then grow to 510.
        for (const QString& candidate :
             {fileName(name), composeFileName(base.normalized(QString::NormalizationForm_C), QStringLiteral("-12"),
                                              QStringLiteral("png"))}) {
            // NewOnly makes open fail on an existing file, so the names made here must also differ
            // from one another.
            QFile file(QDir(folder.path()).filePath(candidate));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                << candidate.left(20).toStdString() << ": " << file.errorString().toStdString();
        }
    }
}

TEST(MarkdownImageNaming, SplitsNamesIntoBaseAndExtension)
{
    struct Case {
        QString proposed;
        QString base;
        QString extension;
    };
    // The last dot separates the extension, and a dot at the very end separates nothing and stays
    // in the base. The last row was misread twice; repairedMojibake undoes one layer per call, so
    // the split has to repeat it.
    const Case cases[] = {
        {QStringLiteral("photo.png"), QStringLiteral("photo"), QStringLiteral("png")},
        {QStringLiteral(".png"), {}, QStringLiteral("png")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("archive.tar"), QStringLiteral("gz")},
        {QStringLiteral("no extension"), QStringLiteral("no extension"), {}},
        {QStringLiteral("trailing."), QStringLiteral("trailing."), {}},
        {QStringLiteral(" \uFEFF. .name.jpg"), QStringLiteral("name"), QStringLiteral("jpg")},
        {QStringLiteral("cafÃƒÂ©.png"), QStringLiteral("café"), QStringLiteral("png")},
    };
    for (const Case& c : cases) {
        const auto [base, extension] = sanitizedNameParts(c.proposed);
        EXPECT_EQ(base, c.base) << c.proposed.toStdString();
        EXPECT_EQ(extension, c.extension) << c.proposed.toStdString();
    }
}

TEST(MarkdownImageNaming, RepairsOnlyPlausibleMojibake)
{
    struct Case {
        QString text;
        // No value means the text is to be left as it is.
        std::optional<QString> repaired;
    };
    // The repair writes the text as Windows-1252 bytes and reads them as UTF-8: "Ã©" is C3 A9,
    // which is "é". Reading back well is not enough, as the short rows show: "Î±" alone may be
    // meant as written, while "Î±-1" is repaired.
    const Case cases[] = {
        {QStringLiteral("cafÃ©"), QStringLiteral("café")},
        {QStringLiteral("cafÃƒÂ©"), QStringLiteral("cafÃ©")}, // one layer per call
        {QStringLiteral("ThÆ°Æ¡ng"), QStringLiteral("Thương")},
        {QStringLiteral("Æ°"), std::nullopt}, // a single suspicious letter
        {QStringLiteral("Ð¾"), std::nullopt}, // one lone Cyrillic letter
        {QStringLiteral("ÐŸÑ€Ð¸Ð²ÐµÑ‚"), QStringLiteral("Привет")},
        {QStringLiteral("Î±-1"), QStringLiteral("α-1")},
        {QStringLiteral("Î±"), std::nullopt},
        {QStringLiteral("æ—¥æœ¬"), QStringLiteral("日本")},
        {QStringLiteral("plain"), std::nullopt},
        {QStringLiteral("café"), std::nullopt},                     // not well-formed UTF-8 when read back
        {QStringLiteral("Ã©漢"), std::nullopt},                     // a scalar Windows-1252 does not hold
        {QStringLiteral("\u00D0\u0081"), QStringLiteral("\u0401")}, // one Cyrillic letter, but a C1 control was seen
    };
    for (const Case& c : cases)
        EXPECT_EQ(repairedMojibake(c.text), c.repaired) << c.text.toStdString();
}

TEST(MarkdownImageNaming, CleansAltTexts)
{
    struct Case {
        QString preferred;
        QString fallback;
        QString expected;
    };
    // Markup characters turn into spaces and runs of spaces shrink to one, but a no-break space
    // survives. The fallback counts when nothing is left of the preferred text, and "image" when
    // both are empty.
    const Case cases[] = {
        {QStringLiteral("  a [b] *c* "), {}, QStringLiteral("a b c")},
        {QStringLiteral("Tom & Jerry"), {}, QStringLiteral("Tom \uFF06 Jerry")},
        {{}, {}, QStringLiteral("image")},
        {QStringLiteral(" [] "), QStringLiteral("cat"), QStringLiteral("cat")},
        {QStringLiteral("a\u202Eb\nc"), {}, QStringLiteral("ab c")},
        {QStringLiteral("no\u00A0break"), {}, QStringLiteral("no\u00A0break")},
        {QStringLiteral("a \t b|c<d>`e\\f"), {}, QStringLiteral("a b c d e f")},
        {QStringLiteral("x\u200By"), {}, QStringLiteral("x\u200By")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(altText(c.preferred, c.fallback), c.expected) << c.preferred.toStdString();
    // Blank input stays empty here; the default "image" comes from altText.
    EXPECT_EQ(cleanAltText(QStringLiteral(" \n ")), QString());
}

TEST(MarkdownImageNaming, StripsOnlyTheListedScalars)
{
    // QStringLiteral takes its length from the literal, so the U+0000 inside does not end the
    // text. U+200C and U+200D must stay, as scripts and emoji sequences need them to join or
    // separate characters.
    const QString text = QStringLiteral("a\u200E\u200F\u2028\u202A\u2066\uFEFF\uFFFC\uFFFD\u0000\u009Fb\u200C\u200D");
    EXPECT_TRUE(containsStrippedScalars(text));
    EXPECT_EQ(removingStrippedScalars(text), QStringLiteral("ab\u200C\u200D"));
    // U+2065 lies directly before the stripped U+2066, so this guards the lower edge of that
    // range.
    EXPECT_FALSE(containsStrippedScalars(QStringLiteral("ab\u200B\u2065")));
}

TEST(MarkdownImageNaming, QuotedPatternsCompileAndMatchTheirExamples)
{
    const QString text = QStringLiteral("![a](<my pic.png>) [t](my(1).png) ![b](x.png \"T\")");
    const QList<RegularExpressionMatch> matches = linkPattern().allMatches(text);
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(matches.size(), 3);
    EXPECT_EQ(matches[0].captured(text, 1), QStringLiteral("<my pic.png>"));
    EXPECT_EQ(matches[1].captured(text, 1), QStringLiteral("my(1).png"));
    EXPECT_EQ(matches[2].captured(text, 1), QStringLiteral("x.png \"T\""));
}

// The scanner must find what the expression finds, on texts made of the characters the expression cares about.
TEST(MarkdownImageNaming, LinearLinkScannerEqualsTheLinkPatternOnRandomTexts)
{
    // Repeated characters are drawn more often: "!", "[", "]" and "(" have two chances in 16 each,
    // which makes links likelier.
    const QString alphabet = QStringLiteral("!![[]](()<>a \n\\\"");
    // The fixed seed repeats the same texts on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(47);
    // Both ends of the distribution are included, hence the size less one.
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    int textsWithMatches = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The length is drawn once, in the initializer; as a loop condition it would be drawn anew
        // at each step.
        for (int i = length(random); i > 0; --i)
            text += alphabet[pick(random)];
        QList<LinkMatch> expected;
        for (const RegularExpressionMatch& match : linkPattern().allMatches(text))
            expected.append(LinkMatch{match.range(0), match.range(1)});
        ASSERT_EQ(linkMatches(text), expected) << text.toStdString();
        textsWithMatches += expected.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(textsWithMatches, 1000); // the texts must exercise the matches, not only their absence
}

TEST(MarkdownImageNaming, LinearLinkScannerHandlesHostileBrackets)
{
    // 20000 opening brackets that no "](" follows until the very end. Searching from each one to
    // the end of these 60000 characters would take some 600 million steps.
    const QString hostile = repeated(QStringLiteral("[a\n"), 20000) + QStringLiteral("![b](c.png)");
    const QList<LinkMatch> matches = linkMatches(hostile);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(hostile.mid(matches[0].destination.start, matches[0].destination.length), QStringLiteral("c.png"));
}
