/*
 * Supplies the page's CSS as separate blocks, mostly constant text held here. Only the base text
 * and the print template carry [[...]] marks, which fillTemplateText replaces; the other constants
 * are copied unchanged. The blocks lean on the cascade: platform rules are scoped by two classes,
 * so they beat the base and template rules for the same property in whatever order they come,
 * while template rules are only as specific as the base ones and win by coming later. Many colours
 * go through custom properties, so the dark scheme or a template can change them in one place.
 */
#include "markdown/page/MarkdownPageStyleSheets.h"

#include "markdown/page/MarkdownTemplateText.h"

#include <QLocale>
#include <QStringView>

namespace lumaroo::MarkdownRenderer {

namespace {

// clang-format off
constexpr QStringView kBaseCss = uR"__(:root {
  color-scheme: light dark;
  --accent: [[accent]];
  --text: #202124;
  --muted: #69707a;
  --rule: rgba(120, 128, 140, 0.22);
  --code-bg: rgba(120, 128, 140, 0.12);
  --quote-bg: rgba(120, 128, 140, 0.08);
  --paper: #ffffff;
}

@media (prefers-color-scheme: dark) {
  :root {
    --text: #f2f2f4;
    --muted: #a6adb8;
    --rule: rgba(220, 224, 232, 0.18);
    --code-bg: rgba(220, 224, 232, 0.12);
    --quote-bg: rgba(220, 224, 232, 0.08);
    --paper: #1f2024;
  }
}

html, body {
  margin: 0;
  min-height: 100%;
  background: var(--paper);
  color: var(--text);
  font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "PingFang SC", "Hiragino Sans GB", sans-serif;
  font-size: [[fontSize]];
  line-height: 1.72;
}

.article {
  box-sizing: border-box;
  max-width: [[maxWidth]];
  margin: 0 auto;
  padding: 42px 46px 72px;
  overflow-wrap: break-word;
  word-break: normal;
}

.paragraph-gap {
  height: calc(0.78em * var(--gap-lines, 1));
}

.front-matter {
  -webkit-user-select: none;
  user-select: none;
  margin: 0 0 1.4em;
  padding: 0.55em 0.9em;
  border: 1px solid var(--rule);
  border-radius: 8px;
  background: var(--quote-bg);
  font-size: 0.86em;
  color: var(--muted);
}

.front-matter summary {
  cursor: pointer;
  user-select: none;
  font-weight: 600;
}

.front-matter-table {
  margin: 0.5em 0 0.15em;
  border-collapse: collapse;
}

.front-matter-table th {
  text-align: left;
  font-weight: 600;
  padding: 0.12em 1.1em 0.12em 0;
  vertical-align: top;
  white-space: nowrap;
}

.front-matter-table td {
  padding: 0.12em 0;
  vertical-align: top;
}

h1, h2, h3, h4, h5, h6 {
  color: var(--text);
  font-family: -apple-system, BlinkMacSystemFont, "SF Pro Display", "PingFang SC", "Hiragino Sans GB", sans-serif;
  letter-spacing: 0;
  line-height: 1.28;
  margin: 1.6em 0 0.65em;
}

h1 {
  font-size: 2.1rem;
  margin-top: 0;
}

h2 {
  font-size: 1.55rem;
}

h3 {
  font-size: 1.24rem;
}

p, ul, ol, blockquote, pre {
  margin: 1em 0;
}

p {
  overflow-wrap: break-word;
}

ul, ol {
  padding-left: 1.5em;
}

li + li {
  margin-top: 0.32em;
}

.task-list {
  list-style: none;
  padding-left: 0;
}

.task-list-item {
  padding-left: 0;
}

.task-checkbox {
  display: inline-block;
  width: 1.2em;
  color: var(--accent);
  font-weight: 650;
}

blockquote {
  border-left: 3px solid var(--accent);
  background: var(--quote-bg);
  color: var(--muted);
  padding: 0.86em 1.05em;
  border-radius: 8px;
}

blockquote p:first-child {
  margin-top: 0;
}

blockquote p:last-child {
  margin-bottom: 0;
}

.markdown-alert {
  border-left: 4px solid var(--alert-color, var(--accent));
  background: var(--quote-bg);
  color: var(--text);
  padding: 0.86em 1.05em;
  border-radius: 8px;
  margin: 1.2em 0;
}

.markdown-alert-title {
  margin: 0 0 0.45em;
  color: var(--alert-color, var(--accent));
  font-weight: 720;
}

.markdown-alert p:last-child {
  margin-bottom: 0;
}

.markdown-alert-note {
  --alert-color: #2f6fed;
}

.markdown-alert-tip {
  --alert-color: #16816d;
}

.markdown-alert-important {
  --alert-color: #7a5bb4;
}

.markdown-alert-warning,
.markdown-alert-caution {
  --alert-color: #b86e18;
}

hr {
  border: 0;
  border-top: 1px solid var(--rule);
  margin: 1.5em 0;
  width: 100%;
  height: 0.4em;
  box-sizing: border-box;
}

code {
  border-radius: 5px;
  background: var(--code-bg);
  font-family: "SF Mono", Menlo, Monaco, Consolas, monospace;
  font-size: 0.92em;
  padding: 0.16em 0.34em;
}

pre {
  overflow: auto;
  border: 1px solid var(--rule);
  border-radius: 8px;
  background: var(--code-bg);
  padding: 1em;
  line-height: 1.62;
  white-space: pre-wrap;
  word-break: break-word;
}

pre code {
  background: transparent;
  padding: 0;
}

a {
  color: var(--accent);
  text-decoration-thickness: 0.08em;
  text-underline-offset: 0.22em;
}

.table-of-contents {
  border: 1px solid var(--rule);
  border-radius: 8px;
  background: var(--quote-bg);
  padding: 1em 1.05em;
  margin: 1.4em 0;
}

.table-of-contents-title {
  margin: 0 0 0.6em;
  color: var(--accent);
  font-weight: 720;
}

.table-of-contents-list {
  list-style: none;
  margin: 0;
  padding-left: 0;
}

.table-of-contents-list li {
  margin: 0.32em 0;
}

.toc-level-3 {
  padding-left: 1.15em;
}

.toc-level-4,
.toc-level-5,
.toc-level-6 {
  padding-left: 2.3em;
}

.math {
  font-family: "SF Mono", Menlo, Monaco, Consolas, monospace;
}

.math-inline {
  display: inline-block;
  margin: 0 0.08em;
  padding: 0.08em 0.32em;
  border-radius: 4px;
  background: var(--code-bg);
  color: var(--accent);
  font-size: 0.92em;
}

.math-block {
  margin: 1.25em 0;
  padding: 0.95em 1em;
  border: 1px solid var(--rule);
  border-radius: 8px;
  background: var(--code-bg);
  overflow-x: auto;
}

.math-block code {
  display: block;
  background: transparent;
  padding: 0;
  white-space: pre-wrap;
  word-break: break-word;
}

table {
  width: 100%;
  border-collapse: collapse;
  margin: 1.2em 0;
  font-size: 0.95em;
}

th, td {
  border: 1px solid var(--rule);
  padding: 0.58em 0.72em;
  text-align: left;
  vertical-align: top;
}

th {
  background: var(--quote-bg);
  font-weight: 650;
}

.footnotes {
  border-top: 1px solid var(--rule);
  color: var(--muted);
  font-size: 0.9em;
  margin-top: 2.2em;
  padding-top: 1em;
}

.footnotes-list {
  padding-left: 1.35em;
}

.footnote-backref {
  margin-left: 0.35em;
  text-decoration: none;
}

figure {
  margin: 1.4em 0;
}

img {
  display: block;
  max-width: 100%;
  height: auto;
  border-radius: 6px;
}

figcaption {
  color: var(--muted);
  font-size: 0.88em;
  text-align: center;
  margin-top: 0.5em;
}

.media-figure {
  margin: 1.4em 0;
}

video {
  display: block;
  width: 100%;
  max-height: 520px;
  border-radius: 6px;
  background: #000;
}

audio {
  display: block;
  width: 100%;
})__";

