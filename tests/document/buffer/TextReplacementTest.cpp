/*
 * Compares replacingEvery with QString::replace on short cases, as UTF-16 text and as UTF-8 bytes,
 * then shrinks a long text and grows it back.
 */
#include "document/buffer/TextReplacement.h"

#include <gtest/gtest.h>

namespace lumaroo {

// The answers QString::replace gives, which the callers relied on before.
TEST(TextReplacement, ReplacesLikeTheLibraryDoes)
{
    struct Case {
        QString text;
        QString before;
        QString after;
    };
    // Matches don't overlap and output isn't rescanned: "aaa" gives "ba", and "&amp;&amp;amp;"
    // gives "&&amp;".
    const Case cases[] = {
        {"", "&amp;", "&"},     {"no match", "&amp;", "&"}, {"&amp;&amp;amp;", "&amp;", "&"},
        {"aaaa", "aa", "b"},    {"aaa", "aa", "b"},         {"a[b]c", "[", "\\["},
        {"\\\\", "\\", "\\\\"}, {"edge&gt;", "&gt;", ">"},  {"&gt;edge", "&gt;", ">"},
        {"x", "", "y"},
    };
    for (const Case& c : cases) {
        QString expected = c.text;
        // QString::replace would insert at every position for an empty pattern, making "x" into
        // "yxy"; replacingEvery must return the text unchanged.
        if (!c.before.isEmpty()) {
            expected.replace(c.before, c.after);
        }
        EXPECT_EQ(replacingEvery(c.text, c.before, c.after), expected) << c.text.toStdString();
        // The temporary UTF-8 arrays outlive the call, so the views into them stay valid.
        EXPECT_EQ(replacingEvery(c.text.toUtf8(), QByteArrayView(c.before.toUtf8()), QByteArrayView(c.after.toUtf8())),
                  expected.toUtf8());
    }
}

// Many matches in a long text are where the library's in-place replacement turns quadratic.
TEST(TextReplacement, AWholeDocumentOfMatchesIsReplacedInOnePass)
{
    QString text;
    for (int i = 0; i < 300'000; ++i)
        text += QStringLiteral("a.b&gt;");
    const QString shrunk = replacingEvery(text, u"&gt;", u">");
    // Each seven-unit "a.b&gt;" becomes the four-unit "a.b>".
    EXPECT_EQ(shrunk.size(), 4 * 300'000);
    EXPECT_EQ(shrunk.count(u'>'), 300'000);
    const QString grown = replacingEvery(shrunk, u">", u"&gt;");
    EXPECT_EQ(grown, text);
}

} // namespace lumaroo
