/*
 * Runs the real web view and checks loading, scrolling, clicks, links, images, copying, printing
 * and colours in live pages. PreviewWebViewTest owns the view and a WebPreview description; a test
 * edits the description, passes it on through loadPage or updatePreview, and then polls the page
 * with scripts, because decoration, loading and messages are all asynchronous. Scripts run in the
 * page's main world unless ApplicationWorld is named, which is where the preview's own click
 * script lives. To prove that something did not happen, tests count loads or send a later event
 * and check that nothing came before it.
 */
#include "preview/web/PreviewWebView.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "preview/support/PreviewTestSupport.h"
#include "preview/web/PreviewWebPage.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryDirectory.h"
#include "support/WebEngineTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumaroo;
using test::evaluate;
using test::waitFor;
using test::waitUntil;

namespace {

QString paragraphs(int count, int startLine = 1)
{
    QString html = QStringLiteral("<div class=\"article\">");
    for (int index = 0; index < count; ++index) {
        html += QStringLiteral("<p data-source-line=\"%1\">Paragraph number %1 with some words in it.</p>")
                    .arg(startLine + index);
    }
    return html + QStringLiteral("</div>");
}

// Sets the fragment on a finished URL, because QUrl::fromLocalFile would treat a # in its argument
// as part of the file name.
QUrl withFragment(QUrl url, const QString& fragment)
{
    url.setFragment(fragment);
    return url;
}

// The clock and the queue are declared before the view that is given them, so the view is
// destroyed first. Each test gets its own view, and its load count therefore starts at 0.
class PreviewWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<PreviewWebView>(clock, queue);
        view->resize(800, 600);
        view->show();
        preview.html = paragraphs(120);
        preview.contentRevision = 1;
        preview.colors = {QColor(Qt::white), QColor(Qt::blue), QColor(Qt::black)};
    }

    // Updates the view and waits until the page it loads has finished and run its script.
    void loadPage()
    {
        // The spy exists before the update so that no signal is missed. wait only reports signals
        // that arrive while it runs, hence the second check for one that came earlier.
        QSignalSpy finished(view.get(), &PreviewWebView::previewLoadFinished);
        view->updatePreview(preview);
        ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
        // A finished load does not yet mean that clicks are reported: the script has to be
        // installed and its handler connected, and both flags are visible only in the
        // application's script world.
        ASSERT_TRUE(waitUntil(page(),
                              "window.__lumarooSourceLineClickInstalled === true && "
                              "!!window.__lumarooSourceLineHandler",
                              60000, QWebEngineScript::ApplicationWorld));
    }

    QWebEnginePage& page() { return *view->page(); }

    // The centre of the first element the selector finds, in view coordinates.
    QPoint centreOf(const QString& selector)
    {
        // The selector is placed between single quotes, so it must not contain any itself. The box
        // is measured relative to the window, which makes it usable for mouse events only while
        // the element is scrolled into view. An answer without two numbers gives the point 0, 0.
        const QVariantList box =
            evaluate(page(), QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                            "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                                 .arg(selector))
                .toList();
        return box.size() == 2 ? QPoint(int(box[0].toDouble()), int(box[1].toDouble())) : QPoint();
    }

    void click(const QPoint& at)
    {
        // The web view receives input through an inner widget, its focus proxy, so events sent to
        // the view itself would not reach the page.
        QWidget* target = view->focusProxy() ? view->focusProxy() : view.get();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    }

    ManualClock clock;
    test::ImmediateTaskRunner queue;
    std::unique_ptr<PreviewWebView> view;
    WebPreview preview;
};

} // namespace

