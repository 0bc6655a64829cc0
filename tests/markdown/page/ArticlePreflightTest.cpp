/*
 * Checks the article preflight, which scans Markdown text and reports issues such as a missing
 * title, an unclosed code fence or too many links. Small helpers reduce the issues to their ids,
 * so the cases compare both which rules fired and in what order. Further tests cover the contents
 * of an issue and the outline built from headings. The last ones compare the pattern counters with
 * regular expressions on random texts and check the limit that ends a count early.
 */
#include "markdown/page/ArticlePreflight.h"
#include "markdown/page/ArticleOutline.h"
#include "platform/regex/RegularExpression.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace lumaroo {
namespace {

// Keeps the order of the issues, so comparing the result also fixes the order in which they are
// reported.
QStringList ids(const QList<PreflightIssue>& issues)
{
    QStringList result;
    for (const PreflightIssue& issue : issues)
        result.append(issue.id);
    return result;
}

// The default platform is standard, on which task lists are not reported.
QStringList preflight(const QString& text, PreviewPlatform platform = PreviewPlatform::standard)
{
    return ids(runArticlePreflight(text, platform));
}

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ArticlePreflight, FindingsFollowTheRules)
{
    // Eight web links are the most that pass; the "nine links" case adds one and expects
    // "many-links".
    const QString links8 = repeated(QStringLiteral("[a](https://a.b) "), 8);
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"empty", QString(), {"empty", "missing-title"}},
        {"blank", QStringLiteral("  \n\n\t\n"), {"empty", "missing-title"}},
        {"front matter only", QStringLiteral("---\ntitle: Hello\n---\n"), {"empty", "missing-title"}},
        {"one heading", QStringLiteral("# Word"), {"ok"}},
        {"marks then text", QStringLiteral("#Word"), {"missing-title"}},
        {"marks then tab", QStringLiteral("#\tWord"), {"missing-title"}},
        {"seven marks", QStringLiteral("####### Word"), {"missing-title"}},
        {"heading in fence", QStringLiteral("```\n# A\n```\n"), {"missing-title"}},
        {"indented four", QStringLiteral("    # A\n"), {"missing-title"}},
        {"indented tab", QStringLiteral("\t# A\n"), {"missing-title"}},
        {"two titles, 65",
         QStringLiteral("# ") + QString(65, u'x') + QStringLiteral("\n# B"),
         {"multiple-title", "long-title"}},
        {"two titles, 64", QStringLiteral("# ") + QString(64, u'x') + QStringLiteral("\n# B"), {"multiple-title"}},
        {"tilde fence closed by backticks", QStringLiteral("# T\n~~~\ncode\n```\n"), {"code-fence"}},
        {"blank alt, relative", QStringLiteral("# T\n![](a.png)"), {"local-images", "image-alt"}},
        {"web image", QStringLiteral("# T\n![x](https://a.b/c.png)"), {"ok"}},
        {"file image", QStringLiteral("# T\n![x](file:///c.png)"), {"ok"}},
        {"image in code still counts", QStringLiteral("# T\n```\n![x](a.png)\n```"), {"local-images"}},
        {"eight links", QStringLiteral("# T\n") + links8, {"ok"}},
        {"nine links", QStringLiteral("# T\n") + links8 + QStringLiteral("[z](http://z)"), {"many-links"}},
        {"task on standard", QStringLiteral("# T\n- [ ] a"), {"ok"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preflight(c.text), c.expected) << c.name;
}

TEST(ArticlePreflight, SectionLengthAndPlatforms)
{
    const QString head = QStringLiteral("# T\n");
    // The head has 4 characters, so 596 letters bring the text to exactly 600, the longest that
    // passes without an h2; one more letter reports it. The front matter added below has 13
    // characters, so counting it would make 613 and fail.
    const QString at600 = head + QString(600 - head.size(), u'a');
    EXPECT_EQ(preflight(at600), QStringList{"ok"});
    EXPECT_EQ(preflight(at600 + u'a'), QStringList{"no-h2"});
    // The front matter does not count towards the length.
    EXPECT_EQ(preflight(QStringLiteral("---\na: b\n---\n") + at600), QStringList{"ok"});

    for (PreviewPlatform platform : {PreviewPlatform::zhihu, PreviewPlatform::toutiao, PreviewPlatform::wechat}) {
        EXPECT_EQ(preflight(head + QStringLiteral("- [x] done"), platform), QStringList{"task-list"});
        // The same item with an asterisk is not reported, in line with the countDashTaskItems
        // expression below, which asks for a dash.
        EXPECT_EQ(preflight(head + QStringLiteral("* [x] done"), platform), QStringList{"ok"});
    }
}

