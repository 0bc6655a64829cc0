/*
 * Checks the steps that turn an image's location into Markdown: choosing an alt text, making the
 * path relative to the document's folder, writing the reference so that it stays one image, and
 * adding line breaks where it is inserted. The functions get all they need as arguments, so the
 * tests compare literal values and need no files.
 */
#include "workspace/assets/MarkdownImageReference.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageReference;

namespace {

// Differs from the built-in word "image", so that a result shows which of the two fallbacks was
// taken.
const QString imageWord = QStringLiteral("Bild");

} // namespace

TEST(MarkdownImageReference, WritesDestinationsThatStayOneImage)
{
    struct Case {
        QString destination;
        QString expected;
    };
    // Blanks around a destination are trimmed. Spaces, parentheses, angle brackets or line breaks
    // inside it call for the form in angle brackets, where "<", ">", CR and LF are percent-encoded
    // because they would end or break that form.
    const Case cases[] = {
        {QStringLiteral("assets/a.png"), QStringLiteral("![x](assets/a.png)")},
        {QStringLiteral("  assets/a.png \n"), QStringLiteral("![x](assets/a.png)")},
        {QStringLiteral("my pic.png"), QStringLiteral("![x](<my pic.png>)")},
        {QStringLiteral("a(1).png"), QStringLiteral("![x](<a(1).png>)")},
        {QStringLiteral("a>b.png"), QStringLiteral("![x](<a%3Eb.png>)")},
        {QStringLiteral("a<b.png"), QStringLiteral("![x](<a%3Cb.png>)")},
        {QStringLiteral("a\r\nb.png"), QStringLiteral("![x](<a%0D%0Ab.png>)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdownImageReference(QStringLiteral("x"), c.destination, imageWord), c.expected)
            << c.destination.toStdString();
    EXPECT_EQ(markdownImageReference(std::nullopt, QStringLiteral("a.png"), imageWord),
              QStringLiteral("![Bild](a.png)"));
    // Without its brackets and blanks this alt text is empty, and as no language word is given
    // either, the built-in word remains.
    EXPECT_EQ(markdownImageReference(QStringLiteral(" [] "), QStringLiteral("a.png"), {}),
              QStringLiteral("![image](a.png)"));
}

TEST(MarkdownImageReference, TakesTheAltTextFromThePreferredTextTheFileOrTheLanguage)
{
    // The order is preferred text, file name without its suffix, language word, built-in word.
    // Markdown characters are dropped on the way, so "Sunset [2]" becomes "Sunset 2"; ".png"
    // leaves no name at all.
    const QUrl image = QUrl::fromLocalFile(QStringLiteral("/docs/a.assets/Sunset [2].png"));
    EXPECT_EQ(imageAltText(image, QStringLiteral("Beach *day*"), imageWord), QStringLiteral("Beach day"));
    EXPECT_EQ(imageAltText(image, std::nullopt, imageWord), QStringLiteral("Sunset 2"));
    EXPECT_EQ(imageAltText(QUrl::fromLocalFile(QStringLiteral("/docs/.png")), QString(), imageWord), imageWord);
    EXPECT_EQ(imageAltText(QUrl::fromLocalFile(QStringLiteral("/docs/.png")), QString(), {}), QStringLiteral("image"));
}

TEST(MarkdownImageReference, MakesPathsRelativeToTheDocumentFolder)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/docs/notes"));
    struct Case {
        QString image;
        std::optional<QUrl> folder;
        QString expected;
    };
    // The folder must match by whole path segments: "/docs/notes-2" begins with "/docs/notes" but
    // lies outside it, so that path stays absolute. Segments like ".." are resolved before the
    // comparison.
    const Case cases[] = {
        {QStringLiteral("/docs/notes/a.png"), folder, QStringLiteral("a.png")},
        {QStringLiteral("/docs/notes/My.assets/a.png"), folder, QStringLiteral("My.assets/a.png")},
        {QStringLiteral("/docs/notes/../notes/x/a.png"), folder, QStringLiteral("x/a.png")},
        {QStringLiteral("/docs/notes-2/a.png"), folder, QStringLiteral("/docs/notes-2/a.png")},
        {QStringLiteral("/docs/notes/a.png"), std::nullopt, QStringLiteral("/docs/notes/a.png")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeImagePath(QUrl::fromLocalFile(c.image), c.folder), c.expected) << c.image.toStdString();
}

TEST(MarkdownImageReference, PadsTheReferenceOntoALineOfItsOwn)
{
    struct Case {
        QString text;
        qsizetype location;
        qsizetype length;
        QString expected;
    };
    const QString ref = QStringLiteral("![a](b)");
    // A break is added only on a side where other text would share the line. Replacing the "b" of
    // "ab\ncd" needs one after the "a", but none behind, since the old line break already follows.
    const Case cases[] = {
        {QStringLiteral("abc"), 0, 0, ref + u'\n'},          {QStringLiteral("abc\n"), 4, 0, ref},
        {QStringLiteral("abcd"), 2, 0, u'\n' + ref + u'\n'}, {QStringLiteral("ab\ncd"), 3, 0, ref + u'\n'},
        {QStringLiteral("ab\ncd"), 1, 1, u'\n' + ref},       {QString(), 0, 0, ref},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageInsertionNewlinePadding(ref, c.text, c.location, c.length), c.expected)
            << c.text.toStdString() << " @" << c.location;
}