TEST_F(PreviewWebViewTest, NewRevisionReloadsWhileCursorMovesOnlyScroll)
{
    loadPage();
    ASSERT_EQ(view->loadCount(), 1);
    preview.scrollLine = 60;
    preview.scrollProgress = 0.5;
    // The manual clock moves only when told to, so this gives the scroll request a later time than
    // the load.
    clock.advance(1);
    view->updatePreview(preview);
    EXPECT_EQ(view->loadCount(), 1);
    // The anchor of the line lands 20 % below the top of the window.
    EXPECT_TRUE(waitUntil(page(),
                          "Math.abs(document.querySelector('[data-source-line=\"60\"]').getBoundingClientRect().top"
                          " - 0.2 * window.innerHeight) <= 1"));
    // A step of 0.1 is too small to reload the page. The next one brings the size to 0.21 above
    // the loaded one and does reload it, although the content revision is the same.
    preview.previewFontSize += 0.1;
    view->updatePreview(preview);
    EXPECT_EQ(view->loadCount(), 1);
    preview.previewFontSize += 0.11;
    loadPage();
    EXPECT_EQ(view->loadCount(), 2);
    // The reload keeps the reader at the cursor line.
    EXPECT_TRUE(waitUntil(page(),
                          "Math.abs(document.querySelector('[data-source-line=\"60\"]').getBoundingClientRect().top"
                          " - 0.2 * window.innerHeight) <= 1"));
}

TEST_F(PreviewWebViewTest, PagesAreDecoratedAwayFromTheMainThreadAndOnlyTheNewestLoads)
{
    view->updatePreview(preview);
    // Checked before the event loop has run again, so a load started inside updatePreview itself
    // would show up here.
    EXPECT_EQ(view->loadCount(), 0) << "the page is decorated without holding the main thread";
    ASSERT_TRUE(waitFor([&] { return view->loadCount() == 1; }));
    // Two revisions asked for before either is back: only the newer one reaches the page.
    preview.html = paragraphs(3) + QStringLiteral("<p id=\"older\">older</p>");
    preview.contentRevision = 2;
    view->updatePreview(preview);
    preview.html = paragraphs(3) + QStringLiteral("<p id=\"newer\">newer</p>");
    preview.contentRevision = 3;
    // Only the start of the first load was awaited above, so this spy may also catch that page
    // finishing. The script below therefore polls for the newer paragraph and does not rely on the
    // signal alone.
    QSignalSpy finished(view.get(), &PreviewWebView::previewLoadFinished);
    view->updatePreview(preview);
    ASSERT_TRUE(waitFor([&] { return view->loadCount() == 2 && !finished.isEmpty(); }, 60000));
    EXPECT_TRUE(waitUntil(page(), "document.getElementById('newer') !== null"));
    EXPECT_EQ(evaluate(page(), "document.getElementById('older') === null").toBool(), true);
    // Three updates but two loads: the result for revision 2 was dropped, not loaded and then
    // replaced.
    EXPECT_EQ(view->loadCount(), 2);
}

TEST_F(PreviewWebViewTest, ScrollWithoutAnchorsFallsBackToTheFraction)
{
    preview.html = QStringLiteral("<div class=\"article\" style=\"height: 5000px\">tall</div>");
    loadPage();
    preview.scrollLine = 10;
    preview.scrollProgress = 0.5;
    clock.advance(1);
    view->updatePreview(preview);
    EXPECT_TRUE(waitUntil(page(), "Math.abs(window.scrollY - 0.5 * (document.scrollingElement.scrollHeight - "
                                  "window.innerHeight)) <= 1"));
}

TEST_F(PreviewWebViewTest, ClickOnAParagraphNamesItsLineOffsetAndLength)
{
    // inline-block shrinks the paragraph to the width of its text. As a plain block it would span
    // the page, and its centre could lie beside the words, where there is no character to name.
    preview.html = QStringLiteral(
        "<div class=\"article\"><h1 data-source-line=\"1\">Title</h1>"
        "<p style=\"display: inline-block\" data-source-line=\"12\">Click somewhere in this paragraph text.</p></div>");
    loadPage();
    std::optional<PreviewSourceLineMessage> clicked;
    view->onSourceLineClick = [&](const PreviewSourceLineMessage& message) { clicked = message; };
    click(centreOf("p"));
    ASSERT_TRUE(waitFor([&] { return clicked.has_value(); }));
    EXPECT_EQ(clicked->line, 12);
    // The sentence has 39 characters. The offset depends on the font, so it is only required to
    // fall strictly inside the text.
    EXPECT_EQ(clicked->textLength, 39);
    ASSERT_TRUE(clicked->textOffset);
    EXPECT_GT(*clicked->textOffset, 0);
    EXPECT_LT(*clicked->textOffset, 39);
}