TEST(ArticlePreflight, IssuesCarryTheirSeverityAndKeys)
{
    const QList<PreflightIssue> issues = runArticlePreflight(QString(), PreviewPlatform::standard);
    // ASSERT ends the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(issues.size(), 2);
    // Title and detail are lookup keys, not translated text.
    EXPECT_EQ(issues[0],
              (PreflightIssue{"empty", PreflightSeverity::error, "preflight.empty.title", "preflight.empty.detail"}));
    EXPECT_EQ(issues[1].severity, PreflightSeverity::warning);
    EXPECT_EQ(preflightRuleFromRawValue("no-h2"), PreflightRule::noH2);
    // "ok" is the id of an issue but names no rule, so it maps to nothing.
    EXPECT_EQ(preflightRuleFromRawValue("ok"), std::nullopt);
    EXPECT_EQ(preflightSeverityFromRawValue("warning"), PreflightSeverity::warning);
}

TEST(ArticleOutline, HeadingsOutsideCodeAndFrontMatter)
{
    // The front matter takes 4 + 9 + 6 + 4 = 23 characters, so the first A starts at offset 23.
    // The marked line inside it, the fenced B and the indented C are no headings, which leaves
    // three.
    const QString text = QStringLiteral("---\ntitle: x\n# not\n---\n# A\n```\n# B\n```\n    # C\n## A\n# A\n");
    const QList<OutlineItem> items = buildOutlineItems(text);
    ASSERT_EQ(items.size(), 3);
    // An id joins the start offset in the whole text, the level and the title.
    EXPECT_EQ(items[0].id(), "23-1-A");
    EXPECT_EQ(items[1].level, 2);
    // These two headings share level and title, so the offset alone keeps their ids apart.
    EXPECT_NE(items[0].id(), items[2].id());
}

// The linear counts must agree with the expressions they stand for, on texts built from the characters
// those expressions care about.
TEST(ArticlePreflightPatterns, LinearCountsEqualTheExpressions)
{
    struct Pattern {
        const char* expression;
        // The second argument is the limit. A call through a pointer cannot use a default
        // argument, so the loop passes -1, which means no limit.
        qsizetype (*count)(QStringView, qsizetype);
    };
    const QList<Pattern> patterns = {
        {R"(!\[[^\]]*\]\((?!https?://|file://)([^)]+)\))", ArticlePreflightPatterns::countLocalImages},
        {R"(!\[\s*\]\([^)]+\))", ArticlePreflightPatterns::countImagesWithoutAlt},
        {R"((?m)^\s*-\s+\[[ xX]\])", ArticlePreflightPatterns::countDashTaskItems},
        {R"(\[[^\]]+\]\(https?://[^)]+\))", ArticlePreflightPatterns::countWebLinks},
    };
    const QStringList pieces = {"!",       "[",        "]",       "(",      ")",  " ",      "\t",
                                "\n",      "\r",       "\r\n",    "-",      "x",  "X",      "a",
                                "http://", "https://", "file://", "\u000B", "\f", "\u0085", "\u2028",
                                "\u3000",  "\u00A0",   "ht",      "![",     "]("};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261212);
    for (const Pattern& pattern : patterns) {
        const RegularExpression expression = makeRegularExpression(QString::fromUtf8(pattern.expression));
        for (int round = 0; round < 4000; ++round) {
            QString text;
            // The bound is exclusive: a text has 0 to 23 pieces, so the empty text can occur too.
            const int length = int(random.bounded(24));
            for (int i = 0; i < length; ++i)
                text += pieces[int(random.bounded(pieces.size()))];
            // The text is printed as hex because it may hold control characters and line breaks.
            // ASSERT leaves the test at the first difference, so later patterns are then not
            // tried.
            ASSERT_EQ(pattern.count(text, -1), expression.numberOfMatches(text))
                << pattern.expression << " over " << text.toUtf8().toHex().toStdString();
        }
    }
}

TEST(ArticlePreflightPatterns, LimitStopsCounting)
{
    const QString links = repeated(QStringLiteral("[a](http://b)"), 20);
    // Counting ends at 9 although 20 links match, and 9 is already enough to know that the bound
    // of eight is passed.
    EXPECT_EQ(ArticlePreflightPatterns::countWebLinks(links, 9), 9);
    EXPECT_EQ(ArticlePreflightPatterns::countWebLinks(links), 20);
}

} // namespace
} // namespace lumaroo
