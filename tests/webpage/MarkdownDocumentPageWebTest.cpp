/*
 * Loads generated document pages into a real web engine view and inspects the result with
 * JavaScript run inside the page. A test builds its HTML, hands it to load(), which serves it from
 * memory over a scheme of its own, waits for the diagrams where there are any, and then reads the
 * DOM through evaluate(). Errors are gathered in two places: an injected script fills
 * window.__pageErrors, and the page object records what reaches the console. The scheme has to be
 * registered before the engine starts, which is why that happens during static initialisation.
 */
#include "markdown/page/MarkdownDocumentPage.h"

#include "support/WebEngineTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;

namespace {

// Used in three places that have to agree: the registration, the handler installed on the profile
// and the URL that load() opens.
const QByteArray pageScheme = "lumaroo-page";

// The web engine learns about a scheme only before it starts, so this runs before main().
const bool schemeRegistered = test::registerTestURLScheme(pageScheme);

// Serves one page from memory, the way the preview serves its pages (never setHtml, which stops at
// 2 MB: the page with Mermaid inlined is larger).
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit PageSchemeHandler(QByteArray page) : m_page(std::move(page)) {}

    // Only /document.html exists. Any other path the page might ask for fails as not found, so a
    // page passes only if it carries what it needs inside itself.
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (job->requestUrl().path() != QLatin1String("/document.html")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads from the buffer after this method has returned, so it cannot live on
        // the stack. As a child of the job it is deleted together with it.
        auto* buffer = new QBuffer(job);
        buffer->setData(m_page);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
    }

private:
    QByteArray m_page;
};

using RecordingPage = test::ConsoleRecordingPage;
using test::evaluate;
using test::waitUntil;

const QString documentBody = QStringLiteral(
    "<h1 data-source-line=\"1\" id=\"heading-page\">Page</h1>\n"
    "<p data-source-line=\"2\">Euler: <span class=\"math math-inline\" data-source-line=\"2\">e^{i\\pi} + 1 = "
    "0</span> holds.</p>\n"
    "<div class=\"math math-block\" data-source-line=\"3\"><code>\\int_0^1 x^2\\,dx = \\frac{1}{3}</code></div>\n"
    "<p data-source-line=\"4\">Broken: <span class=\"math math-inline\" data-source-line=\"4\">\\frac{1}{</span></p>\n"
    "<pre class=\"mermaid\" data-source-line=\"5\">graph TD\n  A[Write] --&gt; B[Preview]\n  B --&gt; "
    "C[Publish]</pre>\n"
    "<pre data-source-line=\"9\"><code class=\"language-cpp\">int main() {\n  return 0; // done\n}</code></pre>\n"
    "<pre data-source-line=\"12\"><code class=\"language-nosuchlanguage\">plain text</code></pre>");

} // namespace

// Gives each test its own profile, view and page, so that scripts, errors and loaded content do
// not carry over from one test to the next.
class MarkdownDocumentPageWeb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing scheme or asset
        // is reported here and not as a page that never becomes ready.
        ASSERT_TRUE(schemeRegistered);
        for (const std::optional<QString>& asset :
             {WebAssets::bundled().katexScript(), WebAssets::bundled().mermaidScript(),
              WebAssets::bundled().highlightScript()}) {
            ASSERT_TRUE(asset.has_value()) << "run scripts/install-deps: the page's web assets were not bundled";
        }
    }

    // Each test calls this once, with the finished HTML. Its assertions return from load() alone:
    // they mark the test as failed, but the caller goes on with its next line.
    void load(const QString& html)
    {
        m_handler = std::make_unique<PageSchemeHandler>(html.toUtf8());
        m_profile = std::make_unique<QWebEngineProfile>(); // off the record: nothing on disk
        // The profile does not take ownership of the handler, so m_handler has to outlive it.
        m_profile->installUrlSchemeHandler(pageScheme, m_handler.get());

        // Collects what would otherwise only go to the console, before any page script runs.
        QWebEngineScript watcher;
        watcher.setName(QStringLiteral("error-watcher"));
        // At document creation the page has run none of its scripts, so an error in the very first
        // of them is still caught.
        watcher.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The main world is where the page's own scripts run; the array has to sit on the window
        // they use.
        watcher.setWorldId(QWebEngineScript::MainWorld);
        // The prefix tells the three sources apart: 'error: ' for exceptions, 'rejection: ' for
        // promises and 'policy: ' for what the content security policy blocked. The bare page test
        // searches for the last of these.
        watcher.setSourceCode(QStringLiteral(
            "window.__pageErrors = [];"
            "window.addEventListener('error', (e) => window.__pageErrors.push('error: ' + e.message));"
            "window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push('rejection: ' + e.reason));"
            "document.addEventListener('securitypolicyviolation', (e) => window.__pageErrors.push("
            "'policy: ' + e.violatedDirective + ' ' + e.blockedURI));"));
        m_profile->scripts()->insert(watcher);

        m_view = std::make_unique<QWebEngineView>();
        // The view is the page's parent and deletes it, so m_page stays a plain pointer.
        m_page = new RecordingPage(m_profile.get(), m_view.get());
        m_view->setPage(m_page);
        m_view->resize(900, 1200);
        m_view->show();

        // The spy exists before the load starts, so the signal cannot slip by unseen.
        QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
        m_page->load(QUrl(QString::fromLatin1(pageScheme) + QStringLiteral(":/document.html")));
        ASSERT_TRUE(finished.wait(60000));
        // loadFinished is sent for failed loads too; its first argument says whether this one
        // succeeded.
        ASSERT_TRUE(finished.first().first().toBool());
    }

    void TearDown() override
    {
        m_view.reset(); // the page and view go before their profile
        m_profile.reset();
        // Last, because the profile held a plain pointer to it.
        m_handler.reset();
    }

    std::unique_ptr<PageSchemeHandler> m_handler;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_view;
    // Owned by m_view; valid from load() until TearDown resets the view.
    RecordingPage* m_page = nullptr;
};