TEST_F(PreviewWebViewTest, OnlySamePageJumpsNavigateTheFrame)
{
    test::TemporaryDirectory folder;
    preview.baseURL = QUrl::fromLocalFile(folder.path());
    // The links cover the page itself, a file next to it, a folder, an absolute path and a web
    // address. The tall spacer puts the target far enough down for the jump to be seen in the
    // scroll position.
    preview.html = QStringLiteral("<div class=\"article\">"
                                  "<p><a id=\"jump\" href=\"#target\">jump</a></p>"
                                  "<p><a id=\"notes\" href=\"notes.md#x\">notes</a></p>"
                                  "<p><a id=\"sub\" href=\"sub/#x\">sub</a></p>"
                                  "<p><a id=\"absolute\" href=\"/abs/file.md#y\">absolute</a></p>"
                                  "<p><a id=\"web\" href=\"https://example.com/page\">web</a></p>"
                                  "<div style=\"height: 3000px\"></div><h2 id=\"target\">Target</h2></div>");
    loadPage();
    QList<QUrl> opened;
    view->onOpenLink = [&](const QUrl& url) { opened << url; };
    // Read after the load, as the address every later check compares with. Fragments are removed
    // there, because the jump to #target adds one without leaving the page.
    const QUrl pageURL = page().url();

    click(centreOf("#jump"));
    EXPECT_TRUE(waitUntil(page(), "window.scrollY > 1000"));
    struct Case {
        const char* selector;
        QUrl expected;
    };
    const Case cases[] = {
        {"#notes", withFragment(QUrl::fromLocalFile(folder.path() + "/notes.md"), "x")},
        {"#sub", withFragment(QUrl::fromLocalFile(folder.path() + "/sub/"), "x")},
        {"#absolute", withFragment(QUrl::fromLocalFile("/abs/file.md"), "y")},
        {"#web", QUrl("https://example.com/page")},
    };
    for (const Case& c : cases) {
        // The jump has scrolled the links out of the window, and centreOf gives usable points only
        // for visible elements.
        evaluate(page(), "window.scrollTo(0, 0)");
        opened.clear();
        click(centreOf(c.selector));
        ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << c.selector;
        // Relative links are resolved against the folder, and the fragment and the slash after sub
        // are kept.
        EXPECT_EQ(opened.first(), c.expected) << c.selector;
        EXPECT_EQ(page().url().adjusted(QUrl::RemoveFragment), pageURL) << c.selector;
    }
    // A middle click asks for a new window, which is handed on the same way.
    opened.clear();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view.get();
    QTest::mouseClick(target, Qt::MiddleButton, Qt::NoModifier, centreOf("#web"));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(), QUrl("https://example.com/page"));
    EXPECT_EQ(page().url().adjusted(QUrl::RemoveFragment), pageURL);
    // Neither the jump nor the links passed to onOpenLink made the view load its page again.
    EXPECT_EQ(view->loadCount(), 1);
}

