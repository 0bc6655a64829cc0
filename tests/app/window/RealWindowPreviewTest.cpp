// The preview pane in the real window: its links, its export panel, printing, copying from the page and
// the scroll diagnostics' jump, each driven the way a person (or the page) reaches it.

#include "app/launch/LumarooApplication.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "export/page/WebExportOperations.h"
#include "platform/localization/Localization.h"
#include "preview/pane/PreviewPane.h"
#include "preview/panels/ExportPanel.h"
#include "preview/web/PreviewDecoration.h"
#include "preview/web/PreviewWebView.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <mutex>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::evaluate;
using test::waitFor;
using test::waitUntil;

// Collects the warnings Qt prints while it lives, such as an ambiguous shortcut that answered nobody.
class WarningRecorder {
public:
    // The list is shared by all recorders, so it is emptied here, under the lock, before the
    // handler goes in; otherwise messages from an earlier test would be found again. Two recorders
    // must not overlap, since the second would clear what the first had collected.
    WarningRecorder()
    {
        std::lock_guard lock(mutex());
        recorded().clear();
        m_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    // Puts back the handler that was in place before, so messages go where they went earlier once
    // the recorder leaves its scope.
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }

    QStringList containing(const QString& part) const
    {
        std::lock_guard lock(mutex());
        return recorded().filter(part);
    }

private:
    // Qt takes a plain function pointer as handler, with no room for an object, so the lock and
    // the list are static. The lock is needed because Qt calls the handler on whichever thread
    // logs the message.
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static QStringList& recorded()
    {
        static QStringList messages;
        return messages;
    }
    // Messages of every type are kept, not just warnings, and none is passed on to the previous
    // handler, so nothing logged through Qt is printed while a recorder lives.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(mutex());
        recorded().append(message);
    }

    QtMessageHandler m_previous;
};

// The print path as the workspace reaches it, without a print dialog that would wait for a person.
struct RecordingPrints final : WebExportOperations {
    // Grows by one request for each print, in order, so a test can tell by the count that a print
    // arrived and by the index what it asked for.
    QList<WebExportRequest> printed;
    // The exports finish at once and write nothing; the tests that use this type only print.
    QCoro::Task<> exportPDF(WebExportRequest, QString) override { co_return; }
    QCoro::Task<> exportLongImage(WebExportRequest, QString) override { co_return; }
    QCoro::Task<> print(WebExportRequest request, QWidget*) override
    {
        printed.append(request);
        co_return;
    }
    // Reports no print in progress, so a second print in the same test is not held back by the
    // first.
    bool isPrintLocked() const override { return false; }
};

PreviewPane& previewPane(AppFixture& f)
{
    return *f.content().previewPane();
}

// The window at its default size, wide enough for the preview beside the editor (the offscreen screen
// alone would make it compact).
void showPreviewBesideEditor(AppFixture& f)
{
    // A failed ASSERT in a helper like this one returns from the helper alone; the calling test
    // goes on and fails at its later steps too.
    f.window().resize(1280, 820);
    ASSERT_TRUE(waitFor([&] { return previewPane(f).isVisible(); }));
}

PreviewWebView& webView(AppFixture& f)
{
    return *previewPane(f).webView();
}

// Qt WebEngine takes mouse and key input in a child widget that it sets as the view's focus proxy,
// so events sent to the view itself would miss the page. The proxy is asked for on each call
// instead of being kept, and the view stands in while there is none.
QWidget& pageWidget(AppFixture& f)
{
    PreviewWebView& view = webView(f);
    return view.focusProxy() ? *view.focusProxy() : static_cast<QWidget&>(view);
}

