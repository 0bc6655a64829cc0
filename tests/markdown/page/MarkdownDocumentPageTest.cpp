#include "markdown/page/MarkdownDocumentPage.h"

#include "markdown/page/PageGolden.h"

#include <QCryptographicHash>
#include <QLocale>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;
using lumaroo::test::pageGolden;

namespace {

// Small stand-ins for the bundled libraries, so the expected pages stay readable. Any asset can be
// taken away to see its block disappear.
struct FakeWebAssets final : WebAssets {
    std::optional<QString> katex = QStringLiteral("window.katex = { render() {} };");
    std::optional<QString> katexCss = QStringLiteral(".katex { font: 1em KaTeX_Main; }");
    std::optional<QString> mermaid =
        QStringLiteral("window.mermaid = { initialize() {}, run() { return Promise.resolve(); } };");
    std::optional<QString> hljs = QStringLiteral("window.hljs = { highlightElement() {} };");
    std::optional<QString> hljsLight = QStringLiteral(".hljs { color: #24292e; }");
    std::optional<QString> hljsDark = QStringLiteral(".hljs { color: #c9d1d9; }");

    std::optional<QString> katexScript() const override { return katex; }
    std::optional<QString> katexStyle() const override { return katexCss; }
    std::optional<QString> mermaidScript() const override { return mermaid; }
    std::optional<QString> highlightScript() const override { return hljs; }
    std::optional<QString> highlightLightStyle() const override { return hljsLight; }
    std::optional<QString> highlightDarkStyle() const override { return hljsDark; }
};

const QString frontMatter =
    QStringLiteral("<details class=\"front-matter\"><summary>Front matter</summary></details>\n");
const QString plainBody = QStringLiteral("<p data-source-line=\"1\">Plain text, no scripts.</p>");
const QString fullBody =
    QStringLiteral("<p data-source-line=\"1\">Euler: <span class=\"math math-inline\" "
                   "data-source-line=\"1\">e^{i\\pi}+1=0</span></p>\n"
                   "<div class=\"math math-block\" data-source-line=\"2\"><code>\\int_0^1 x\\,dx</code></div>\n"
                   "<pre class=\"mermaid\" data-source-line=\"3\">graph TD; A--&gt;B</pre>\n"
                   "<pre data-source-line=\"4\"><code class=\"language-cpp\">int main() {}</code></pre>");
const QString codeOnlyBody =
    QStringLiteral("<pre data-source-line=\"1\"><code class=\"language-js\">let x = 1;</code></pre>");

QString hashOf(const QString& text)
{
    return "'sha256-" +
           QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64()) + "'";
}

QString policyOf(const QString& html)
{
    const QString marker = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    const qsizetype start = html.indexOf(marker);
    if (start < 0) {
        return {};
    }
    const qsizetype end = html.indexOf('"', start + marker.size());
    return html.mid(start + marker.size(), end - start - marker.size());
}

} // namespace

TEST(MarkdownDocumentPage, PagesMatchTheirGoldenTextsByteForByte)
{
    const FakeWebAssets assets;
    struct Case {
        QString golden;
        QString body;
        PreviewPlatform platform;
        PublishingTheme theme;
        ExportTemplate exportTemplate;
        OutputPurpose purpose;
    };
    const Case cases[] = {
        {"expected-standard-clean-preview.html", plainBody, PreviewPlatform::standard, PublishingTheme::qingyu,
         ExportTemplate::clean, OutputPurpose::preview},
        {"expected-wechat-print-export.html", fullBody, PreviewPlatform::wechat, PublishingTheme::inkBlue,
         ExportTemplate::print, OutputPurpose::export_},
        {"expected-toutiao-newsletter-clipboard.html", codeOnlyBody, PreviewPlatform::toutiao, PublishingTheme::qingyu,
         ExportTemplate::newsletter, OutputPurpose::clipboard},
        {"expected-zhihu-compact-preview.html", fullBody, PreviewPlatform::zhihu, PublishingTheme::qingyu,
         ExportTemplate::compact, OutputPurpose::preview},
    };
    for (const Case& testCase : cases) {
        const QString page = renderDocumentPage({testCase.body, frontMatter}, testCase.platform, testCase.theme,
                                                testCase.exportTemplate, testCase.purpose, assets);
        EXPECT_EQ(page, pageGolden(testCase.golden)) << testCase.golden.toStdString();
    }
}