TEST_F(PreviewWebViewTest, LocalImagesShowAndDevicesAreRefused)
{
    test::TemporaryDirectory folder;
    // The width of 4 serves as the image's mark: naturalWidth reports the decoded file, whatever
    // size the page gives it.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.path() + "/a.png"));
    // Opening a pipe that nobody writes to blocks the reader, and /dev/zero never ends, so reading
    // either like an ordinary file would hang the image request.
    const QString fifo = folder.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Has an image's name but no image data, so it tests the content and not the file type.
    QFile text(folder.path() + "/text.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();
    preview.baseURL = QUrl::fromLocalFile(folder.path());
    preview.html = QStringLiteral("<div class=\"article\"><img id=\"relative\" src=\"a.png\">"
                                  "<img id=\"absolute\" src=\"%1/a.png\"><img id=\"file\" src=\"%2\">"
                                  "<img id=\"zero\" src=\"/dev/zero\"><img id=\"fifo\" src=\"pipe.png\">"
                                  "<img id=\"text\" src=\"text.png\"></div>")
                       .arg(folder.path(), QUrl::fromLocalFile(folder.path() + "/a.png").toString());
    loadPage();
    const QString loaded = "['relative','absolute','file'].every(function(id){var i=document.getElementById(id);"
                           "return i.complete && i.naturalWidth === 4;})";
    EXPECT_TRUE(waitUntil(page(), loaded));
    // complete with a width of 0 means that the request ended without a picture. Waiting for
    // complete also shows that the device and the pipe did not leave their requests open.
    EXPECT_TRUE(waitUntil(page(), "['zero','fifo','text'].every(function(id){var i=document.getElementById(id);"
                                  "return i.complete && i.naturalWidth === 0;})"));
    // The engine is given the images by the page's scheme, never a file: address to open itself.
    EXPECT_TRUE(evaluate(page(), "document.getElementById('relative').src")
                    .toString()
                    .startsWith(QStringLiteral("lumaroo-preview:/")));

    // The same file changed on disk shows anew with the next revision.
    QImage wider(7, 3, QImage::Format_RGB32);
    wider.fill(Qt::blue);
    ASSERT_TRUE(wider.save(folder.path() + "/a.png"));
    // The revision is part of each local image's address, so raising it gives a.png a new address
    // and the engine cannot answer from the copy it already holds.
    preview.contentRevision = 2;
    loadPage();
    EXPECT_TRUE(waitUntil(page(), "document.getElementById('relative').naturalWidth === 7"));
}

TEST_F(PreviewWebViewTest, RemoteImagesLoadAsInAnOrdinaryPage)
{
    test::LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The first image is served by the local server, the second points at an address that cannot
    // be reached and has to end as a broken image without holding up the page.
    preview.html = QStringLiteral("<div class=\"article\"><img id=\"remote\" src=\"%1\">"
                                  "<img id=\"gone\" src=\"%2\"></div>")
                       .arg(server.url(QStringLiteral("/remote.png")).toString(),
                            test::LocalHttpServer::unreachableURL(QStringLiteral("/gone.png")).toString());
    loadPage();
    EXPECT_TRUE(waitUntil(page(), QStringLiteral("(function(){var i=document.getElementById('remote');"
                                                 "return i.complete && i.naturalWidth === %1;})()")
                                      .arg(test::LocalHttpServer::imageWidth)));
    EXPECT_TRUE(waitUntil(page(), "(function(){var i=document.getElementById('gone');"
                                  "return i.complete && i.naturalWidth === 0;})()"));
    // One entry shows that the image was fetched exactly once and that nothing else was requested
    // from the server.
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/remote.png")});
}

TEST_F(PreviewWebViewTest, CtrlCCopiesTheSelectionWithoutThePreviewsMarks)
{
    preview.html =
        QStringLiteral("<div class=\"article\"><p id=\"text\" data-source-line=\"1\">Copied words "
                       "<img alt=\"dot\" src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAf"
                       "FcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"></p></div>");
    loadPage();
    // The preview's script adds role, tabindex and its own data attributes to images. Copying
    // before that has happened would make the checks for their absence pass without proving
    // anything.
    ASSERT_TRUE(waitUntil(page(), "document.querySelector('img').getAttribute('role') === 'button'"));
    // A known text goes on the clipboard first, so that an empty selection which overwrites it is
    // noticed.
    QApplication::clipboard()->setText("kept");
    evaluate(page(), "window.getSelection().removeAllRanges()");
    QWidget* target = view->focusProxy() ? view->focusProxy() : view.get();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    // Works as a round trip: once the page has answered, it has had the chance to handle the key
    // press, and processEvents then delivers what it sent back. There is no change to wait for in
    // this half of the test.
    evaluate(page(), "1", 30000, QWebEngineScript::ApplicationWorld);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");

    evaluate(page(), "window.getSelection().selectAllChildren(document.getElementById('text'))");
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return QApplication::clipboard()->text() != "kept"; }));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(data->text().contains("Copied words"));
    const QString html = data->html();
    // The image itself must be in the copied HTML, otherwise the missing attributes would prove
    // nothing.
    EXPECT_TRUE(html.contains("<img")) << html.toStdString();
    EXPECT_FALSE(html.contains("data-lumaroo-"));
    EXPECT_FALSE(html.contains("role="));
    EXPECT_FALSE(html.contains("tabindex"));
}