// A JavaScript string literal of the text.
QString scriptString(const QString& text)
{
    // JSON escapes quotes, backslashes and line breaks in a way JavaScript reads as well. The text
    // goes in as a one-element array and the brackets are cut off: say "hi" with its quotes
    // becomes ["say \"hi\""] and then "say \"hi\"", ready to stand in a script.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Waits until the preview shows the active document: the page holds the text and its script is ready.
void waitForPage(AppFixture& f, const QString& containedText)
{
    // The flag is looked up in the application world because script worlds share the page's DOM
    // but not their global variables; from the page's own world it would not be seen. The text is
    // checked as well, since a previous page may still be on show with its flag set.
    ASSERT_TRUE(waitUntil(*webView(f).page(),
                          QStringLiteral("!!document.body && document.body.innerText.indexOf(%1) >= 0 && "
                                         "window.__lumarooSourceLineClickInstalled === true")
                              .arg(scriptString(containedText)),
                          60000, QWebEngineScript::ApplicationWorld))
        << "the preview never showed " << containedText.toStdString();
}

// The rectangle is relative to the visible part of the page, which is what a click on the page
// widget needs: a left edge of 40 and a width of 100 give x = 90. The selector is placed between
// single quotes, so it must not contain any itself.
QPoint centreOf(AppFixture& f, const QString& selector)
{
    const QVariantList box =
        evaluate(*webView(f).page(),
                 QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                     .arg(selector))
            .toList();
    // Without a two-number answer, as when nothing matches the selector, the result is the point
    // (0, 0), and a click there misses its target without an error of its own.
    return box.size() == 2 ? QPoint(int(box[0].toDouble()), int(box[1].toDouble())) : QPoint();
}

// The window is made active first because the application has no focus widget while none of its
// windows is active. The wait matters to the callers, which send a shortcut or trigger a menu item
// next and need it to reach the page and not the editor.
void focusPage(AppFixture& f)
{
    f.window().activateWindow();
    QApplication::setActiveWindow(&f.window());
    pageWidget(f).setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &pageWidget(f); }));
}

// The first element that matches has its whole content selected. This changes the selection inside
// the page without moving the keyboard focus, so callers that copy use focusPage afterwards.
void selectInPage(AppFixture& f, const QString& selector)
{
    evaluate(*webView(f).page(),
             QStringLiteral("window.getSelection().selectAllChildren(document.querySelector('%1'))").arg(selector));
}

// The mode menu's item for a mode, as the header offers it.
void chooseMode(AppFixture& f, RightPaneMode mode)
{
    QMenu* menu = previewPane(f).modeButton()->menu();
    for (QAction* action : menu->actions()) {
        // Items are matched by the raw value stored in them and not by their title, so the choice
        // does not depend on the interface language.
        if (action->data().toString() == rightPaneModeRawValue(mode)) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "the mode menu has no " << rightPaneModeRawValue(mode).toStdString();
}

int editorCursorLine(AppFixture& f)
{
    // Blocks are counted from 0 and source lines from 1, so a cursor in the first block gives 1.
    return f.editorView()->textCursor().block().blockNumber() + 1;
}

} // namespace

TEST(RealWindowPreview, ALinkToAMarkdownFileOpensItAsATab)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    const QString other = f.folder.filePath("other.md");
    {
        // The inner scope closes the file, which writes out its buffer, before anything opens it
        // through the link.
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Other file\n\nReached through the preview.\n");
    }
    f.openFile("links.md", "# Links\n\nSee [the other file](other.md) for more.\n");
    // The click has to wait for the page: before that there is no link to find, and the page's own
    // script may not be ready.
    waitForPage(f, "the other file");

    QTest::mouseClick(&pageWidget(f), Qt::LeftButton, Qt::NoModifier, centreOf(f, "a[href]"));
    ASSERT_TRUE(waitFor([&] {
        // The index is checked before the active session is used, and the editor before its text,
        // because the wait runs this test repeatedly while the tabs are changing.
        return f.tabs().activeSessionIndex() && f.tabs().activeSession().fileURL == QUrl::fromLocalFile(other) &&
               f.editorView() && f.editorView()->rawText().startsWith("# Other file");
    }));
    EXPECT_EQ(f.tabs().activeSession().text(), "# Other file\n\nReached through the preview.\n");
    // Sessions without a file are left out, so an untitled tab does not disturb the count of the
    // two documents.
    const auto opened = std::count_if(f.tabs().sessions().begin(), f.tabs().sessions().end(),
                                      [](const DocumentSession& s) { return s.fileURL.has_value(); });
    EXPECT_EQ(opened, 2) << "the linking document stays open beside the linked one";
}

