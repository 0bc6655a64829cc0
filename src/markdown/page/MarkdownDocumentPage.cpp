/*
 * Assembles complete HTML pages around a rendered Markdown body. The body decides which script
 * libraries are embedded; each script block returns its HTML together with the exact script texts,
 * and the content security policy allows those texts by their hashes. Style sheets, front-matter
 * table, body and script blocks are then filled into one page template. Other functions wrap a
 * body in a bare page without scripts or force a finished page into light colours. The one mutable
 * shared state is a mutex-guarded cache of library hashes.
 */
#include "markdown/page/MarkdownDocumentPage.h"

#include "markdown/page/MarkdownLocalImageFile.h"
#include "markdown/page/MarkdownPageStyleSheets.h"
#include "markdown/page/MarkdownTemplateText.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/render/MarkdownTableOfContents.h"
#include "markdown/syntax/FrontMatter.h"

#include <QCryptographicHash>
#include <QStringView>

#include <array>
#include <charconv>
#include <mutex>
#include <optional>

namespace lumaroo::MarkdownRenderer {

namespace {

// clang-format off
constexpr QStringView kPageHtml = uR"__(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
[[policyElement]]<style>
[[baseStyleSheet]]
[[platformBlock]]
[[wechatThemeBlock]]
[[templateBlock]]
[[fontScaleBlock]]
</style>
</head>
<body>
<main class="article [[articleClass]]">
[[frontMatterTable]][[body]]
</main>
[[mathBlock]]
[[diagramBlock]]
[[highlightBlock]]
</body>
</html>)__";

// Left out of clipboard pages; the caller adds the line break that puts the following style
// element on its own line.
constexpr QStringView kPolicyElementHtml = uR"__(<meta http-equiv="Content-Security-Policy" content="[[policy]]">)__";

// The script tags enclose nothing but the placeholder, because the policy hash covers the exact
// text of the element. Even a line break between tag and placeholder would stop the script from
// running. The library has to precede the bootstrap, which looks for window.katex at once.
constexpr QStringView kMathBlockHtml = uR"__(<style>
[[katexStyle]]
.math-rendered { background: transparent; border: 0; padding: 0; font-family: inherit; color: var(--text, inherit); }
span.math-rendered { display: inline; margin: 0; }
div.math-rendered { overflow-x: auto; }
</style>
<script>[[katexScript]]</script>
<script>[[mathBootstrap]]</script>)__";

// The library comes before the bootstrap here too, and both script elements must hold exactly the
// texts listed for the policy.
constexpr QStringView kDiagramBlockHtml = uR"__(<style>
pre.mermaid { background: transparent; border: 0; padding: 0.4em 0; text-align: center; color: var(--muted, inherit); }
pre.mermaid svg { max-width: 100%; }
</style>
<script>[[mermaidScript]]</script>
<script>[[diagramBootstrap]]</script>)__";

// Both colour themes are embedded because the choice is made when the page loads. The bootstrap
// finds the two style elements by these ids and disables one, so the ids must agree in both
// places.
constexpr QStringView kHighlightBlockHtml = uR"__(<style id="lumaroo-hljs-light">
[[highlightLightStyle]]
</style>
<style id="lumaroo-hljs-dark">
[[highlightDarkStyle]]
</style>
<style>
pre code.hljs { background: transparent; padding: 0; }
</style>
<script>[[highlightScript]]</script>
<script>[[highlightBootstrap]]</script>)__";

// The formula is rendered into a detached element that replaces the original only on success, so
// invalid TeX leaves the source visible. The source line is copied because the original element,
// which carried it, leaves the page.
constexpr QStringView kMathBootstrapJs = uR"__((() => {
  if (!window.katex) { return; }
  document.querySelectorAll('.math').forEach((element) => {
    const isBlock = element.classList.contains('math-block');
    const tex = element.textContent || '';
    const target = document.createElement(isBlock ? 'div' : 'span');
    target.className = element.className + ' math-rendered';
    const line = element.getAttribute('data-source-line');
    if (line) { target.setAttribute('data-source-line', line); }
    try {
      window.katex.render(tex, target, { displayMode: isBlock, throwOnError: true, strict: false });
      element.replaceWith(target);
    } catch (error) {
      /* Keep the plain code-style fallback for invalid TeX. */
    }
  });
})();)__";