// Follows one page through all three libraries. Everything after the wait reads the finished DOM,
// so the order of those checks does not matter, but none of them may move ahead of the wait.
TEST_F(MarkdownDocumentPageWeb, MathDiagramsAndCodeRenderUnderThePagesOwnPolicy)
{
    const QString html = renderDocumentPage({documentBody, {}}, PreviewPlatform::standard, PublishingTheme::qingyu,
                                            ExportTemplate::clean, OutputPurpose::preview);
    // Measured in UTF-8 bytes, the form in which the handler serves the page, against 2 * 1024 *
    // 1024 = 2097152.
    ASSERT_GT(html.toUtf8().size(), 2 * 1024 * 1024); // more than setHtml could carry
    load(html);
    // The diagram may still be in the making when loadFinished arrives, so the page's own flag is
    // awaited before anything is read.
    ASSERT_TRUE(waitUntil(*m_page, "window.__lumarooMermaidReady === true")) << "the diagram never finished";

    // Every library and bootstrap ran: the policy's hashes matched, and nothing threw.
    EXPECT_EQ(evaluate(*m_page, "window.__pageErrors.join('\\n')").toString(), QString());
    // A second record beside window.__pageErrors: messages that reach the console without raising
    // one of the watched events show up here.
    EXPECT_TRUE(m_page->errors.isEmpty()) << m_page->errors.join('\n').toStdString();
    // Three typeof results joined into one string. A library that did not load makes the
    // expression fail, and a missing method puts "undefined" in its place, so either way the
    // comparison fails.
    EXPECT_EQ(evaluate(*m_page, "typeof window.katex.render + typeof window.mermaid.run + "
                                "typeof window.hljs.highlightElement")
                  .toString(),
              "functionfunctionfunction");

    // Math: the two valid formulas became KaTeX with their source lines kept; invalid TeX stays plain.
    EXPECT_EQ(evaluate(*m_page, "document.querySelectorAll('span.math-rendered .katex').length").toInt(), 1);
    EXPECT_EQ(evaluate(*m_page, "document.querySelectorAll('div.math-rendered .katex-display').length").toInt(), 1);
    EXPECT_EQ(
        evaluate(*m_page, "document.querySelector('div.math-rendered').getAttribute('data-source-line')").toString(),
        "3");
    // The selector excludes rendered formulas. Had the broken TeX been marked as rendered, nothing
    // would match and no text would come back.
    EXPECT_EQ(evaluate(*m_page, "document.querySelector('span.math[data-source-line=\"4\"]:not(.math-rendered)')"
                                ".textContent")
                  .toString(),
              "\\frac{1}{");
    // KaTeX's fonts come from data: URLs, the only fonts the policy allows.
    EXPECT_TRUE(waitUntil(
        *m_page, "[...document.fonts].some((f) => f.family === 'KaTeX_Main' && f.status === 'loaded')", 20000));

    // Diagram: Mermaid drew an SVG with the three nodes.
    EXPECT_EQ(evaluate(*m_page, "document.querySelectorAll('pre.mermaid svg').length").toInt(), 1);
    EXPECT_GE(evaluate(*m_page, "document.querySelectorAll('pre.mermaid svg .node').length").toInt(), 3);

    // Code: highlighted with the light style on; an unknown language keeps its plain block.
    EXPECT_TRUE(evaluate(*m_page, "document.querySelector('code.language-cpp').classList.contains('hljs')").toBool());
    // The hljs class alone shows only that the block was visited; spans with an hljs- class show
    // that tokens were really coloured.
    EXPECT_GT(evaluate(*m_page, "document.querySelectorAll('code.language-cpp span[class^=\"hljs-\"]').length").toInt(),
              0);
    EXPECT_EQ(evaluate(*m_page, "document.querySelector('code.language-nosuchlanguage').textContent").toString(),
              "plain text");
    EXPECT_FALSE(evaluate(*m_page, "document.getElementById('lumaroo-hljs-light').disabled").toBool());

    // The screenshot shows a page, not an empty surface.
    const QImage shot = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The conversion to RGB32 above gives 32 bits for each pixel, which the cast to QRgb below
    // relies on.
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    int nonWhite = 0;
    // Every second pixel of every second row is enough, a quarter of the image. A blank white
    // surface would give one colour and no pixel with a grey value under 200, and so fail both
    // limits.
    for (int y = 0; y < shot.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); x += 2) {
            colours.insert(line[x]);
            nonWhite += qGray(line[x]) < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(colours.size(), 16);
    EXPECT_GT(nonWhite, 500);
    // Without this variable no file is written. The result of save() is not checked, so a folder
    // that cannot be written does not fail the test.
    if (const char* folder = std::getenv("LUMAROO_WEBPAGE_SCREENSHOT_DIR")) {
        shot.save(QDir(QString::fromLocal8Bit(folder)).filePath("markdown-page.png"));
    }
}