TEST(RealWindowPreview, EveryExportCardWritesItsFormatWhereTheSavePanelSays)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    f.openFile("article.md", "# Exported heading\n\nExported body text.\n");
    chooseMode(f, RightPaneMode::export_);
    ExportPanel* panel = previewPane(f).exportPanel();
    ASSERT_TRUE(panel->isVisible());

    struct Case {
        ExportFormat format;
        QString file;
        // The bytes the written file must begin with; they show that the content has the chosen
        // format, which the file name alone would not.
        QByteArray magic;
    };
    const Case cases[] = {
        {ExportFormat::html, "out.html", "<!doctype html>"},
        {ExportFormat::pdf, "out.pdf", "%PDF-"},
        {ExportFormat::longImage, "out.png", "\x89PNG\r\n\x1a\n"},
        {ExportFormat::docx, "out.docx", "PK\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QPushButton* card = panel->formatButton(c.format);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isEnabled());
        const QString destination = f.folder.filePath(c.file);
        // The answer is queued before the click, since the save panel may ask for it while the
        // click is still being handled.
        f.dialogs.saveLocationAnswers.push_back(QUrl::fromLocalFile(destination));
        // The expected message contains the format's title, so the message left by the previous
        // card does not end the wait for this one.
        const QString exported =
            f.localization().localizedFormat(QStringLiteral("status.exported"), {exportFormatTitle(c.format)});
        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return f.status().statusMessage() == exported; }, 120000))
            << f.status().statusMessage().toStdString();
        const QByteArray bytes = test::readFileBytes(destination);
        EXPECT_TRUE(bytes.startsWith(c.magic)) << bytes.left(16).toHex().toStdString();
        if (c.format == ExportFormat::html) {
            EXPECT_TRUE(bytes.contains("Exported heading"));
            EXPECT_TRUE(bytes.contains("Exported body text."));
        }
        if (c.format == ExportFormat::docx) {
            // Other ZIP archives begin with the same bytes as a Word document, so the name of its
            // main part is looked for too. ZIP keeps entry names uncompressed, which is why a
            // plain search of the bytes finds it.
            EXPECT_TRUE(bytes.contains("word/document.xml"));
        }
    }
    // Four answers were queued and none is left, so every card asked for its location; a card that
    // wrote elsewhere without asking would leave one behind.
    EXPECT_TRUE(f.dialogs.saveLocationAnswers.empty());
    // An ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(f.dialogs.saveLocationChoices.size(), 4);
    EXPECT_EQ(f.dialogs.saveLocationChoices[0].proposedName, "article.html");
}

TEST(RealWindowPreview, TheExportPanelsCopyButtonsFillTheClipboard)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    const QByteArray text = "# Copied title\n\nA **bold** word.\n";
    f.openFile("copy.md", text);
    chooseMode(f, RightPaneMode::export_);
    ExportPanel* panel = previewPane(f).exportPanel();
    QClipboard* clipboard = QApplication::clipboard();

    // A known text goes in first, so that a button that does nothing is noticed; it is put back
    // before the second button for the same reason.
    clipboard->setText("before");
    ASSERT_TRUE(panel->copyMarkdownButton()->isEnabled());
    QTest::mouseClick(panel->copyMarkdownButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), QString::fromUtf8(text));
    EXPECT_EQ(f.status().statusMessage(), localizedString("status.copiedStandardMarkdown"));

    clipboard->setText("before");
    ASSERT_TRUE(panel->copyRichTextButton()->isEnabled());
    QTest::mouseClick(panel->copyRichTextButton(), Qt::LeftButton);
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains("Copied title")) << data->html().toStdString();
    // The tag is matched without its closing bracket, so attributes on it do not matter.
    EXPECT_TRUE(data->html().contains("<strong")) << data->html().toStdString();
    // The source has two asterisks between "bold" and " word", so this phrase can be found only if
    // the plain text was made from the rendered document and not copied from the Markdown.
    EXPECT_TRUE(data->text().contains("bold word")) << data->text().toStdString();
}

TEST(RealWindowPreview, CtrlPAndThePrintItemInThePreviewPrintTheDocument)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    RecordingPrints prints;
    f.exporting().setWebExportOperations(&prints);
    f.openFile("print.md", "# Printed\n\nPrinted body.\n");
    waitForPage(f, "Printed body.");

    // Starts after the page is ready, so messages from the loading do not count. When two enabled
    // shortcuts share a key, Qt logs an "Ambiguous shortcut" message, which is what is searched
    // for below.
    WarningRecorder warnings;
    focusPage(f);
    QTest::keyClick(&pageWidget(f), Qt::Key_P, Qt::ControlModifier);
    // The wait accepts more than one print, so a key answered twice shows up in the exact count
    // below and not as a wait that ran out.
    ASSERT_TRUE(waitFor([&] { return prints.printed.size() >= 1; }));
    EXPECT_EQ(prints.printed.size(), 1) << "only one of the preview and File ▸ Print answers Ctrl+P";
    EXPECT_EQ(prints.printed[0].markdown, "# Printed\n\nPrinted body.\n");
    EXPECT_TRUE(warnings.containing("Ambiguous").isEmpty())
        << warnings.containing("Ambiguous").join('\n').toStdString();

    // The menu is built directly and not opened, so no popup has to be closed; the pointer deletes
    // it at the end of the test.
    std::unique_ptr<QMenu> menu(webView(f).createPreviewContextMenu());
    QAction* printItem = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == localizedString("command.print.ellipsis"))
            printItem = action;
    }
    ASSERT_NE(printItem, nullptr);
    printItem->trigger();
    // The list still holds the print from Ctrl+P, so the menu's print is the second, at index 1.
    ASSERT_TRUE(waitFor([&] { return prints.printed.size() == 2; }));
    // The request carries the document's own folder, against which relative names in its text can
    // be resolved.
    EXPECT_EQ(prints.printed[1].baseDirectory, QFileInfo(f.folder.path()).absoluteFilePath());
}

