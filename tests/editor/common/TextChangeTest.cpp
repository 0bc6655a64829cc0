/*
 * Checks that foldSequentialEdits turns two edits made one after the other into a single
 * replacement on the original text. The folded change is compared with hand-written values, and it
 * is also applied to the original text and compared with the result of making both edits in turn.
 */
#include "editor/common/TextChange.h"

#include <QList>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

QString applied(const QString& text, const TextChange& change)
{
    // The change's range counts in the original text, so the replacement works on a copy and
    // leaves the case's text as it was.
    QString result = text;
    result.replace(change.range.location, change.range.length, change.replacement);
    return result;
}

TEST(TextChange, FoldedEditsGiveTheTextOfBothEditsInOneSmallestReplacement)
{
    struct Case {
        const char* name;
        QString text;
        TextRange first;
        QString firstReplacement;
        TextRange second; // in the coordinates after the first edit
        QString secondReplacement;
        TextRange expectedRange;
        QString expectedReplacement;
    };
    // For "move forward", taking out XYZ gives abcdefg and inserting it at 5 gives abcdeXYZfg;
    // only units 3 to 8 differ, XYZde becoming deXYZ, hence {3, 5}.
    const QList<Case> cases = {
        // "XYZ" moved from 3..6 to after "de" (position 8 before the move, 5 after taking it out).
        {"move forward", "abcXYZdefg", {3, 3}, "", {5, 0}, "XYZ", {3, 5}, "deXYZ"},
        {"move backward", "abcdefXYZg", {6, 3}, "", {1, 0}, "XYZ", {1, 8}, "XYZbcdef"},
        // An input method deletes two units before the caret while a selection is replaced.
        {"selection then surrounding", "hello world", {6, 5}, "", {4, 2}, "!", {4, 7}, "!"},
        {"second inside the first", "abcdef", {1, 2}, "XYZ", {2, 1}, "-", {1, 2}, "X-Z"},
        {"second after the first", "abcdef", {0, 1}, "", {3, 1}, "E", {0, 5}, "bcdE"},
        {"both empty at the same place", "abc", {1, 0}, "", {1, 0}, "", {1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString sequential = c.text;
        sequential.replace(c.first.location, c.first.length, c.firstReplacement);
        // Must come second: its range counts in what the first edit left.
        sequential.replace(c.second.location, c.second.length, c.secondReplacement);

        const TextChange folded = foldSequentialEdits(c.text, c.first, c.firstReplacement, c.second,
                                                      c.secondReplacement, TextChangeOrigin::DragMove);
        EXPECT_EQ(folded.range, c.expectedRange);
        EXPECT_EQ(folded.replacement, c.expectedReplacement);
        EXPECT_EQ(folded.replacedText, c.text.mid(c.expectedRange.location, c.expectedRange.length));
        EXPECT_EQ(folded.origin, TextChangeOrigin::DragMove);
        EXPECT_EQ(applied(c.text, folded), sequential);
    }
}

} // namespace
} // namespace lumaroo