// Has no rule for the article box itself, so the width, padding and text size of the base sheet or
// of a later template apply in full, unlike on the other platforms. Sizes in rem follow the root
// font size: the h1 is 2.08 × 16 = 33.28px, or 2.08 × 15 = 31.2px with the compact template.
constexpr QStringView kPlatformStandardCss = uR"__(.article.standard h1 {
  font-size: 2.08rem;
  font-weight: 760;
}

.article.standard h2 {
  border-color: var(--rule);
}

.article.standard blockquote {
  border-left-color: #8a929f;
})__";

// The article rule sets width, text size and line height but no padding. With the spacious
// template the article therefore keeps 720px, 16px and 1.78, and takes only the 56px 58px 88px
// padding. The blockquote rule changes just the colour of the bar, whose width and style come from
// the base sheet.
constexpr QStringView kPlatformZhihuCss = uR"__(.article.zhihu {
  max-width: 720px;
  font-size: 16px;
  line-height: 1.78;
}

.article.zhihu h1 {
  font-size: 1.86rem;
  font-weight: 760;
  color: var(--text);
}

.article.zhihu h2 {
  color: var(--accent);
  border-bottom-color: rgba(23, 114, 246, 0.24);
}

.article.zhihu blockquote {
  border-left-color: rgba(23, 114, 246, 0.42);
  background: rgba(23, 114, 246, 0.06);
}

