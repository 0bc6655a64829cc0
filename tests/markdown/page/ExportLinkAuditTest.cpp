/*
 * Checks the audit that warns about links which may not work in an exported document. Markdown and
 * an export format go in, and at most one finding comes out, which can be turned into a preflight
 * issue. The lower steps are tested on their own: collecting relative targets from rendered HTML
 * and decoding the entities in them.
 */
#include "markdown/page/ExportLinkAudit.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::ExportLinkAudit;

namespace {

// Returns the key as the text, so the findings below can be compared by key without any
// translations.
QString echo(const QString& key)
{
    return key;
}

// The format is first mapped to an audit kind, which is what the audit itself takes.
std::optional<ExportLinkFinding> audit(const QString& markdown, ExportFormat format)
{
    return auditExportLinks(markdown, exportLinkAuditKind(format), echo);
}

} // namespace

TEST(ExportLinkAudit, FindingsByFormat)
{
    struct Case {
        const char* markdown;
        const char* html; // detail expected for HTML and PDF, "" for none
        const char* docx; // detail expected for DOCX, "" for none
    };
    // A jump to a heading is reported for DOCX only, and a bare "#" for neither. Schemes match in
    // any case, as HTTPS shows, and a target starting with // is not relative.
    const Case cases[] = {
        {"# Title\n\n[toc]\n\n## Part\n\ntext\n", "", ""},
        {"## Part\n\n[jump](#part)\n", "", "export.links.docx.detail"},
        {"[bare](#)\n", "", ""},
        {"[a](HTTPS://example.com) [b](mailto:a@b.c) [c](data:text/plain,x) [d](//cdn.example.com/x)\n", "", ""},
        {"[notes](notes.md)\n", "export.links.relative.detail", "export.links.relative.detail"},
        {"[one](a.md) [two](a.md) [three](b/c.md#x)\n", "export.links.relative.detail", "export.links.relative.detail"},
    };
    for (const Case& c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        for (ExportFormat format : {ExportFormat::html, ExportFormat::pdf}) {
            const auto finding = audit(markdown, format);
            // In Qt a null QString equals an empty one, so "no finding" matches the "" in the
            // table.
            EXPECT_EQ(finding ? finding->detail : QString(), QString::fromUtf8(c.html)) << c.markdown;
        }
        // The docx column serves only as a yes or no here: any text in it stands for the DOCX
        // wording.
        const auto docx = audit(markdown, ExportFormat::docx);
        // A DOCX export with relative file links reports the DOCX wording, not the relative one.
        const QString expected = QString::fromUtf8(c.docx).isEmpty() ? QString() : "export.links.docx.detail";
        EXPECT_EQ(docx ? docx->detail : QString(), expected) << c.markdown;
        // The long image format gives no finding for any of these texts.
        EXPECT_EQ(audit(markdown, ExportFormat::longImage), std::nullopt);
    }
}

TEST(ExportLinkAudit, FindingCarriesTitleAndDetailOnly)
{
    const auto finding = audit("[x](x.md)", ExportFormat::html);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->title, "export.links.relative.title");
    EXPECT_EQ(ExportLinkFinding::id, "export-relative-links");
    // One link and three links give equal findings, so neither the number of links nor their
    // targets are part of a finding.
    EXPECT_EQ(finding, audit("[x](x.md) [y](y.md) [z](z.md)", ExportFormat::html));
    EXPECT_EQ(finding->issue(), (PreflightIssue{"export-relative-links", PreflightSeverity::info,
                                                "export.links.relative.title", "export.links.relative.detail"}));
}

TEST(ExportLinkAudit, CollectsDistinctRelativeTargetsInOrder)
{
    // Links inside the contents nav are skipped, as are blank targets and those with a scheme,
    // whatever its case. The second b.md is dropped and the first keeps its place. Entities are
    // decoded, so &amp; becomes &, but &#X41; with a capital X stays as it is and therefore
    // differs from A.md.
    const QString html = "<nav class=\"table-of-contents\">\n<a href=\"toc.md\">t</a>\n</nav>"
                         "<a href=\"b.md\">1</a><a href=\"a.md\">2</a><a href=\"b.md\">3</a>"
                         "<a href=\"  \">blank</a><a href=\"q?a=1&amp;b=2\">amp</a>"
                         "<a href=\"#frag\">f</a><a href=\"FILE:/x\">f</a><a href=\"javascript:x\">j</a>"
                         "<a href=\"&#X41;.md\">hex</a><a href=\"&#x41;.md\">hex</a>";
    EXPECT_EQ(collectRelativeLinks(html, false), (QStringList{"b.md", "a.md", "q?a=1&b=2", "&#X41;.md", "A.md"}));
    // With true, fragment targets are collected as well, in their place among the others.
    EXPECT_EQ(collectRelativeLinks(html, true),
              (QStringList{"b.md", "a.md", "q?a=1&b=2", "#frag", "&#X41;.md", "A.md"}));
    // The nav is recognised even with a second class, and its links are skipped although fragments
    // are asked for.
    EXPECT_TRUE(collectRelativeLinks("<nav class=\"table-of-contents table-of-contents-empty\">"
                                     "<a href=\"x.md\">x</a></nav>",
                                     true)
                    .isEmpty());
}

TEST(ExportLinkAudit, DecodesEntities)
{
    struct Case {
        const char* input;
        QString output;
    };
    // Five named entities and numeric ones are decoded; other names, and capitals as in &AMP;,
    // stay. A surrogate (D800), a value above 10FFFF and a number too long for an integer are also
    // left as text. Decoding is a single pass: &amp;amp; gives &amp; and not a bare &.
    const Case cases[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;", "a & b <c> \"d\" 'e'"},
        {"&#65;&#x42;&#x1F600;", QString("AB") + QString::fromUcs4(U"\U0001F600", 1)},
        {"&#X41; &AMP; &nbsp;", "&#X41; &AMP; &nbsp;"},
        {"&#xD800; &#x110000; &#99999999999999999999;", "&#xD800; &#x110000; &#99999999999999999999;"},
        {"&amp;amp;", "&amp;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeHTMLEntities(QString::fromUtf8(c.input)), c.output) << c.input;
    }
}
