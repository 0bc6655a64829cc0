/*
 * Checks the edit that puts an answer into a document, either in place of a source range or below
 * it. Each row applies the computed range and replacement to a copy of the document and compares
 * the whole text and the caret, so a row does not depend on how the edit divides the work between
 * the two.
 */
#include "workspace/ai/AIResultEdit.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

struct EditCase {
    const char* name;
    QString document;
    DocumentTextRange source;
    bool insertBelow;
    QString expected; // the document afterwards
    qint64 caret;
};

TEST(AIResultEdit, PutsTheAnswerInPlaceOrBelowWithoutGluingLines)
{
    const QString answer = QStringLiteral("New");
    // The caret lands right behind the answer, ahead of any kept white space. In the indentation
    // row {2, 13} covers "  old text  \n"; the answer goes in after the two spaces, at 4, and the
    // caret at 4 + 3 = 7.
    const EditCase cases[] = {
        {"replace keeps a source line's break", "Para one.\n## Next\n", {0, 10}, false, "New\n## Next\n", 3},
        {"replace keeps the final newline", "One.\nTwo.\n", {0, 10}, false, "New\n", 3},
        {"replace keeps leading indentation", "a\n  old text  \nb", {2, 13}, false, "a\n  New  \nb", 7},
        {"replace inside a line", "say old here", {4, 3}, false, "say New here", 7},
        {"replace of white space only", "a  b", {1, 2}, false, "a  Newb", 6},
        {"insert below at the end", "Alpha", {0, 5}, true, "Alpha\n\nNew", 10},
        {"insert below before a line break", "Alpha\nBeta", {0, 5}, true, "Alpha\n\nNew\nBeta", 10},
        {"insert below mid-line separates the rest", "Alpha beta", {0, 5}, true, "Alpha\n\nNew\n\n beta", 10},
        {"insert below after an empty source", "x", {1, 0}, true, "x\n\nNew", 6},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AIResultEdit edit = AIResultEdit::make(c.document, c.source, answer, c.insertBelow);
        QString changed = c.document;
        changed.replace(edit.range.location, edit.range.length, edit.replacement);
        EXPECT_EQ(changed, c.expected);
        EXPECT_EQ(edit.caret, c.caret);
    }
}

TEST(AIResultEdit, CountsUTF16UnitsOutsideTheBasicPlane)
{
    // "😀" is two UTF-16 units; the caret lands after the whole answer.
    const QString document = QStringLiteral("😀 old\n");
    // The emoji fills units 0 and 1 and the space unit 2, so {3, 4} is "old\n". The answer has 1 +
    // 2 = 3 units: 3 + 3 = 6, before the kept newline.
    const AIResultEdit edit = AIResultEdit::make(document, {3, 4}, QStringLiteral("新😀"), false);
    EXPECT_EQ(edit.range, (DocumentTextRange{3, 4}));
    EXPECT_EQ(edit.replacement, QStringLiteral("新😀\n"));
    EXPECT_EQ(edit.caret, 6);
}

} // namespace
} // namespace lumaroo
