/*
 * Checks which title and body line the export preview takes from a Markdown document. Each table
 * row pairs a document with the text expected from it. The lookup function echoes its key in angle
 * brackets, so a bracketed key as the result shows that the localized fallback was used.
 */
#include "preview/panels/ExportSampleText.h"

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

QString key(const QString& k)
{
    return "<" + k + ">";
}

} // namespace

TEST(ExportSampleText, TitleIsTheFirstHeadingWithText)
{
    struct Case {
        const char* markdown;
        const char* title;
    };
    // A heading of blanks alone is passed over, and lines between an opening and a closing ---
    // count as front matter, so Inside is no title.
    const Case cases[] = {
        {"#   \n## Second heading\n", "Second heading"},
        {"#Word\n", "Word"},
        {"  ### Indented ##\n", "Indented ##"},
        {"plain text only\n", "<exportPreview.title>"},
        {"---\ntitle: x\n# Inside\n---\nbody\n", "<exportPreview.title>"},
        {"---\n# Inside\n---\n# After\n", "After"},
        {"", "<exportPreview.title>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportSampleText::sampleTitle(QString::fromUtf8(c.markdown), key), QString::fromUtf8(c.title))
            << c.markdown;
    }
}

TEST(ExportSampleText, BodyIsTheFirstProseLineWithoutMarkers)
{
    struct Case {
        const char* markdown;
        const char* body;
    };
    const Case cases[] = {
        {"# T\n> - [ ] a **bold** `code` word\n", "a bold code word"},
        {"- - -\n***\n--\n", "--"},
        {"| a | b |\n```\ncode\n", "code"},
        {"---\nkey: v\n---\n\n- [x] done\n", "done"},
        {"___\n  \n", "<exportPreview.body>"},
        {"**  **\nreal", "real"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportSampleText::sampleBody(QString::fromUtf8(c.markdown), key), QString::fromUtf8(c.body))
            << c.markdown;
    }
}

TEST(ExportSampleText, PlainLineRemovesEachPrefixOnceInOrder)
{
    // The quote mark is tried before the bullet and not again after it, so "- > x" keeps its
    // arrow, while a task mark and the bullet behind it both go.
    EXPECT_EQ(plainSampleLine("> > x"), "> x");
    EXPECT_EQ(plainSampleLine("- [x] - y"), "y");
    EXPECT_EQ(plainSampleLine("- > x"), "> x");
    EXPECT_EQ(plainSampleLine("- [ ] - [x] z"), "z");
}
