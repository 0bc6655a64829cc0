/*
 * Runs a table of selections through imageDialogAltTextFromSelection: a lone image gives its alt
 * text, while other selections come back whole with line breaks turned into spaces.
 */
#include "workspace/assets/ImageDialogAltText.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The head takes 2 characters and the tail 8, so totalLength must be at least 10; 16384 leaves
// 16374 for the alt text.
QString longImage(qsizetype totalLength)
{
    const QString head = QStringLiteral("![");
    const QString tail = QStringLiteral("](a.png)");
    return head + QString(totalLength - head.size() - tail.size(), u'x') + tail;
}

TEST(ImageDialogAltText, OnlyASelectionThatIsExactlyOneImageGivesItsAltTextTheRestIsFlattened)
{
    struct Case {
        const char* name;
        QString selected;
        QString expected;
    };
    // Both strings are one complete image. At 16384 characters the alt text is still taken out,
    // and with one character more the selection comes back unchanged.
    const QString atLimit = longImage(16384);
    const QString pastLimit = longImage(16385);
    const Case cases[] = {
        {"one image", "![Logo](logo.png)", "Logo"},
        {"one image, bracketed destination", "![My logo](<my logo.png>)", "My logo"},
        {"one image, empty alt", "![](logo.png)", ""},
        {"image then text", "![Logo](logo.png) and more\nnext", "![Logo](logo.png) and more next"},
        {"image then line break", "![Logo](logo.png)\n", "![Logo](logo.png) "},
        {"two images", "![A](a.png)![B](b.png)", "![A](a.png)![B](b.png)"},
        {"text then image", "see ![Logo](logo.png)", "see ![Logo](logo.png)"},
        {"two lines of text", "first line\nsecond line", "first line second line"},
        {"no image after all", "![not an image", "![not an image"},
        {"empty", "", ""},
        {"at the length limit", atLimit, QString(16384 - 10, u'x')},
        {"past the length limit", pastLimit, pastLimit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageDialogAltTextFromSelection(c.selected), c.expected) << c.name;
}

} // namespace
} // namespace lumaroo