TEST(MarkdownDocumentPage, PageWithoutScriptsAllowsNoScriptAndEndsWithThreeEmptyLines)
{
    const QString page = renderDocumentPage({plainBody, {}}, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::export_, FakeWebAssets());
    EXPECT_TRUE(policyOf(page).startsWith("default-src 'none'; script-src 'none'; style-src"));
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_TRUE(page.endsWith("</main>\n\n\n\n</body>\n</html>"));
}

TEST(MarkdownDocumentPage, ScriptBlocksAppearOnlyForTheirTriggerText)
{
    const FakeWebAssets assets;
    struct Case {
        QString body;
        bool math;
        bool diagram;
        bool highlight;
    };
    const Case cases[] = {
        {"<span class=\"math math-inline\">x</span>", true, false, false},
        {"<div class=\"mathematics\">x</div>", true, false, false}, // the trigger has no closing quote
        {"<span class=\"Math\">x</span>", false, false, false},     // and is case-sensitive
        {"<pre class=\"mermaid\">graph TD</pre>", false, true, false},
        {"<pre class=\"mermaid-like\">graph TD</pre>", false, false, false},
        {"<pre><code class=\"language-rust\">fn</code></pre>", false, false, true},
        {"<pre><code>plain</code></pre>", false, false, false},
        {"<p>class=&quot;math</p>", false, false, false}, // escaped document text never triggers
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(!mathScriptBlock(testCase.body, assets).isEmpty(), testCase.math) << testCase.body.toStdString();
        EXPECT_EQ(!mermaidScriptBlock(testCase.body, assets).isEmpty(), testCase.diagram)
            << testCase.body.toStdString();
        EXPECT_EQ(!highlightScriptBlock(testCase.body, assets).isEmpty(), testCase.highlight)
            << testCase.body.toStdString();
    }
}

TEST(MarkdownDocumentPage, FrontMatterNeverTriggersAScript)
{
    const QString mathyFrontMatter = "<details class=\"front-matter\"><span class=\"math\">x</span></details>";
    const QString page =
        renderDocumentPage({plainBody, mathyFrontMatter}, PreviewPlatform::standard, PublishingTheme::qingyu,
                           ExportTemplate::clean, OutputPurpose::preview, FakeWebAssets());
    EXPECT_TRUE(page.contains(mathyFrontMatter));
    EXPECT_FALSE(page.contains("<script"));
}

TEST(MarkdownDocumentPage, PolicyListsSixHashesInLibraryThenBootstrapOrder)
{
    const FakeWebAssets assets;
    const QString page = renderDocumentPage({fullBody, {}}, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::preview, assets);
    const ScriptBlock math = mathScriptBlock(fullBody, assets);
    const ScriptBlock diagrams = mermaidScriptBlock(fullBody, assets);
    const ScriptBlock highlighting = highlightScriptBlock(fullBody, assets);
    ASSERT_EQ(math.scriptTexts.size(), 2);
    ASSERT_EQ(diagrams.scriptTexts.size(), 2);
    ASSERT_EQ(highlighting.scriptTexts.size(), 2);
    EXPECT_EQ(math.scriptTexts.front(), *assets.katex);
    EXPECT_EQ(diagrams.scriptTexts.front(), *assets.mermaid);
    EXPECT_EQ(highlighting.scriptTexts.front(), *assets.hljs);

    QStringList hashes;
    for (const QString& text : math.scriptTexts + diagrams.scriptTexts + highlighting.scriptTexts) {
        hashes << hashOf(text);
    }
    EXPECT_TRUE(policyOf(page).contains("script-src " + hashes.join(' ') + "; style-src"));

    // Every script in the page is exactly one hashed text, so the engine runs them and nothing else.
    qsizetype position = 0;
    int scripts = 0;
    while ((position = page.indexOf("<script>", position)) >= 0) {
        const qsizetype end = page.indexOf("</script>", position);
        EXPECT_TRUE(hashes.contains(hashOf(page.mid(position + 8, end - position - 8))));
        position = end;
        ++scripts;
    }
    EXPECT_EQ(scripts, 6);
}