// Renders for export and then forces the light appearance, with the same template passed to both
// calls. The checks read computed styles, not the HTML text, so they see what is left after all
// style rules have been applied.
TEST_F(MarkdownDocumentPageWeb, LightOnlyExportKeepsDiagramsAndCodeLight)
{
    const QString html =
        forceLightAppearance(renderDocumentPage({documentBody, {}}, PreviewPlatform::wechat, PublishingTheme::inkBlue,
                                                ExportTemplate::print, OutputPurpose::export_),
                             ExportTemplate::print);
    load(html);
    ASSERT_TRUE(waitUntil(*m_page, "window.__lumarooMermaidReady === true"));
    EXPECT_EQ(evaluate(*m_page, "window.__pageErrors.join('\\n')").toString(), QString());
    EXPECT_TRUE(m_page->errors.isEmpty()) << m_page->errors.join('\n').toStdString();
    EXPECT_EQ(evaluate(*m_page, "getComputedStyle(document.documentElement).colorScheme").toString(), "light only");
    EXPECT_EQ(evaluate(*m_page, "getComputedStyle(document.body).color").toString(), "rgb(31, 35, 40)");
    EXPECT_FALSE(evaluate(*m_page, "document.getElementById('lumaroo-hljs-light').disabled").toBool());
    // Both style sheets are in the page; the light one must be on and the dark one off, or code
    // would take its colours from the wrong set.
    EXPECT_TRUE(evaluate(*m_page, "document.getElementById('lumaroo-hljs-dark').disabled").toBool());
}

// The inline script would set the title to 'ran' if it were allowed to run. The unchanged title
// alone proves little, as a page that failed to load would have one too, so the recorded policy
// violation is checked as well.
TEST_F(MarkdownDocumentPageWeb, BarePageRunsNoScriptAtAll)
{
    load(wrapBarePageHTML("<article><p id=\"p\">text</p><script>document.title = 'ran';</script></article>"));
    EXPECT_NE(evaluate(*m_page, "document.title").toString(), "ran");
    // Matching by prefix also accepts the longer directive names, such as script-src-elem.
    EXPECT_TRUE(evaluate(*m_page, "window.__pageErrors.some((e) => e.startsWith('policy: script-src'))").toBool());
}

// Starts from Markdown source, where the first test starts from ready HTML, so the conversion and
// the page's scripts have to agree on class names such as math, mermaid and language-python.
TEST_F(MarkdownDocumentPageWeb, RenderedMarkdownRunsItsLibrariesWithoutErrors)
{
    const QString markdown = QStringLiteral("# 标题 Title\n\n"
                                            "Inline $a^2 + b^2 = c^2$ and more.\n\n"
                                            "$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n\n"
                                            "```mermaid\nsequenceDiagram\n  Alice->>Bob: Hello\n```\n\n"
                                            "```python\ndef f(x):\n    return x * 2\n```\n");
    load(renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu, ExportTemplate::clean,
                            OutputPurpose::preview));
    ASSERT_TRUE(waitUntil(*m_page, "window.__lumarooMermaidReady === true"));
    EXPECT_EQ(evaluate(*m_page, "window.__pageErrors.join('\\n')").toString(), QString());
    EXPECT_TRUE(m_page->errors.isEmpty()) << m_page->errors.join('\n').toStdString();
    // One inline and one block formula, hence at least two.
    EXPECT_GE(evaluate(*m_page, "document.querySelectorAll('.math-rendered .katex').length").toInt(), 2);
    EXPECT_EQ(evaluate(*m_page, "document.querySelectorAll('pre.mermaid svg').length").toInt(), 1);
    // The double negation turns the element, or null, into a boolean, which can be handed back to
    // C++.
    EXPECT_TRUE(evaluate(*m_page, "!!document.querySelector('code.language-python.hljs')").toBool());
}
