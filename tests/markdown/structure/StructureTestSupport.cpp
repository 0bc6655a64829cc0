/*
 * Turns marked case sources into a text with a caret offset, and applies a patch as a plain string
 * edit, so that structure tests can compare strings.
 */
#include "markdown/structure/StructureTestSupport.h"

#include <gtest/gtest.h>

namespace lumaroo::StructureTestSupport {

Caret caret(const QString& marked)
{
    const qsizetype at = marked.indexOf(u'|');
    EXPECT_GE(at, 0) << qPrintable(marked);
    QString text = marked;
    text.remove(at, 1);
    // "ab|c" gives "abc" and 2.
    return {text, at};
}

QString applied(const QString& text, const DocumentTextPatch& patch)
{
    const QString standing = text.mid(patch.range.location, patch.range.length);
    EXPECT_EQ(standing, patch.expectedText);
    QString result = text;
    result.replace(patch.range.location, patch.range.length, patch.replacementText);
    return result;
}

} // namespace lumaroo::StructureTestSupport
