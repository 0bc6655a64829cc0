/*
 * Checks the JavaScript text that is generated for the preview page. Labels become string literals
 * that have to survive inside a script element, and the scroll script receives its line and
 * progress as plain numbers. No script is run here; the tests look only at the text.
 */
#include "preview/web/PreviewPageScripts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace lumaroo;

TEST(PreviewPageScripts, StringLiteralsCannotCloseTheScriptOrBreakALine)
{
    // U+2028 and U+2029 count as line terminators in JavaScript source, yet JSON allows them
    // unescaped in strings, so plain JSON quoting would let them through.
    const QString separators = QString(QChar(0x2028)) + QChar(0x2029);
    for (const QString& label : {QStringLiteral("</script><script>alert(1)</script>"), "line" + separators + "end",
                                 QStringLiteral("quote \" back \\ slash\nnew line"), QStringLiteral("原图")}) {
        const QString literal = javaScriptStringLiteral(label);
        EXPECT_FALSE(literal.contains(u'<')) << literal.toStdString();
        EXPECT_FALSE(literal.contains(QChar(0x2028)) || literal.contains(QChar(0x2029)));
        EXPECT_FALSE(literal.contains(u'\n'));
        // A JSON string literal reads back as the label; JSON strings are JavaScript string literals.
        const QJsonDocument parsed = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
        ASSERT_TRUE(parsed.isArray()) << literal.toStdString();
        EXPECT_EQ(parsed.array().first().toString(), label);
    }
}

TEST(PreviewPageScripts, PageScriptCarriesBothLabelsEscaped)
{
    const QString script = previewPageScript("Show </script> original", QString("Fit") + QChar(0x2028));
    // The script may not contain its own closing tag in any case, since the HTML parser ends the
    // element there even inside a string.
    EXPECT_FALSE(script.contains(QStringLiteral("</script>"), Qt::CaseInsensitive));
    EXPECT_FALSE(script.contains(QChar(0x2028)));
    EXPECT_TRUE(script.contains(QStringLiteral("\"Show \\u003c/script> original\"")));
    EXPECT_TRUE(script.contains(QStringLiteral("__lumarooSourceLineClickInstalled")));
}

TEST(PreviewPageScripts, ScrollScriptWritesTheLineAndFiveDecimals)
{
    // The sixth decimal is rounded, not cut: 0.123456 becomes 0.12346, and a whole 1 is still
    // written with five decimals.
    const QString script = previewScrollScript(42, 0.123456);
    EXPECT_TRUE(script.contains(QStringLiteral("var line = 42;")));
    EXPECT_TRUE(script.contains(QStringLiteral("var progress = 0.12346;")));
    EXPECT_TRUE(previewScrollScript(1, 1).contains(QStringLiteral("var progress = 1.00000;")));
}