// The menu holds Copy, Select All and one Print item however often it opens, and none of the engine's own.
TEST_F(PreviewWebViewTest, ContextMenuHoldsOnlyCopySelectAllAndOnePrintItem)
{
    loadPage();
    int printed = 0;
    view->onPrintRequest = [&] { ++printed; };
    const QStringList expected{localizedString("menuItem.copy"), localizedString("menuItem.selectAll"),
                               localizedString("command.print.ellipsis")};
    // The second round catches items that pile up from one opening to the next. Separators are
    // left out of the comparison, and the caller owns each menu.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QMenu> menu(view->createPreviewContextMenu());
        ASSERT_TRUE(menu);
        QStringList titles;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            titles.append(action->text());
            // Only the second menu's item is triggered, so a count of 1 also shows that the first
            // menu left no further connection behind.
            if (round == 1 && action->text() == localizedString("command.print.ellipsis"))
                action->trigger();
        }
        EXPECT_EQ(titles, expected);
    }
    EXPECT_EQ(printed, 1);
}

TEST_F(PreviewWebViewTest, CtrlPAsksToPrint)
{
    loadPage();
    int printed = 0;
    view->onPrintRequest = [&] { ++printed; };
    QWidget* target = view->focusProxy() ? view->focusProxy() : view.get();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier);
    // Needs no waiting: the request is expected by the time keyClick returns, and exactly once for
    // one key press.
    EXPECT_EQ(printed, 1);
}

