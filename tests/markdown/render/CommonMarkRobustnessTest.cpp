#include "markdown/render/InlineHTMLChecks.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/render/MarkdownInlineRenderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace lumaroo::MarkdownRenderer {

namespace {

struct SpecExample {
    int number = 0;
    QString section;
    QString markdown;
};

// The examples of the CommonMark specification text, read the way its own test tools read them: a fence of 32
// backticks and "example", the Markdown, a line holding ".", the HTML, the closing fence. "→" stands for a tab.
QList<SpecExample> readSpecExamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines =
        QString::fromUtf8(file.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    const QString fence(32, u'`');
    QList<SpecExample> examples;
    QString section;
    enum class State { outside, markdown, html } state = State::outside;
    SpecExample current;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1StringView("<!-- END TESTS -->")))
            break;
        switch (state) {
        case State::outside:
            if (line == fence + QLatin1StringView(" example")) {
                current = SpecExample{int(examples.size()) + 1, section, QString()};
                state = State::markdown;
            } else if (line.startsWith(u'#')) {
                section = line.section(u' ', 1);
            }
            break;
        case State::markdown:
            if (line == QLatin1StringView("."))
                state = State::html;
            else
                current.markdown += QString(line).replace(u'→', u'\t') + u'\n';
            break;
        case State::html:
            if (line == fence) {
                examples.append(current);
                state = State::outside;
            }
            break;
        }
    }
    return examples;
}

// Every tag the input types must reach the output escaped: a typed "<div" shows as "&lt;div". Destinations in
// angle brackets are the one place where the renderer takes the brackets away, so those tags are not asked for.
QStringList unescapedTypedTags(const QString& markdown, const QString& html)
{
    static const QRegularExpression typedTag(QStringLiteral("<(/?[A-Za-z][A-Za-z0-9-]*)"));
    static const QRegularExpression destination(QStringLiteral("\\]\\(\\s*<"));
    QStringList missing;
    if (markdown.contains(destination))
        return missing;
    for (auto it = typedTag.globalMatch(markdown); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!html.contains(QStringLiteral("&lt;") + name))
            missing.append(name);
    }
    return missing;
}

} // namespace

TEST(CommonMarkRobustness, EverySpecExampleRendersSafelyAndDeterministically)
{
    const QString path = QStringLiteral(LUMAROO_COMMONMARK_SPEC_PATH);
    const QList<SpecExample> examples = readSpecExamples(path);
    ASSERT_GT(examples.size(), 600) << "no CommonMark examples at " << path.toStdString()
                                    << " (scripts/install-deps installs them with npm)";
    for (const SpecExample& example : examples) {
        SCOPED_TRACE(QStringLiteral("example %1 (%2): %3")
                         .arg(example.number)
                         .arg(example.section, example.markdown)
                         .toStdString());
        QString body;
        QString inlineHTML;
        ASSERT_NO_THROW(body = renderBodyHTML(example.markdown));
        ASSERT_NO_THROW(inlineHTML = renderInline(example.markdown));
        for (const QString& html : {body, inlineHTML}) {
            const auto problem = testing::findMarkupProblem(html);
            EXPECT_FALSE(problem) << (problem ? problem->toStdString() : std::string()) << "\n" << html.toStdString();
            EXPECT_EQ(unescapedTypedTags(example.markdown, html), QStringList()) << html.toStdString();
        }
        EXPECT_EQ(renderBodyHTML(example.markdown), body);
        EXPECT_EQ(renderInline(example.markdown), inlineHTML);
    }
}

// Each example is also a line of one long document: the examples side by side must not disturb one another.
TEST(CommonMarkRobustness, AllExamplesAsOneDocument)
{
    QString document;
    for (const SpecExample& example : readSpecExamples(QStringLiteral(LUMAROO_COMMONMARK_SPEC_PATH)))
        document += example.markdown + u'\n';
    ASSERT_FALSE(document.isEmpty());
    const QString body = renderBodyHTML(document);
    const auto problem = testing::findMarkupProblem(body);
    EXPECT_FALSE(problem) << (problem ? problem->toStdString() : std::string());
    EXPECT_EQ(renderBodyHTML(document), body);
}

// Random documents of block constructs, alerts among them (their title is escaped text, their body the simple quote
// body): never a broken tag, a script URL or a leftover placeholder, and the same HTML every time.
TEST(CommonMarkRobustness, RandomBlocksWithAlertsNeverYieldBrokenMarkup)
{
    const QStringList pieces = {
        QStringLiteral("> [!NOTE]"),
        QStringLiteral("> [!warning] <b>*t*</b>"),
        QStringLiteral("> [!TIP] \""),
        QStringLiteral(">\t[!CAUTION]"),
        QStringLiteral("> [!FOO]"),
        QStringLiteral("> "),
        QStringLiteral(">"),
        QStringLiteral("> > "),
        QStringLiteral("- "),
        QStringLiteral("1. "),
        QStringLiteral("- [ ] "),
        QStringLiteral("| a | b |"),
        QStringLiteral("| --- | :-: |"),
        QStringLiteral("```"),
        QStringLiteral("$$"),
        QStringLiteral("# "),
        QStringLiteral("[^a]"),
        QStringLiteral("[^a]: note"),
        QStringLiteral("<div>"),
        QStringLiteral("<script>"),
        QStringLiteral("[x](javascript:alert(1))"),
        QStringLiteral("![i](a b.png)"),
        QStringLiteral("*"),
        QStringLiteral("`"),
        QStringLiteral("&"),
        QStringLiteral("\""),
        QStringLiteral("text"),
        QStringLiteral("中"),
        QStringLiteral("    "),
        QStringLiteral("---"),
        QStringLiteral("\n"),
        QStringLiteral("\n"),
        QStringLiteral("\n\n"),
        QStringLiteral("\u0001"),
    };
    QRandomGenerator rng(23);
    int alerts = 0;
    for (int round = 0; round < 4000; ++round) {
        QString markdown;
        for (int count = int(rng.bounded(1, 24)); count > 0; --count)
            markdown += pieces[int(rng.bounded(int(pieces.size())))];
        const QString body = renderBodyHTML(markdown);
        if (!markdown.contains(u'\u0001')) {
            const auto problem = testing::findMarkupProblem(body);
            ASSERT_FALSE(problem) << markdown.toStdString() << " -> " << body.toStdString() << ": "
                                  << problem->toStdString();
        }
        ASSERT_EQ(renderBodyHTML(markdown), body) << markdown.toStdString();
        alerts += body.contains(QStringLiteral("<aside")) ? 1 : 0;
    }
    EXPECT_GT(alerts, 100);
}

} // namespace lumaroo::MarkdownRenderer