TEST(RealWindowPreview, CtrlCAndEditCopyInThePreviewCopyItsSelection)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    f.openFile("select.md", "# Heading\n\nFirst paragraph words.\n\nSecond paragraph words.\n");
    waitForPage(f, "Second paragraph words.");
    QClipboard* clipboard = QApplication::clipboard();

    WarningRecorder warnings;
    clipboard->setText("kept");
    selectInPage(f, ".article p");
    focusPage(f);
    QTest::keyClick(&pageWidget(f), Qt::Key_C, Qt::ControlModifier);
    // The copy goes through the web engine and reaches the clipboard some time after the key
    // press, so the test waits for the marker to be replaced.
    ASSERT_TRUE(waitFor([&] { return clipboard->text() != "kept"; }));
    EXPECT_EQ(clipboard->text().trimmed(), "First paragraph words.");
    EXPECT_TRUE(clipboard->mimeData()->html().contains("First paragraph words."))
        << clipboard->mimeData()->html().toStdString();
    EXPECT_TRUE(warnings.containing("Ambiguous").isEmpty())
        << warnings.containing("Ambiguous").join('\n').toStdString();
    // The shortcut was meant for the page, so the editor's text must still match the document's.
    EXPECT_EQ(f.editorView()->rawText(), f.tabs().activeSession().text());

    QAction* editCopy = f.menuAction("copy:");
    ASSERT_NE(editCopy, nullptr);
    // The marker has to go back in: the clipboard still holds the first paragraph, and the wait
    // below would otherwise end at once on that old text.
    clipboard->setText("kept");
    // Another paragraph than before, so a copy of the earlier selection cannot pass for this one.
    selectInPage(f, ".article p:last-of-type");
    focusPage(f);
    editCopy->trigger();
    ASSERT_TRUE(waitFor([&] { return clipboard->text() != "kept"; }));
    EXPECT_EQ(clipboard->text().trimmed(), "Second paragraph words.");
}

// A right click on the page opens the page's own menu, as a person opens it: Copy (greyed out until something is
// selected), Select All and Print, and nothing of the engine's stock menu. Its items do what they say.
TEST(RealWindowPreview, TheRightClickMenuOffersOnlyWhatWorksAndEachItemWorks)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    RecordingPrints prints;
    f.exporting().setWebExportOperations(&prints);
    f.openFile("menu.md", "# Menu\n\nWords of the page.\n");
    waitForPage(f, "Words of the page.");
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText("kept");

    // Focuses the page, clicks on the middle of the first paragraph and returns the menu that
    // opens, or null if none came up. The menu is not the test's to delete.
    const auto rightClickForMenu = [&]() -> QMenu* {
        focusPage(f);
        QWidget& page = pageWidget(f);
        const QPoint at = centreOf(f, ".article p");
        QTest::mousePress(&page, Qt::RightButton, {}, at);
        QTest::mouseRelease(&page, Qt::RightButton, {}, at);
        QMenu* menu = nullptr;
        // The engine looks at what lies under the pointer before it reports the click, so the menu
        // comes some time after the mouse events and has to be waited for.
        waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    };
    // Looks items up by object name, which is independent of the language; the visible titles are
    // compared separately. Gives null for an unknown name.
    const auto item = [](QMenu* menu, const QString& name) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->objectName() == name)
                return action;
        return nullptr;
    };

    QMenu* menu = rightClickForMenu();
    ASSERT_NE(menu, nullptr) << "a right click on the page opened no menu";
    test::keepScreenPicture(QStringLiteral("preview-context-menu.png"));
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles.append(action->text());
    // The lists are compared whole, so an extra item, a missing one or a different order fails.
    EXPECT_EQ(titles, (QStringList{localizedString("menuItem.copy"), localizedString("menuItem.selectAll"),
                                   localizedString("command.print.ellipsis")}));
    ASSERT_NE(item(menu, "copy:"), nullptr);
    EXPECT_FALSE(item(menu, "copy:")->isEnabled()) << "nothing is selected yet";
    item(menu, "selectAll:")->trigger();
    // Triggering an action from code does not close its menu. Left open, it would still be the
    // active popup, and the next call of rightClickForMenu could return it in place of a new one.
    menu->close();
    // Select All also takes effect with a delay. Without this wait the next menu could be built
    // while nothing is selected, with its Copy item still greyed out.
    ASSERT_TRUE(waitFor([&] { return webView(f).hasSelection(); }));

    menu = rightClickForMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(item(menu, "copy:")->isEnabled());
    item(menu, "copy:")->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return clipboard->text() != "kept"; }));
    EXPECT_TRUE(clipboard->text().contains("Words of the page.")) << clipboard->text().toStdString();

    menu = rightClickForMenu();
    ASSERT_NE(menu, nullptr);
    item(menu, "printPreviewFromContextMenu:")->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return prints.printed.size() == 1; }));
    EXPECT_EQ(prints.printed[0].markdown, "# Menu\n\nWords of the page.\n");
    // Neither Select All nor the other items may have touched the editor, although it has commands
    // of the same kind.
    EXPECT_EQ(f.editorView()->rawText(), "# Menu\n\nWords of the page.\n");
}