// The ready flag goes from false to true after a failed run as well, so code that waits for it is
// not held up by a broken diagram. It stays undefined when the library is absent. A color-scheme
// containing "only", as the forced light rules set it, overrides the system's dark preference.
constexpr QStringView kDiagramBootstrapJs = uR"__((() => {
  if (!window.mermaid) { return; }
  window.__lumarooMermaidReady = false;
  const scheme = (getComputedStyle(document.documentElement).colorScheme || '').toLowerCase();
  const forcesLight = scheme.includes('only');
  const prefersDark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  window.mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: !forcesLight && prefersDark ? 'dark' : 'default'
  });
  window.mermaid.run({ querySelector: 'pre.mermaid' })
    .catch(() => {})
    .finally(() => { window.__lumarooMermaidReady = true; });
})();)__";

// Exactly one of the two theme style elements stays enabled, by the same "only" test as for the
// diagrams. Each block has its own try, so a failure in one does not keep the following blocks
// from being highlighted.
constexpr QStringView kHighlightBootstrapJs = uR"__((() => {
  if (!window.hljs) { return; }
  const scheme = (getComputedStyle(document.documentElement).colorScheme || '').toLowerCase();
  const forcesLight = scheme.includes('only');
  const prefersDark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  const useDark = !forcesLight && prefersDark;
  const light = document.getElementById('lumaroo-hljs-light');
  const dark = document.getElementById('lumaroo-hljs-dark');
  if (light) { light.disabled = useDark; }
  if (dark) { dark.disabled = !useDark; }
  document.querySelectorAll('pre code[class*="language-"]').forEach((element) => {
    try {
      window.hljs.highlightElement(element);
    } catch (error) {
      /* Unknown language keeps the plain block. */
    }
  });
})();)__";

// A page without article styles or scripts; its policy is filled from an empty script list.
constexpr QStringView kBarePageHtml = uR"__(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="[[policy]]">
<style>
html, body {
  margin: 0;
  min-height: 100%;
  background: #ffffff;
}

body {
  -webkit-font-smoothing: antialiased;
  text-rendering: optimizeLegibility;
}
</style>
</head>
<body>
[[body]]
</body>
</html>)__";

// Appended after existing rules, so that it wins over earlier ones of equal specificity; the
// background also needs "!important" to beat more specific rules. "light only" is also what the
// diagram and highlight bootstraps look for.
constexpr QStringView kLightRulesCss = uR"__(:root {
  color-scheme: light only;
  --text: [[textHex]];
  --muted: [[mutedHex]];
  --rule: rgba(120, 128, 140, 0.22);
  --code-bg: rgba(120, 128, 140, 0.12);
  --quote-bg: rgba(120, 128, 140, 0.08);
  --paper: #ffffff;
}

html,
body {
  background: #ffffff !important;
  color: [[textHex]];
})__";

// The last resort of forceLightAppearance, for a fragment with neither a closing style tag nor a
// closing head tag.
constexpr QStringView kNewDocumentHtml = uR"__(<!doctype html>
<html>
<head>
<meta charset="utf-8">
[[styleElement]]
</head>
<body>
[[html]]
</body>
</html>)__";

// clang-format on

// HTML tag names are ASCII: a Unicode case fold would also take "</ſtyle>" (long s) for "</style>",
// which no browser reads as a closing tag.
qsizetype indexOfAsciiCaseInsensitive(QStringView text, QStringView needle, qsizetype from = 0)
{
    const auto lower = [](QChar c) { return c.unicode() < 128 ? QChar(QChar::toLower(c.unicode())) : c; };
    // Negative when the needle is longer than the text, so the loop does not run and the result is
    // -1.
    const qsizetype last = text.size() - needle.size();
    for (qsizetype start = from; start <= last; ++start) {
        qsizetype matched = 0;
        while (matched < needle.size() && lower(text[start + matched]) == lower(needle[matched])) {
            ++matched;
        }
        if (matched == needle.size()) {
            return start;
        }
    }
    return -1;
}