TEST_F(PreviewWebViewTest, ImagesToggleAndClicksThatAreNotReadingPostNothing)
{
    // The style gives the first image 60 by 60 pixels, so that a click at its centre hits it
    // whatever the size of its data. The second image sits in a link and must leave clicks to that
    // link.
    preview.html = QStringLiteral(
        "<div class=\"article\"><p data-source-line=\"3\" id=\"para\">Some text "
        "<a id=\"link\" href=\"#para\">link</a></p>"
        "<p data-source-line=\"5\"><img id=\"image\" alt=\"Dot\" title=\"Original\" "
        "style=\"width: 60px; height: 60px\" src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB"
        "CAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"></p>"
        "<p data-source-line=\"7\"><a href=\"#x\"><img id=\"linked\" src=\"data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\">"
        "</a></p><p id=\"last\" data-source-line=\"9\">last</p></div>");
    loadPage();
    ASSERT_TRUE(waitUntil(page(), "document.getElementById('image').getAttribute('role') === 'button'"));
    EXPECT_EQ(evaluate(page(), "document.getElementById('image').getAttribute('aria-pressed')").toString(), "false");
    // The author's title stays as the first line, and the preview's hint follows after a line
    // break.
    EXPECT_TRUE(evaluate(page(), "document.getElementById('image').title.startsWith('Original\\n')").toBool());
    // An image inside a link is marked but gets no role, tab index or tooltip.
    EXPECT_EQ(evaluate(page(), "(function(){var i=document.getElementById('linked');return [i.hasAttribute("
                               "'data-lumaroo-preview-image'), i.hasAttribute('role'), i.hasAttribute('tabindex'),"
                               " i.hasAttribute('title')].join();})()")
                  .toString(),
              "true,false,false,false");

    // The double click is dispatched by script straight at the image. Expanding marks both the
    // image and the root element; the decoration's CSS uses the class on the root to allow
    // sideways scrolling.
    evaluate(page(), "document.getElementById('image').dispatchEvent(new MouseEvent('dblclick', {bubbles: true, "
                     "button: 0}))");
    EXPECT_EQ(
        evaluate(page(), "document.getElementById('image').getAttribute('data-lumaroo-preview-expanded')").toString(),
        "true");
    EXPECT_TRUE(
        evaluate(page(), "document.documentElement.classList.contains('lumaroo-preview-image-expanded')").toBool());
    evaluate(page(), "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    EXPECT_EQ(
        evaluate(page(), "document.getElementById('image').getAttribute('data-lumaroo-preview-expanded')").toString(),
        "false");

    // The callback is set only now, so it records nothing from the toggling above.
    QList<int> lines;
    view->onSourceLineClick = [&](const PreviewSourceLineMessage& message) { lines << message.line; };
    click(centreOf("#image"));
    click(centreOf("#link"));
    // A drag that selects text ends in a click while the selection stands; a real press would clear it.
    evaluate(page(), "window.getSelection().selectAllChildren(document.getElementById('para'));"
                     "document.getElementById('para').dispatchEvent(new MouseEvent('click', {bubbles: true}))");
    // Messages arrive in order: anything the three clicks above had posted would come before line 9.
    evaluate(page(), "window.getSelection().removeAllRanges()");
    click(centreOf("#last"));
    ASSERT_TRUE(waitFor([&] { return lines.contains(9); }));
    // The list must hold 9 and nothing else: a 5 would come from the image, and a 3 from the link
    // or from the click made while text was selected.
    EXPECT_EQ(lines, QList<int>{9});
}

TEST(PreviewWebViewLabels, LabelsThatCloseTheScriptStillInstallIt)
{
    // The label holds a closing script tag and a JavaScript line terminator; either would break
    // the page script if it were inserted unescaped.
    installLocalizedStringTable({{"preview.image.showOriginal", QString("</script><b>") + QChar(0x2028) + "big"},
                                 {"preview.image.fit", "fit"}});
    ManualClock clock;
    test::ImmediateTaskRunner queue;
    PreviewWebView view(clock, queue);
    // The table is emptied once the view exists, so the view has to have read its labels by then.
    // It also keeps these labels away from the tests that follow.
    installLocalizedStringTable({});
    view.resize(400, 300);
    view.show();
    WebPreview preview;
    preview.html =
        QStringLiteral("<div class=\"article\"><img id=\"image\" alt=\"\" src=\"data:image/png;base64,"
                       "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5"
                       "ErkJggg==\"></div>");
    preview.contentRevision = 1;
    view.updatePreview(preview);
    ASSERT_TRUE(waitUntil(*view.page(), "window.__lumarooSourceLineClickInstalled === true", 60000,
                          QWebEngineScript::ApplicationWorld));
    // The image has no title of its own, so the label alone is its tooltip, and it must come out
    // exactly as it went in.
    EXPECT_EQ(evaluate(*view.page(), "document.getElementById('image').title").toString(),
              QString("</script><b>") + QChar(0x2028) + "big");
}