TEST(MarkdownDocumentPage, MissingLibraryLeavesOnlyItsOwnBlockOut)
{
    FakeWebAssets assets;
    assets.mermaid.reset();
    const QString page = renderDocumentPage({fullBody, {}}, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::preview, assets);
    EXPECT_FALSE(page.contains("pre.mermaid svg"));
    EXPECT_FALSE(page.contains("window.__lumarooMermaidReady"));
    EXPECT_EQ(policyOf(page).count("'sha256-"), 4);
    EXPECT_TRUE(page.contains(*assets.katex));
    EXPECT_TRUE(page.contains(*assets.hljs));
    EXPECT_TRUE(page.contains("<pre class=\"mermaid\" data-source-line=\"3\">graph TD; A--&gt;B</pre>"));

    assets.hljsDark.reset(); // one missing style is enough to drop highlighting
    EXPECT_TRUE(highlightScriptBlock(fullBody, assets).isEmpty());
    assets.katexCss.reset();
    EXPECT_EQ(mathScriptBlock(fullBody, assets), emptyScriptBlock());
}

TEST(MarkdownDocumentPage, PurposeDecidesPolicyAndFrontMatter)
{
    const FakeWebAssets assets;
    const auto render = [&](PreviewPlatform platform, OutputPurpose purpose) {
        return renderDocumentPage({plainBody, frontMatter}, platform, PublishingTheme::qingyu, ExportTemplate::clean,
                                  purpose, assets);
    };
    EXPECT_TRUE(render(PreviewPlatform::standard, OutputPurpose::preview).contains(frontMatter));
    EXPECT_FALSE(render(PreviewPlatform::standard, OutputPurpose::export_).contains(frontMatter));
    EXPECT_FALSE(render(PreviewPlatform::standard, OutputPurpose::clipboard).contains(frontMatter));
    EXPECT_FALSE(render(PreviewPlatform::zhihu, OutputPurpose::preview).contains(frontMatter));

    const QString preview = render(PreviewPlatform::zhihu, OutputPurpose::preview);
    const QString clipboard = render(PreviewPlatform::zhihu, OutputPurpose::clipboard);
    const QString policyLine = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policyOf(preview) + "\">\n";
    EXPECT_TRUE(preview.contains(policyLine));
    EXPECT_EQ(clipboard, QString(preview).remove(policyLine));
}

TEST(MarkdownDocumentPage, OnlyTheWeChatPageCarriesTheThemeBlock)
{
    const FakeWebAssets assets;
    for (PreviewPlatform platform : previewPlatformAllCases) {
        const QString page = renderDocumentPage({plainBody, {}}, platform, PublishingTheme::lotus,
                                                ExportTemplate::clean, OutputPurpose::export_, assets);
        EXPECT_EQ(page.contains(wechatThemeStyleSheet(PublishingTheme::lotus)), platform == PreviewPlatform::wechat);
        EXPECT_TRUE(page.contains("<main class=\"article " + previewPlatformArticleClass(platform) + "\">"));
    }
}

TEST(MarkdownDocumentPage, BodyTextIsNeverFilledAsATemplate)
{
    const QString body = "<p>[[body]] [[mathBlock]] [[policy]]</p>";
    const QString page = renderDocumentPage({body, {}}, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::export_, FakeWebAssets());
    EXPECT_TRUE(page.contains("\n" + body + "\n</main>"));
}