.article.zhihu pre {
  border-radius: 6px;
})__";

// The 16.5px text size does not reach the headings, whose rem sizes count from the root element:
// with a 16px root, h1 is 2 × 16 = 32px, and h2 keeps the base sheet's 1.55 × 16 = 24.8px. The gap
// beside the h2 bar is in em of the heading itself, so it is 0.6 × 24.8 = 14.88px.
constexpr QStringView kPlatformToutiaoCss = uR"__(.article.toutiao {
  max-width: 700px;
  font-size: 16.5px;
  line-height: 1.86;
}

.article.toutiao h1 {
  font-size: 2rem;
  font-weight: 780;
  line-height: 1.24;
}

.article.toutiao h2 {
  border-bottom: 0;
  padding-left: 0.6em;
  border-left: 4px solid var(--accent);
}

.article.toutiao blockquote {
  border-left-color: var(--accent);
  background: rgba(223, 47, 47, 0.06);
}

.article.toutiao img {
  border-radius: 3px;
})__";

// Sets width, padding, text size and line height, so no template measurement for the article box
// takes effect here. Headings use em instead of rem: h1 is 1.42 × 16 = 22.72px even when the
// compact template lowers the root to 15px. The table display shrinks h1 and h2 to their text,
// which lets the auto side margins centre them. Tables use separate borders because rounded
// corners have no effect on a collapsed table. The :not(pre) selector keeps the inline code look
// out of code blocks.
constexpr QStringView kPlatformWechatCss = uR"__(.article.wechat {
  --wechat-primary: var(--accent);
  --wechat-primary-dark: #0b4f49;
  --wechat-primary-soft: var(--quote-bg);
  --wechat-callout-bg: #f7f8fa;
  --wechat-ink: #2f3a3c;
  --wechat-muted: #667b7c;
  --wechat-border: #c9e5dd;
  max-width: 677px;
  padding: 28px 26px 132px;
  color: var(--wechat-ink);
  line-height: 1.88;
  letter-spacing: 0;
  font-size: 16px;
  font-family: -apple-system, BlinkMacSystemFont, "PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", "Helvetica Neue", Helvetica, Arial, sans-serif;
}

.article.wechat .paragraph-gap {
  height: calc(0.96em * var(--gap-lines, 1));
}

.article.wechat h1 {
  display: table;
  padding: 0 1em 0.45em;
  margin: 1.9em auto 1.2em;
  border-bottom: 2px solid var(--wechat-primary);
  color: var(--wechat-ink);
  font-size: 1.42em;
  font-weight: 760;
  text-align: center;
  line-height: 1.45;
}

.article.wechat h1:first-child {
  margin-top: 0.2em;
}

.article.wechat h2 {
  display: table;
  width: auto;
  max-width: 92%;
  padding: 0.28em 0.78em;
  margin: 2.8em auto 1.55em;
  border: 0;
  border-radius: 3px;
  background: var(--wechat-primary-dark);
  color: #ffffff;
  font-size: 1.16em;
  font-weight: 760;
  text-align: center;
  line-height: 1.5;
  white-space: normal;
  word-break: normal;
  overflow-wrap: break-word;
}