QString replaceAllAsciiCaseInsensitive(const QString& text, QStringView needle, const QString& replacement)
{
    QString result;
    qsizetype position = 0;
    for (qsizetype found = indexOfAsciiCaseInsensitive(text, needle); found >= 0;
         found = indexOfAsciiCaseInsensitive(text, needle, position)) {
        result.append(QStringView(text).mid(position, found - position));
        result.append(replacement);
        // The search goes on behind the match and in the source text, so the replacement may
        // itself contain the needle, as "\n</head>" does.
        position = found + needle.size();
    }
    result.append(QStringView(text).mid(position));
    return result;
}

// Hashing the libraries (Mermaid alone is 2.7 MB) would otherwise cost more than rendering the body.
// Only texts this large are kept: the bundled libraries, which every page shares.
constexpr qsizetype cachedHashMinimumSize = 64 * 1024;

// Only a string that owns its buffer can vouch for it; one over raw data (QString::fromRawData) does
// not keep the memory alive.
bool ownsItsBuffer(const QString& text)
{
    return text.data_ptr().isMutable();
}

// Remembers the hash of a library by the very string buffer it was computed from. Holding a copy of
// the string keeps that buffer alive and unchanged (a shared QString is never written in place), so a
// buffer found here still holds the text that was hashed.
class LibraryHashCache final {
public:
    static LibraryHashCache& shared()
    {
        // Initialisation of a local static is thread-safe; the later calls are guarded by the
        // mutex.
        static LibraryHashCache cache;
        return cache;
    }

    std::optional<QString> find(const QString& text) const
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [hashed, source] : m_entries) {
            // Compares the buffer address and the size, not the characters, so a lookup never
            // reads megabytes of text. An equal text in another buffer is a miss and is hashed
            // again.
            if (hashed.constData() == text.constData() && hashed.size() == text.size()) {
                return source;
            }
        }
        return std::nullopt;
    }

    void insert(const QString& text, const QString& source)
    {
        const std::lock_guard lock(m_mutex);
        // Each entry keeps a whole library text in memory, so the list is capped: the seventeenth
        // insertion drops the oldest entry. Two threads that miss at the same time may both insert
        // the same text, which only takes up a place.
        if (m_entries.size() >= 16) {
            m_entries.removeFirst();
        }
        m_entries.append({text, source});
    }

private:
    // Mutable so that the const find() can lock it.
    mutable std::mutex m_mutex;
    // Pairs of the hashed text and its "sha256-" source, oldest first.
    QList<std::pair<QString, QString>> m_entries;
};

QString lightAppearanceRules(ExportTemplate exportTemplate)
{
    const ExportTemplateAppearance appearance = exportTemplateAppearance(exportTemplate);
    // The leading line break separates the rules from whatever style text they are appended to.
    return QStringLiteral("\n") +
           fillTemplateText(kLightRulesCss, {{u"textHex", appearance.textHex}, {u"mutedHex", appearance.mutedHex}});
}

} // namespace

// The shared answer when a body needs no library or an asset is missing: no HTML and no script
// texts.
const ScriptBlock& emptyScriptBlock()
{
    static const ScriptBlock block;
    return block;
}

QString scriptHashSource(const QString& text)
{
    // The short bootstraps stay below the size limit and are hashed on each call, which is cheap
    // and leaves the cache to the libraries.
    const bool cacheable = text.size() >= cachedHashMinimumSize && ownsItsBuffer(text);
    if (cacheable) {
        if (std::optional<QString> cached = LibraryHashCache::shared().find(text)) {
            return *cached;
        }
    }
    // A browser compares the Base64 form of the SHA-256 digest over the script's UTF-8 bytes, so
    // hashing the UTF-16 data of the QString would never match.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    QString source = QStringLiteral("sha256-") + QString::fromLatin1(digest.toBase64());
    if (cacheable) {
        LibraryHashCache::shared().insert(text, source);
    }
    return source;
}

QString contentSecurityPolicy(const QStringList& scriptTexts)
{
    QString sources;
    // 'none' may only stand alone in a source list, so it is used just when there are no hashes.
    // Two scripts give two quoted sources with a blank between them.
    if (scriptTexts.isEmpty()) {
        sources = QStringLiteral("'none'");
    }
    for (const QString& text : scriptTexts) {
        if (!sources.isEmpty()) {
            sources += QLatin1Char(' ');
        }
        sources += QLatin1Char('\'') + scriptHashSource(text) + QLatin1Char('\'');
    }
    // The in-app page schemes serve the local images of the pages shown in them.
    const QString pageSchemes =
        QLatin1String(previewPageScheme) + QStringLiteral(": ") + QLatin1String(exportPageScheme) + QLatin1Char(':');
    // Everything not listed is denied by default-src. Inline styles have to be allowed because the
    // pages carry their style sheets in style elements, while inline scripts run only with a
    // listed hash.
    return QStringLiteral("default-src 'none'; script-src ") + sources +
           QStringLiteral("; style-src 'unsafe-inline'; img-src data: file: https: http: ") + pageSchemes +
           QStringLiteral("; media-src data: file: https: http:; font-src data:; object-src 'none'; base-uri 'none'; "
                          "form-action 'none'; frame-src 'none'");
}