TEST(MarkdownDocumentPage, ContentSecurityPolicyText)
{
    EXPECT_EQ(contentSecurityPolicy({}),
              "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data: file: https: http: "
              "lumaroo-preview: lumaroo-export:; media-src data: file: https: http:; font-src data:; object-src "
              "'none'; base-uri 'none'; form-action 'none'; frame-src 'none'");
    EXPECT_EQ(scriptHashSource(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(scriptHashSource("é"),
              "sha256-" +
                  QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toBase64()));
    EXPECT_TRUE(contentSecurityPolicy({"a", "a"}).contains("script-src " + hashOf("a") + " " + hashOf("a") + ";"));
}

TEST(MarkdownDocumentPage, BarePageAllowsNoScripts)
{
    EXPECT_EQ(wrapBarePageHTML(""),
              pageGolden("bare-page.html", {{"policy", contentSecurityPolicy({})}, {"body", ""}}));
    EXPECT_TRUE(wrapBarePageHTML("").contains("<body>\n\n</body>"));
    EXPECT_TRUE(wrapBarePageHTML("<article>[[policy]]</article>").contains("<body>\n<article>[[policy]]</article>\n"));
}

TEST(MarkdownDocumentPage, LightAppearanceGoesIntoTheFirstStyleElementOnly)
{
    const QString rules = "\n" + pageGolden("light-rules.css", {{"textHex", "#1f2328"}, {"mutedHex", "#5d6673"}});
    const QString html = "<head><style>a{}</STYLE><style>b{}</style></head>";
    EXPECT_EQ(forceLightAppearance(html, ExportTemplate::print),
              "<head><style>a{}" + rules + "\n</style><style>b{}</style></head>");
}

TEST(MarkdownDocumentPage, LightAppearanceAddsAStyleElementBeforeEveryClosingHead)
{
    const QString rules = "\n" + pageGolden("light-rules.css", {{"textHex", "#202124"}, {"mutedHex", "#69707a"}});
    const QString style = "<style>" + rules + "</style>";
    EXPECT_EQ(forceLightAppearance("<HEAD><title>t</title></HEAD><body></body>", ExportTemplate::clean),
              "<HEAD><title>t</title>" + style + "\n</head><body></body>");
    EXPECT_EQ(forceLightAppearance("a</head>b</Head>", ExportTemplate::newsletter),
              "a" + style + "\n</head>b" + style + "\n</head>");
}

TEST(MarkdownDocumentPage, LightAppearanceWrapsAFragmentInANewDocument)
{
    const QString rules = "\n" + pageGolden("light-rules.css", {{"textHex", "#202124"}, {"mutedHex", "#69707a"}});
    const QString fragment = "<p>Only a fragment</p>";
    EXPECT_EQ(forceLightAppearance(fragment, ExportTemplate::compact),
              pageGolden("new-document.html", {{"styleElement", "<style>" + rules + "</style>"}, {"html", fragment}}));
}

TEST(MarkdownDocumentPage, LightAppearanceMatchesTagNamesInAsciiOnly)
{
    // "ſ" (long s) folds to "s" in Unicode, but no browser reads "</ſtyle>" as a closing tag.
    const QString html = QString::fromUtf8("<p>\u017F</\u017Ftyle></p>");
    EXPECT_TRUE(forceLightAppearance(html, ExportTemplate::clean).startsWith("<!doctype html>"));
}

TEST(MarkdownDocumentPage, ArticleFontSizeUsesOneDecimalAndAFullStop)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(articleFontSizeCSS(17), ".article { font-size: calc(17.0px * var(--template-font-scale, 1)); }");
    EXPECT_EQ(articleFontSizeCSS(16.25), ".article { font-size: calc(16.2px * var(--template-font-scale, 1)); }");
    EXPECT_EQ(articleFontSizeCSS(13.96), ".article { font-size: calc(14.0px * var(--template-font-scale, 1)); }");
    QLocale::setDefault(previous);
}