.article.wechat h3 {
  margin: 2em 0 0.95em;
  padding-left: 10px;
  border-left: 3px solid var(--wechat-primary);
  color: var(--wechat-ink);
  font-size: 1.12em;
  font-weight: 740;
  line-height: 1.4;
}

.article.wechat p {
  margin: 1.18em 0;
  color: var(--wechat-ink);
  text-align: justify;
  line-height: 1.88;
  letter-spacing: 0;
  word-break: normal;
  overflow-wrap: break-word;
}

.article.wechat blockquote {
  margin: 1.55em 0.2em;
  padding: 1em 1.08em;
  border-left: 4px solid var(--wechat-primary);
  border-radius: 6px;
  background: var(--wechat-callout-bg);
  color: var(--wechat-ink);
  font-size: 0.97em;
  line-height: 1.86;
  box-shadow: none;
}

.article.wechat blockquote p {
  color: var(--wechat-ink);
  margin: 0.45em 0;
  text-align: left;
  line-height: 1.86;
}

.article.wechat hr {
  border: 0;
  border-top: 1px solid var(--wechat-border);
  margin: 1.5em 0;
  width: 100%;
  height: 0.4em;
  box-sizing: border-box;
}

.article.wechat :not(pre) > code {
  padding: 0.16em 0.42em;
  margin: 0 0.1em;
  background: #eef7f5;
  color: var(--wechat-primary-dark);
  border-radius: 5px;
  font-size: 0.92em;
  font-family: "SF Mono", Menlo, Consolas, monospace;
}

.article.wechat pre {
  margin: 1.42em 0;
  padding: 15px 17px;
  border: 1px solid var(--wechat-border);
  background: #f7fbfa;
  color: var(--wechat-ink);
  border-radius: 10px;
  font-size: 0.92em;
  line-height: 1.68;
  overflow-x: auto;
  white-space: pre-wrap;
  word-break: break-word;
}

.article.wechat pre code {
  padding: 0;
  margin: 0;
  background: transparent;
  color: inherit;
  border-radius: 0;
  font-size: inherit;
}

.article.wechat table {
  border-collapse: separate;
  border-spacing: 0;
  overflow: hidden;
  border: 1px solid var(--wechat-border);
  border-radius: 10px;
}

.article.wechat th,
.article.wechat td {
  border-color: var(--wechat-border);
}

.article.wechat th {
  background: var(--wechat-primary-soft);
  color: var(--wechat-primary-dark);
}

.article.wechat a {
  color: var(--wechat-primary);
})__";

// Both rules are exactly as specific as the base ones they replace, so this block must follow the
// base sheet in the page. The smaller text is not set here: baseStyleSheet lowers the root size to
// 15px for this template. WeChat paragraphs do not take the 0.72em margin, because their scoped
// rule is more specific.
constexpr QStringView kTemplateCompactCss = uR"__(.article {
  padding: 30px 38px 52px;
}

p, ul, ol, blockquote, pre {
  margin: 0.72em 0;
})__";

// The colours sit inside a light-scheme query because a plain :root rule this late in the page
// would also replace the base sheet's dark values and put the print colours on dark paper. Links
// take the text colour, except on WeChat, whose scoped link rule wins. The 720px width of this
// template comes from baseStyleSheet.
constexpr QStringView kTemplatePrintCss = uR"__(@media (prefers-color-scheme: light) {
  :root {
    --text: [[textHex]];
    --muted: [[mutedHex]];
  }
}

.article {
  padding: 48px 52px 78px;
}

a {
  color: var(--text);
})__";

// Zhihu and Toutiao override the width, text size and line height given here but leave the padding
// in force. The heading rule also gives h1 a top margin, which the base sheet sets to 0, because
// it has equal weight and comes later: on the standard platform that is 1.85 × 33.28, about
// 61.6px.
constexpr QStringView kTemplateSpaciousCss = uR"__(.article {
  max-width: 700px;
  padding: 56px 58px 88px;
  font-size: 17px;
  line-height: 1.9;
}