TEST_F(PreviewWebViewTest, LargeCjkPageWithDiagramsLoads)
{
    QString markdown = QStringLiteral("# 标题\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n");
    const QString line = QStringLiteral("这是一个用于测试的中文段落，包含足够多的文字来构成一个很大的页面。");
    // size counts UTF-16 units, and each of these Chinese characters takes three bytes in UTF-8,
    // so the product is a close estimate of the bytes. Each round adds 101 units, which makes over
    // 10,000 paragraphs before 3 MiB is reached.
    while (markdown.size() * 3 < 3 * 1024 * 1024) {
        markdown += line + line + line + QStringLiteral("\n\n");
    }
    preview.html =
        MarkdownRenderer::renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                             ExportTemplate::clean, MarkdownRenderer::OutputPurpose::preview);
    // Makes sure that the rendered page really is as large as intended, since the loop measures
    // only the Markdown.
    ASSERT_GT(preview.html.toUtf8().size(), 3 * 1024 * 1024);
    loadPage();
    // Far below the real number of paragraphs, so the check holds if the rendering changes a
    // little but fails for an empty or cut page.
    EXPECT_GT(evaluate(page(), "document.querySelectorAll('p').length").toInt(), 1000);
}

// The engine always prefers light pages; the page must follow the application's theme all the same,
// or a dark theme shows its dark body text on its dark page.
TEST_F(PreviewWebViewTest, BodyTextReadsWellInEveryThemeAndPlatform)
{
    UserDefaults defaults;
    const QString markdown = QStringLiteral("# Title\n\nA paragraph of body text.\n\n```js\nlet x = 1;\n```\n");
    // The paragraph's colour and the page's, the page's composed over white where it is translucent
    // (the translucent theme is a light one), and the scheme the page's own scripts are told.
    const QString probe =
        QStringLiteral("(function () {"
                       "  function rgba(text) { return text.match(/[\\d.]+/g).map(Number); }"
                       "  var text = rgba(getComputedStyle(document.querySelector('.article p')).color);"
                       "  var page = rgba(getComputedStyle(document.body).backgroundColor);"
                       "  var alpha = page.length > 3 ? page[3] : 1;"
                       "  var shown = page.slice(0, 3).map(function (c) { return c * alpha + 255 * (1 - alpha); });"
                       "  return text.slice(0, 3).concat(shown, [matchMedia('(prefers-color-scheme: dark)').matches]);"
                       "})()");
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        for (PreviewPlatform platform : {PreviewPlatform::standard, PreviewPlatform::wechat}) {
            SCOPED_TRACE(interfaceThemeRawValue(theme).toStdString() + " " +
                         previewPlatformRawValue(platform).toStdString());
            // The platform and the theme go into both the rendering and the description of the
            // preview, so that the article's styles and the decoration belong together.
            preview.html =
                MarkdownRenderer::renderDocumentHTML(markdown, platform, PublishingTheme::qingyu, ExportTemplate::clean,
                                                     MarkdownRenderer::OutputPurpose::preview);
            preview.interfaceTheme = theme;
            preview.platform = platform;
            preview.colors = previewDecorationColors(theme, defaults);
            // A new revision for every combination makes sure that each round loads a page;
            // otherwise loadPage could wait for a load that never starts.
            ++preview.contentRevision;
            loadPage();
            const QVariantList values = evaluate(page(), probe).toList();
            ASSERT_EQ(values.size(), 7);
            const double text =
                test::relativeLuminance(values[0].toDouble(), values[1].toDouble(), values[2].toDouble());
            const double background =
                test::relativeLuminance(values[3].toDouble(), values[4].toDouble(), values[5].toDouble());
            // 4.5 is the WCAG minimum for text of normal size; black on white reaches 21.
            EXPECT_GE(test::contrastRatio(text, background), 4.5);
            // WeChat pages are white under every theme, so they must report a light scheme even
            // when the application is dark.
            const bool dark =
                platform != PreviewPlatform::wechat && interfaceThemeColorScheme(theme) == ColorScheme::dark;
            EXPECT_EQ(values[6].toBool(), dark);
        }
    }
}