TEST(MarkdownDocumentPage, BundledAssetsAreThereAndSafeToInline)
{
    const WebAssets& assets = WebAssets::bundled();
    const std::optional<QString> texts[] = {assets.katexScript(),         assets.katexStyle(),
                                            assets.mermaidScript(),       assets.highlightScript(),
                                            assets.highlightLightStyle(), assets.highlightDarkStyle()};
    for (const std::optional<QString>& text : texts) {
        ASSERT_TRUE(text.has_value()) << "run scripts/install-deps: the page's web assets were not bundled";
        EXPECT_FALSE(text->isEmpty());
        EXPECT_FALSE(text->contains("</script", Qt::CaseInsensitive));
        EXPECT_FALSE(text->contains("</style", Qt::CaseInsensitive));
    }
    // The policy allows fonts only from data: URLs, so KaTeX's fonts must all be inline.
    EXPECT_TRUE(assets.katexStyle()->contains("src:url(data:font/woff2;base64,"));
    EXPECT_FALSE(assets.katexStyle()->contains("url(fonts/"));
    EXPECT_EQ(loadWebAsset("no-such-asset", "js"), std::nullopt);
}

TEST(MarkdownDocumentPage, DocumentPageFromMarkdownShowsFrontMatterOnlyInTheStandardPreview)
{
    const QString markdown = "---\ntitle: Notes $x$\n---\nPlain line\n";
    const QString preview = renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                               ExportTemplate::clean, OutputPurpose::preview);
    EXPECT_TRUE(preview.contains("<main class=\"article standard\">\n<details class=\"front-matter\""));
    EXPECT_TRUE(preview.contains("Notes $x$"));
    EXPECT_FALSE(preview.contains("<script")); // math-looking front matter pulls in no library
    EXPECT_TRUE(policyOf(preview).contains("script-src 'none';"));

    for (const auto& [platform, purpose] : {std::pair{PreviewPlatform::standard, OutputPurpose::export_},
                                            std::pair{PreviewPlatform::zhihu, OutputPurpose::preview}}) {
        const QString page =
            renderDocumentHTML(markdown, platform, PublishingTheme::qingyu, ExportTemplate::clean, purpose);
        EXPECT_FALSE(page.contains("class=\"front-matter\"")) << previewPlatformRawValue(platform).toStdString();
    }
}

TEST(MarkdownDocumentPage, DocumentPageFromMarkdownCarriesTheLibrariesItsBodyNeeds)
{
    const QString markdown = "Inline $e^{i\\pi}$ math\n\n```mermaid\ngraph TD; A-->B\n```\n\n```cpp\nint x;\n```\n";
    const QString page = renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::export_);
    EXPECT_EQ(policyOf(page).count("'sha256-"), 6);
    EXPECT_TRUE(page.contains("window.__lumarooMermaidReady"));
    EXPECT_TRUE(page.contains("id=\"lumaroo-hljs-dark\""));
}

TEST(MarkdownDocumentPage, LibraryHashesFollowTheTextNotTheBuffer)
{
    // Large texts have their hash remembered; a changed copy or a text over reused raw memory must
    // still get its own.
    QString library(200'000, QLatin1Char('a'));
    const QString first = scriptHashSource(library);
    EXPECT_EQ(scriptHashSource(library), first);
    QString changed = library;
    changed[0] = QLatin1Char('b');
    EXPECT_NE(scriptHashSource(changed), first);
    EXPECT_EQ(scriptHashSource(changed), hashOf(changed).mid(1).chopped(1));

    std::vector<char16_t> buffer(200'000, u'x');
    const QString overRawData = QString::fromRawData(reinterpret_cast<const QChar*>(buffer.data()), 200'000);
    const QString rawHash = scriptHashSource(overRawData);
    buffer[0] = u'y';
    EXPECT_NE(scriptHashSource(overRawData), rawHash);
}