ScriptBlock mathScriptBlock(const QString& body, const WebAssets& assets)
{
    // The missing closing quote is deliberate: class="math math-block" has to match as well as
    // class="math".
    if (!body.contains(u"class=\"math")) {
        return emptyScriptBlock();
    }
    const std::optional<QString> script = assets.katexScript();
    const std::optional<QString> style = assets.katexStyle();
    // Formulas need both assets; with only one of them the body keeps its plain fallback.
    if (!script || !style) {
        return emptyScriptBlock();
    }
    // The second member must repeat the script texts exactly as filled into the HTML, since the
    // policy hashes these and the browser hashes the elements.
    return {
        fillTemplateText(kMathBlockHtml,
                         {{u"katexStyle", *style}, {u"katexScript", *script}, {u"mathBootstrap", kMathBootstrapJs}}),
        {*script, kMathBootstrapJs.toString()}};
}

ScriptBlock mermaidScriptBlock(const QString& body, const WebAssets& assets)
{
    // Unlike the search for formulas, this includes the closing quote, so the class attribute has
    // to be exactly "mermaid".
    if (!body.contains(u"class=\"mermaid\"")) {
        return emptyScriptBlock();
    }
    const std::optional<QString> script = assets.mermaidScript();
    if (!script) {
        return emptyScriptBlock();
    }
    return {
        fillTemplateText(kDiagramBlockHtml, {{u"mermaidScript", *script}, {u"diagramBootstrap", kDiagramBootstrapJs}}),
        {*script, kDiagramBootstrapJs.toString()}};
}

ScriptBlock highlightScriptBlock(const QString& body, const WebAssets& assets)
{
    if (!body.contains(u"<code class=\"language-")) {
        return emptyScriptBlock();
    }
    const std::optional<QString> script = assets.highlightScript();
    const std::optional<QString> light = assets.highlightLightStyle();
    const std::optional<QString> dark = assets.highlightDarkStyle();
    // Both themes are required even though only one is shown, because the page picks one at load
    // time.
    if (!script || !light || !dark) {
        return emptyScriptBlock();
    }
    return {fillTemplateText(kHighlightBlockHtml, {{u"highlightLightStyle", *light},
                                                   {u"highlightDarkStyle", *dark},
                                                   {u"highlightScript", *script},
                                                   {u"highlightBootstrap", kHighlightBootstrapJs}}),
            {*script, kHighlightBootstrapJs.toString()}};
}

QString renderDocumentPage(const DocumentPageContent& content, PreviewPlatform platform, PublishingTheme theme,
                           ExportTemplate exportTemplate, OutputPurpose purpose, const WebAssets& assets)
{
    // Applied here again, so a table passed in for another platform or purpose is dropped.
    const bool showsFrontMatter = platform == PreviewPlatform::standard && purpose == OutputPurpose::preview;
    const QString frontMatterTable = showsFrontMatter ? content.frontMatterTable : QString();

    // The libraries are chosen by the body alone: a front-matter value never pulls a script in.
    const ScriptBlock math = mathScriptBlock(content.body, assets);
    const ScriptBlock diagrams = mermaidScriptBlock(content.body, assets);
    const ScriptBlock highlighting = highlightScriptBlock(content.body, assets);

    QString policyElement;
    if (purpose != OutputPurpose::clipboard) {
        // Gathers the texts of all three blocks; a script added to the page without its text in
        // this list would be blocked by the policy.
        const QStringList scriptTexts = math.scriptTexts + diagrams.scriptTexts + highlighting.scriptTexts;
        policyElement =
            fillTemplateText(kPolicyElementHtml, {{u"policy", contentSecurityPolicy(scriptTexts)}}) + QLatin1Char('\n');
    }

    const QString wechatTheme = platform == PreviewPlatform::wechat ? wechatThemeStyleSheet(theme) : QString();
    // The style sheets follow each other in the template from general to specific, so at equal
    // specificity the later template and font-scale rules win. Blocks that do not apply are empty
    // strings and leave at most a blank line.
    return fillTemplateText(kPageHtml, {{u"policyElement", policyElement},
                                        {u"baseStyleSheet", baseStyleSheet(platform, exportTemplate)},
                                        {u"platformBlock", platformStyleSheet(platform)},
                                        {u"wechatThemeBlock", wechatTheme},
                                        {u"templateBlock", templateStyleSheet(exportTemplate)},
                                        {u"fontScaleBlock", templateFontScaleStyleSheet(exportTemplate)},
                                        {u"articleClass", previewPlatformArticleClass(platform)},
                                        {u"frontMatterTable", frontMatterTable},
                                        {u"body", content.body},
                                        {u"mathBlock", math.html},
                                        {u"diagramBlock", diagrams.html},
                                        {u"highlightBlock", highlighting.html}});
}