p, ul, ol, blockquote, pre {
  margin: 1.18em 0;
}

h1, h2, h3 {
  margin-top: 1.85em;
})__";

// Dropping the whole left border removes the blockquote bar on the standard, Zhihu and Toutiao
// platforms, since their more specific rules set only its colour. WeChat declares the full border
// and keeps its bar. Likewise the Toutiao h2 keeps its left bar, as only the bottom border is
// cleared here.
constexpr QStringView kTemplateNewsletterCss = uR"__(.article {
  max-width: 660px;
  padding: 44px 42px 72px;
  font-size: 16.2px;
  line-height: 1.82;
}

h1 {
  text-align: left;
  padding-bottom: 0.4em;
  border-bottom: 2px solid var(--accent);
}

h2 {
  border-bottom: 0;
  color: var(--accent);
}

blockquote {
  border-left: 0;
  border-radius: 8px;
})__";

// clang-format on

} // namespace

// The accent is written once, as --accent, and the dark scheme does not redefine it, so both
// schemes share it. The width chosen here matters only on the standard platform, as the others set
// 720px, 700px and 677px themselves; there the spacious and newsletter templates replace it again
// with 700px and 660px.
QString baseStyleSheet(PreviewPlatform platform, ExportTemplate exportTemplate)
{
    const QString accent = previewPlatformAccentColor(platform);
    // This becomes the root font size, from which rem lengths are counted: the base h2 of 1.55rem
    // is 24.8px at 16px and 23.25px at 15px.
    const QStringView fontSize = exportTemplate == ExportTemplate::compact ? u"15px" : u"16px";
    const QStringView maxWidth = exportTemplate == ExportTemplate::print ? u"720px" : u"760px";
    // The names must match the marks in the CSS letter for letter, because a mark without a match
    // stays in the output as written.
    return fillTemplateText(kBaseCss, {{u"accent", accent}, {u"fontSize", fontSize}, {u"maxWidth", maxWidth}});
}

QString platformStyleSheet(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return kPlatformStandardCss.toString();
    case PreviewPlatform::zhihu:
        return kPlatformZhihuCss.toString();
    case PreviewPlatform::toutiao:
        return kPlatformToutiaoCss.toString();
    case PreviewPlatform::wechat:
        return kPlatformWechatCss.toString();
    }
    // Reached only by a value that none of the cases names. Its rules match only an article that
    // carries the standard class.
    return kPlatformStandardCss.toString();
}

QString templateStyleSheet(ExportTemplate exportTemplate)
{
    switch (exportTemplate) {
    case ExportTemplate::clean:
        return {};
    case ExportTemplate::compact:
        return kTemplateCompactCss.toString();
    case ExportTemplate::print: {
        // Kept in a local so that the colours outlive the views passed to fillTemplateText.
        const ExportTemplateAppearance appearance = exportTemplateAppearance(ExportTemplate::print);
        return fillTemplateText(kTemplatePrintCss,
                                {{u"textHex", appearance.textHex}, {u"mutedHex", appearance.mutedHex}});
    }
    case ExportTemplate::spacious:
        return kTemplateSpaciousCss.toString();
    case ExportTemplate::newsletter:
        return kTemplateNewsletterCss.toString();
    }
    // A value outside the cases adds no rules, the same as clean.
    return {};
}

// Writes the shortest decimal that reads back as the same double, so a body size of 15 gives
// ":root { --template-font-scale: 0.9375; }".
QString templateFontScaleStyleSheet(ExportTemplate exportTemplate)
{
    const double scale = exportTemplateAppearance(exportTemplate).bodyFontSize / 16.0;
    // An exact comparison is enough: dividing by 16, a power of two, does not round, so only a
    // body size of exactly 16 gives 1.0.
    if (scale == 1.0) {
        return {};
    }
    // QString::number always writes the C locale's full stop, never the user's decimal comma.
    return QStringLiteral(":root { --template-font-scale: ") +
           QString::number(scale, 'g', QLocale::FloatingPointShortest) + QStringLiteral("; }");
}

} // namespace lumaroo::MarkdownRenderer
