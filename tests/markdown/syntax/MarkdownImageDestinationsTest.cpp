/*
 * Checks which image destinations are read from Markdown and which of them become local file URLs.
 * The block scan leaves out fenced and indented code, the line scan reads inline images, and the
 * collector turns local destinations into URLs, using a base folder for relative ones and
 * reporting what it accepts to a callback. Further cases cover the block-start tests and the
 * hidden-character test, and a long malformed text loads the scanner.
 */
#include "markdown/syntax/MarkdownImageDestinations.h"
#include "markdown/syntax/StringControlCharacters.h"

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(MarkdownImageDestinations, FindsImagesOutsideCodeBlocks)
{
    struct Case {
        const char* markdown;
        QStringList expected;
    };
    // A closing run must be as long as the opening one, so "~~~" leaves "~~~~" open and still.png
    // stays hidden. A fence inside a quote ends with the quote. Four columns make no code where
    // they continue a paragraph or sit inside a list item, and the indented line in the quote is
    // reported too.
    const Case cases[] = {
        {"![a](x.png)", {"x.png"}},
        {"```\n![a](in.png)\n```\n![b](out.png)", {"out.png"}},
        {"~~~~\n![a](in.png)\n~~~\n![b](still.png)\n~~~~\n![c](out.png)", {"out.png"}},
        {"> ```\n> ![a](in.png)\n![b](after.png)", {"after.png"}},
        {"```js`x\n![a](not-a-fence.png)", {"not-a-fence.png"}},
        {"para\n\n    ![a](code.png)", {}},
        {"para\n    ![a](continued.png)", {"continued.png"}},
        {"- item\n\n    ![a](in-item.png)", {"in-item.png"}},
        {"# Title\n\n    ![a](code.png)", {}},
        {"> quote\n>\n>     ![a](quoted.png)", {"quoted.png"}},
        {"\t![a](tab-code.png)", {}},
        {"a\r\n```\r\n![a](in.png)\r\n```\r\n![b](out.png)\r![c](cr.png)", {"out.png", "cr.png"}},
        {"text without images", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanMarkdownImageDestinations(QString::fromUtf8(c.markdown)), c.expected) << c.markdown;
}

TEST(MarkdownImageDestinations, ReadsInlineImagesAsTheRendererDoes)
{
    struct Case {
        const char* line;
        QStringList expected;
    };
    // Refused destinations include empty ones, those with a title, an unbracketed space, a quote
    // mark or a no-break space, and those starting with "//". A code span hides the "]" inside it
    // from the label, and a doubled backslash leaves the "!" unescaped. Of nested openings without
    // an end, the innermost still yields its image.
    const Case cases[] = {
        {"`![a](code.png)` ![b](real.png)", {"real.png"}},
        {"`` ![a](x.png)", {"x.png"}}, // a run that closes nowhere opens no span
        {"\\![a](b.png)", {}},
        {"\\\\![a](b.png)", {"b.png"}},
        {"[a](b.png)", {}},
        {"![a](b.png \"Title\")", {}},
        {"![a]( b.png )", {"b.png"}},
        {"![a](<my pic.png>)", {"my pic.png"}},
        {"![a](my pic.png)", {}},
        {"![a](it's.png) ![b](\"q\".png) ![c](nb\u00A0sp.png)", {}},
        {"![a](a(1).png)", {"a(1).png"}},
        {"![a](a\\(1.png)", {"a(1.png"}},
        {"![a `]` b](x.png)", {"x.png"}},
        {"![a](<a<b>) ![b](//host/x.png) ![c]()", {}},
        {"![a](<a\\>b.png>)", {}},
        {"![![![![a](x.png)", {"x.png"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inlineImageDestinations(QString::fromUtf8(c.line)), c.expected) << c.line;
    // The destination holds 32 nested pairs of parentheses, the deepest accepted. A further "("
    // goes in at offset 5, just after "![a](", and the matching ")" at the end, so the depth of 33
    // is what causes the refusal.
    QString deep = QStringLiteral("![a](");
    deep += QString(32, u'(') + QStringLiteral("x") + QString(32, u')') + u')';
    EXPECT_EQ(inlineImageDestinations(deep).size(), 1);
    deep.insert(5, u'(');
    deep.append(u')');
    EXPECT_TRUE(inlineImageDestinations(deep).isEmpty());
}

TEST(MarkdownImageDestinations, TellsBlockStarts)
{
    EXPECT_TRUE(isHeadingOrThematicBreak(QStringLiteral("## a")));
    EXPECT_FALSE(isHeadingOrThematicBreak(QStringLiteral("##\ta")));
    EXPECT_FALSE(isHeadingOrThematicBreak(QStringLiteral("#######  a")));
    EXPECT_TRUE(isHeadingOrThematicBreak(QStringLiteral("* * *")));
    EXPECT_FALSE(isHeadingOrThematicBreak(QStringLiteral("*-*")));
    // With the flag true, an item without text and a number other than 1 are refused, which
    // matches CommonMark's rule for items that interrupt a paragraph.
    EXPECT_TRUE(isListItemStart(QStringLiteral("- a"), true));
    EXPECT_TRUE(isListItemStart(QStringLiteral("-"), false));
    EXPECT_FALSE(isListItemStart(QStringLiteral("-  "), true));
    EXPECT_FALSE(isListItemStart(QStringLiteral("-a"), false));
    EXPECT_TRUE(isListItemStart(QStringLiteral("2) a"), false));
    EXPECT_FALSE(isListItemStart(QStringLiteral("2) a"), true));
    EXPECT_TRUE(isListItemStart(QStringLiteral("1. a"), true));
    EXPECT_FALSE(isListItemStart(QStringLiteral("1234567890. a"), false));
}

TEST(MarkdownImageDestinations, ResolvesLocalDestinationsOncePerPath)
{
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/docs/notes/"));
    struct Case {
        const char* markdown;
        std::optional<QUrl> base;
        QStringList expectedPaths;
    };
    // "a%20b" may be an escape or a literal name, so both paths are returned, the decoded one
    // first; "%zz" is no valid escape and gives just the literal one. Results are unique by
    // resolved path: "../x.png" and "../notes/../x.png" both lead to /docs/x.png.
    const Case cases[] = {
        {"![a](file:///Users/a/x.png) ![b](file://localhost/Users/a/x.png)", std::nullopt, {"/Users/a/x.png"}},
        {"![a](file://server/x.png) ![b](file:///x.png?q) ![c](file:///x.png#f) ![d](https://h/x.png) "
         "![e](data:image/png;base64,AA) ![f](mailto:a@b)",
         base,
         {}},
        {"![a](img/a%20b.png)", base, {"/docs/notes/img/a b.png", "/docs/notes/img/a%20b.png"}},
        {"![a](img/a%20b.png)", std::nullopt, {}},
        {"![a](../x.png) ![b](../notes/../x.png)", base, {"/docs/x.png"}},
        {"![a](/abs/x.png)", std::nullopt, {"/abs/x.png"}},
        {"![a](zero\u200Bwidth.png)", base, {}},
        {"![a](bad%zz.png)", base, {"/docs/notes/bad%zz.png"}},
        {"", base, {}},
    };
    for (const Case& c : cases) {
        QStringList paths;
        for (const QUrl& url : collectLocalFileReferenceURLs(QString::fromUtf8(c.markdown), c.base))
            paths.append(url.toLocalFile());
        EXPECT_EQ(paths, c.expectedPaths) << c.markdown;
    }
}

TEST(MarkdownImageDestinations, ReportsEachLocalDestinationOnceAndFiltersByDestination)
{
    const QString markdown = QStringLiteral("![a](x.png) ![b](x.png) ![c](y.png) ![d](https://h/z.png)");
    QStringList heard;
    const QList<QUrl> urls =
        collectLocalFileReferenceURLs(markdown, std::nullopt, std::nullopt, [&](const QString& d) { heard.append(d); });
    EXPECT_TRUE(urls.isEmpty()); // relative paths need a base folder, yet are heard
    EXPECT_EQ(heard, (QStringList{"x.png", "y.png"}));

    // The base has no trailing slash, yet its last part is kept as a folder: the result is
    // /d/y.png, not /y.png.
    const QList<QUrl> only =
        collectLocalFileReferenceURLs(markdown, QUrl::fromLocalFile(QStringLiteral("/d")), QStringLiteral("y.png"));
    ASSERT_EQ(only.size(), 1);
    EXPECT_EQ(only.first().toLocalFile(), QStringLiteral("/d/y.png"));
}

TEST(MarkdownImageDestinations, TreatsControlAndFormatCharactersAsHidden)
{
    EXPECT_FALSE(stringContainsControlCharacter(QString()));
    EXPECT_FALSE(stringContainsControlCharacter(QStringLiteral("a b.png é 😀")));
    // U+E0001 lies outside the basic plane, so it takes two UTF-16 units that must be read as one
    // code point.
    for (const QString& text : {QStringLiteral("a\u200Bb"), QStringLiteral("\u202E"), QStringLiteral("a\tb"),
                                QStringLiteral("\u0085"), QString::fromUcs4(U"\U000E0001")})
        EXPECT_TRUE(stringContainsControlCharacter(text)) << text.toStdString();
}

TEST(MarkdownImageDestinations, StaysLinearOnHostileLines)
{
    QString hostile;
    for (int i = 0; i < 20000; ++i)
        hostile += QStringLiteral("![`");
    hostile += QStringLiteral("\n");
    for (int i = 0; i < 20000; ++i)
        hostile += QStringLiteral("[a\n");
    // Each piece fills one line with 20000 starts that never complete an image, the costly case
    // for a scanner that searches ahead afresh from each.
    for (const QString& piece : {QStringLiteral("![a](b"), QStringLiteral("![a](<b"), QStringLiteral("![a]"),
                                 QStringLiteral("![`a]"), QStringLiteral("\\![")}) {
        for (int i = 0; i < 20000; ++i)
            hostile += piece;
        hostile += u'\n';
    }
    // The last image is found only if the lines before it leave no construct open.
    hostile += QStringLiteral("![ok](ok.png)");
    EXPECT_EQ(scanMarkdownImageDestinations(hostile), QStringList{QStringLiteral("ok.png")});
}