QString renderDocumentHTML(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                           ExportTemplate exportTemplate, OutputPurpose purpose)
{
    DocumentPageContent content{renderBodyHTML(markdown), {}};
    // The same condition as in renderDocumentPage, tested early to save parsing front matter that
    // would be dropped there.
    if (platform == PreviewPlatform::standard && purpose == OutputPurpose::preview) {
        if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(markdown)) {
            content.frontMatterTable = renderFrontMatterTable(frontMatter->lineRange.lowerBound, frontMatter->entries);
        }
    }
    return renderDocumentPage(content, platform, theme, exportTemplate, purpose);
}

QString wrapBarePageHTML(const QString& body)
{
    // The empty list makes the policy say script-src 'none', so no script in the body can run.
    return fillTemplateText(kBarePageHtml, {{u"policy", contentSecurityPolicy({})}, {u"body", body}});
}

QString forceLightAppearance(const QString& html, ExportTemplate exportTemplate)
{
    const QString rules = lightAppearanceRules(exportTemplate);

    // The rules go to the end of the first style element, behind the rules already there. Style
    // elements further down the page still come after them.
    const qsizetype styleEnd = indexOfAsciiCaseInsensitive(html, u"</style>");
    if (styleEnd >= 0) {
        // One pass into a fresh string: an export page may carry 30 MB of embedded images.
        const QString closing = rules + QStringLiteral("\n</style>");
        QString result;
        result.reserve(html.size() + closing.size());
        result.append(QStringView(html).left(styleEnd));
        result.append(closing);
        // 8 is the length of "</style>"; the closing text has already written that tag again in
        // lower case.
        result.append(QStringView(html).mid(styleEnd + 8));
        return result;
    }

    const QString styleElement = QStringLiteral("<style>") + rules + QStringLiteral("</style>");
    // Without a style element the rules get one of their own, placed before the closing head tag.
    if (indexOfAsciiCaseInsensitive(html, u"</head>") >= 0) {
        return replaceAllAsciiCaseInsensitive(html, u"</head>", styleElement + QStringLiteral("\n</head>"));
    }
    return fillTemplateText(kNewDocumentHtml, {{u"styleElement", styleElement}, {u"html", html}});
}

QString articleFontSizeCSS(double fontSize)
{
    // "%.1f" rounding (half to even on the exact binary value) with a full stop whatever the user's
    // locale says: std::to_chars never reads the locale, snprintf would after Qt's setlocale.
    std::array<char, 64> digits{};
    // Writes no terminating zero, hence the explicit length below. A value too long for the 64
    // characters reports an error and takes the QString::number path, which does not depend on the
    // locale either.
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), fontSize, std::chars_format::fixed, 1);
    const QString number = error == std::errc() ? QString::fromLatin1(digits.data(), end - digits.data())
                                                : QString::number(fontSize, 'f', 1);
    // For 16.2 this gives "calc(16.2px * var(--template-font-scale, 1))"; the fallback of 1 keeps
    // the size unchanged where no template sets the scale.
    return QStringLiteral(".article { font-size: calc(") + number +
           QStringLiteral("px * var(--template-font-scale, 1)); }");
}

} // namespace lumaroo::MarkdownRenderer