TEST(RealWindowPreview, TheDiagnosticJumpMovesTheEditorToTheStoredLineOnce)
{
    AppFixture f;
    showPreviewBesideEditor(f);
    QByteArray text;
    for (int line = 1; line <= 30; ++line)
        text += "Line " + QByteArray::number(line) + "\n\n";
    f.openFile("long.md", text);
    UserDefaults& defaults = f.app->defaults();
    defaults.set(LumarooApplication::scrollDiagnosticsEnabledKey, true);
    defaults.set(PreviewPane::diagnosticRunIDKey, QStringLiteral("run-1"));
    defaults.set(PreviewPane::diagnosticLineKey, 21);
    ASSERT_EQ(editorCursorLine(f), 1);

    // The next preview revision starts the jump.
    f.type("x");
    ASSERT_TRUE(waitFor([&] { return editorCursorLine(f) == 21; }, 20000)) << editorCursorLine(f);
    EXPECT_EQ(f.tabs().activeSession().cursorLine, 21);
    // Checks the place by its text as well as its number: 2 × 11 - 1 = 21. The typed letter adds
    // no line break, so the numbering still holds.
    EXPECT_EQ(f.editorView()->textCursor().block().text(), "Line 11");
    // Both the run and its line are gone from the defaults once the jump is done, so a later
    // revision of the preview has nothing to repeat.
    EXPECT_FALSE(defaults.string(PreviewPane::diagnosticRunIDKey).has_value());
    EXPECT_FALSE(defaults.contains(PreviewPane::diagnosticLineKey));
}

TEST(RealWindowPreview, ThePreviewIsDrawnInTheDarkThemesColourBeforeItsPageLoads)
{
    for (const char* theme : {"obsidianJade", "sapphireNight"}) {
        SCOPED_TRACE(theme);
        // A new fixture for each theme, since the colour is tested on a first load, which a window
        // already in use has behind it.
        AppFixture f;
        // The theme is stored before start(), so the window comes up with it and does not switch
        // to it later.
        f.app->defaults().set(QStringLiteral("interfaceTheme"), QString::fromLatin1(theme));
        f.start();
        showPreviewBesideEditor(f);
        const InterfaceTheme interfaceTheme = *interfaceThemeFromRawValue(QString::fromLatin1(theme));
        // The expected colour is worked out from the same defaults the application uses, so it
        // follows whatever they hold for the editor's background.
        const QColor background = interfaceThemeEditorBackgroundColor(interfaceTheme, f.app->defaults());
        PreviewWebView& view = webView(f);
        // The page is decorated away from the main thread before it loads.
        ASSERT_TRUE(waitFor([&] { return view.loadCount() == 1; })) << "the welcome sample is being loaded";
        // The engine paints a page's background colour while there is no content to show, so a
        // wrong value here would appear as a flash before the text.
        EXPECT_EQ(view.page()->backgroundColor(), background);
        const QImage shown = view.grab().toImage();
        ASSERT_FALSE(shown.isNull());
        const QColor centre = shown.pixelColor(shown.rect().center());
        // The grey value runs from 0 for black to 255 for white, so the centre must lie in the
        // darker half: red 20, green 30, blue 40 gives (20 × 11 + 30 × 16 + 40 × 5) / 32 = 28, and
        // white gives 255. An exact colour is not asked for here, since part of the page may
        // already be drawn at that point.
        EXPECT_LT(qGray(centre.rgb()), 128) << centre.name().toStdString();
    }
}

} // namespace lumaroo
