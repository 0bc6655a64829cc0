/*
 * Checks how suggestedFileName turns Markdown text into a file name: the first usable level-one
 * heading gives the name, a fallback stem stands in when there is none, and .md is added. One test
 * compares a table of texts with exact names. The other gives it overlong headings and checks
 * properties of the cut.
 */
#include "workspace/files/SuggestedFileName.h"

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

const QString stem = QStringLiteral("Untitled");

} // namespace

TEST(SuggestedFileName, NamesTheDocumentAfterItsFirstTopHeading)
{
    struct Case {
        const char* text;
        const char* name;
    };
    // A heading inside a code fence or closed front matter does not count. In the ~~~~ row the
    // three-tilde line is too short to close the four-tilde fence, so the name comes from After.
    const Case cases[] = {
        {"# A/B", "A-B.md"},
        {"", "Untitled.md"},
        {"# Notes: 2024/05\n", "Notes- 2024-05.md"},
        {"# a\\b?c%d*e|f\"g<h>i", "a-b-c-d-e-f-g-h-i.md"},
        {"## Second\n# First", "First.md"},
        {"## Only second", "Untitled.md"},
        {"```\n# In code\n```\n", "Untitled.md"},
        {"~~~~\n# In code\n~~~\n# Still code\n~~~~\n# After", "After.md"},
        {"    # Indented code\n\t# Tab indented", "Untitled.md"},
        {"   # Three spaces", "Three spaces.md"},
        {"---\ntitle: x\n---\n# Body", "Body.md"},
        {"---\n# not front matter end", "not front matter end.md"},
        {"#NoSpace\n# Real", "Real.md"},
        {"# ///", "---.md"},
        {"#  \n# Next", "Next.md"},
        {"text\r\n# After CRLF\r\n", "After CRLF.md"},
        {"para\u2028# After separator", "After separator.md"},
        {"#   Padded  #", "Padded  #.md"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suggestedFileName(QString::fromUtf8(c.text), stem), QString::fromUtf8(c.name)) << c.text;
}

TEST(SuggestedFileName, KeepsLongHeadingsWithin255BytesAtACharacterBoundary)
{
    struct Case {
        QString character;
        int repeat;
    };
    // Three-byte CJK, four-byte emoji, and a letter with a combining mark that must not be split off.
    const Case cases[] = {
        {QStringLiteral("漢"), 200},
        {QStringLiteral("😀"), 100},
        {QStringLiteral("e\u0301"), 120},
        {QStringLiteral("a"), 400},
    };
    for (const Case& c : cases) {
        const QString heading = c.character.repeated(c.repeat);
        const QString name = suggestedFileName(QStringLiteral("# ") + heading, stem);
        SCOPED_TRACE(c.character.toStdString());
        EXPECT_LE(name.toUtf8().size(), 255);
        ASSERT_TRUE(name.endsWith(QStringLiteral(".md")));
        const QString kept = name.chopped(3);
        EXPECT_TRUE(heading.startsWith(kept));
        // Sizes are UTF-16 units: 2 for the emoji and for e with its mark, so a remainder of 1
        // means a split character. For 漢, 84 characters take 252 bytes and .md makes exactly 255.
        EXPECT_EQ(kept.size() % c.character.size(), 0);
        // As long as fits: one more character would overflow.
        EXPECT_GT((kept + c.character).toUtf8().size() + 3, 255);
    }
    EXPECT_EQ(suggestedFileName(QStringLiteral("# ") + QStringLiteral("短い"), stem), QStringLiteral("短い.md"));
}
