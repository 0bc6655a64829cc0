// The assistant reached from the real window: a paragraph polished from the floating toolbar's panel through
// the request sheet, the consent card and a streamed answer from a server on 127.0.0.1, replaced into the
// document and undone again; and pictures of the sheets and the settings form in every interface theme.

#include "ai/controller/AIController.h"
#include "ai/keychain/AIKeychain.h"
#include "ai/support/FakeTlsServer.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/ai/AIRequestSheet.h"
#include "ui/ai/AIResultSheet.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;
using test::FakeTlsServer;
using test::ScriptedResponse;
using Status = AIResultState::Status;

// These three are initialised in the order they stand, and the last one reads the other two, so it
// must stay below them. The heading and its blank line take 9 characters, so the paragraph starts
// at 9 and its 29 characters end before 38.
const QString documentText = QStringLiteral("# Notes\n\nThe first paragraph is rough.\n\nThe second stays.\n");
const QString paragraph = QStringLiteral("The first paragraph is rough.");
const qsizetype paragraphStart = documentText.indexOf(paragraph);

// Wraps one piece of text as a server-sent event in the shape of a streamed chat completion. The
// JSON is compact because a line break inside it would split the data line, and the blank line at
// the end is what closes the event.
QByteArray openAIEvent(const QString& text)
{
    const QJsonObject event{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// The answer in pieces a moment apart, so that the sheet is seen while it streams.
ScriptedResponse streamedAnswer(const QStringList& pieces, int pauseMilliseconds)
{
    QList<QByteArray> body;
    for (const QString& piece : pieces)
        body.append(openAIEvent(piece));
    // This marker is the protocol's sign that the answer is complete. It goes out as a piece of
    // its own after the last text.
    body.append("data: [DONE]\n\n");
    return ScriptedResponse::streamed(200, body, pauseMilliseconds);
}

// The window over a key kept in memory and a network that trusts only the test server, set up for a
// custom endpoint at that server.
struct AIWindow {
    // The keychain, the network manager and the server stand before the fixture because the
    // application is handed pointers to the first two and sends its requests to the third. Members
    // are destroyed in reverse order, so the application goes first and does not outlive what it
    // uses.
    InMemoryAIKeychain keychain;
    QNetworkAccessManager manager;
    FakeTlsServer server;
    AppFixture f{std::nullopt, false,
                 ApplicationAIOverrides{&keychain, AINetworkSession{&manager, FakeTlsServer::clientConfiguration()}}};
    QString path;

    AIWindow()
    {
        f.window().resize(1400, 900);
        AIController& ai = *f.assistant().controller();
        ai.setDefaultEngine(AIEngineChoice::cloud);
        ai.setCloudProvider(AICloudProvider::custom);
        ai.setCustomBaseURL(server.baseURL() + QStringLiteral("/v1"));
        ai.setModel(QStringLiteral("test-model"));
        // The account is asked for after the provider, address and model are set, so that the key
        // is filed under the account that belongs to this endpoint. Keep this line below the
        // settings.
        keychain.saveAPIKey(QStringLiteral("sk-window-test"), ai.keychainAccount());
        path = f.openFile(QStringLiteral("Notes.md"), documentText.toUtf8());
    }

    AIController& ai() { return *f.assistant().controller(); }
    MainWindowSheets& sheets() { return *f.content().findChild<MainWindowSheets*>(); }

    AIRequestSheet* requestSheet()
    {
        // The cast gives null both when no sheet is up and when the sheet is of another type, so a
        // test can poll this until the sheet appears or is gone. Fetch it anew after a wait
        // instead of keeping an old pointer.
        return qobject_cast<AIRequestSheet*>(sheets().presentedSheet(&MainWindowSheetMakers::aiRequest));
    }
    AIResultSheet* resultSheet()
    {
        return qobject_cast<AIResultSheet*>(sheets().presentedSheet(&MainWindowSheetMakers::aiResult));
    }

    QString editorText() { return f.editorView()->toPlainText(); }

    void selectParagraph()
    {
        // An ASSERT leaves just the function it stands in, which also has to return void; the
        // calling test carries on after a failure here. The events are processed at the end so
        // that whatever the selection change has queued is handled before the next step.
        MarkdownNSTextView* view = f.editorView();
        ASSERT_NE(view, nullptr);
        view->setFocus();
        view->setSelectedRange(TextRange{paragraphStart, paragraph.size()}, true);
        QCoreApplication::processEvents();
    }

    // Polish from the floating toolbar's panel, as a user clicks it.
    void polishFromTheToolbar()
    {
        // Call selectParagraph first: the bar is shown for a selection, and without one this wait
        // runs out. The panel with the actions is opened by a click on the toggle, so the polish
        // button is looked up after that.
        EditorPane& pane = *f.content().editorPane();
        ASSERT_TRUE(AppFixture::waitFor([&] { return pane.floatingToolbar() && pane.floatingToolbar()->isVisible(); }))
            << "the selection shows the bar";
        FloatingFormatToolbar* toolbar = pane.floatingToolbar();
        QToolButton* toggle = toolbar->button(QStringLiteral("ai.menu.title"));
        ASSERT_NE(toggle, nullptr);
        ASSERT_TRUE(toggle->isEnabled()) << "the application has an assistant";
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(toolbar->isAIActionPanelVisible());
        QToolButton* polish = toolbar->actionButton(QStringLiteral("polish"));
        ASSERT_NE(polish, nullptr);
        QTest::mouseClick(polish, Qt::LeftButton);
        ASSERT_TRUE(AppFixture::waitFor([&] { return requestSheet() && requestSheet()->isVisible(); }))
            << "no request sheet";
    }
};

// The sheet's button labelled with the key's text.
QAbstractButton* button(QWidget* sheet, const QString& key)
{
    // The search goes by the localized text, so it holds in whichever language the interface runs.
    // Hidden buttons are passed over, since a sheet may keep another state's button with the same
    // label. Null means no sheet or no visible match.
    if (!sheet)
        return nullptr;
    const QString text = localizedString(key);
    for (QAbstractButton* candidate : sheet->findChildren<QAbstractButton*>()) {
        if (candidate->text() == text && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

void click(QWidget* sheet, const QString& key)
{
    // Nothing is waited for here: the button must already be visible and enabled, so wait for the
    // state that shows it before calling. A missing sheet ends in the same failure as a missing
    // button, named by its key.
    QAbstractButton* target = button(sheet, key);
    ASSERT_NE(target, nullptr) << key.toStdString();
    ASSERT_TRUE(target->isEnabled()) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton);
}

TEST(RealWindowAI, APolishedParagraphStreamsInIsReplacedAndComesBackWithOneUndo)
{
    AIWindow w;
    // The answer is set up before anything is sent. The pauses of 150 ms keep the session in its
    // streaming state long enough for the polling below to catch it with some text but not yet
    // done.
    w.server.setResponse(streamedAnswer({"The first ", "paragraph, ", "now smooth."}, 150));
    w.selectParagraph();
    w.polishFromTheToolbar();
    AIRequestSheet* request = w.requestSheet();
    EXPECT_EQ(request->draft()->action, AITextAction::polish());
    EXPECT_EQ(request->draft()->selectionInput, paragraph);

    click(request, QStringLiteral("ai.request.start"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.resultSheet() && w.ai().session(); })) << "no result sheet";
    EXPECT_FALSE(w.requestSheet());
    // No consent has been given in this window, so the session stops here before contacting the
    // server. The empty request list is the proof, and it has to be checked before the click that
    // agrees.
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.ai().session()->status() == Status::needsConsent; }));
    EXPECT_TRUE(w.server.requests().isEmpty()) << "nothing leaves before the consent";
    click(w.resultSheet(), QStringLiteral("ai.consent.agree"));

    ASSERT_TRUE(AppFixture::waitFor([&] {
        return w.ai().session() && w.ai().session()->status() == Status::streaming &&
               !w.ai().session()->text().isEmpty();
    })) << "the answer never began to stream";
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.ai().session()->status() == Status::done; }));
    EXPECT_EQ(w.ai().session()->text(), QStringLiteral("The first paragraph, now smooth."));
    // One request in all: neither the request sheet nor the consent may send the text a second
    // time. Its body must carry the selected paragraph.
    ASSERT_EQ(w.server.requests().size(), 1);
    EXPECT_TRUE(w.server.requests().first().body.contains("The first paragraph is rough."));

    click(w.resultSheet(), QStringLiteral("ai.action.replace"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !w.resultSheet(); })) << "the sheet stayed";
    // The paragraph occurs once in the document, so this replacement changes that place alone and
    // leaves the heading and the second paragraph as they were.
    QString expected = documentText;
    expected.replace(paragraph, QStringLiteral("The first paragraph, now smooth."));
    // The workspace's copy of the text must be right as soon as the sheet is gone, while the
    // editor's view is given time to follow.
    EXPECT_EQ(w.f.editorContent().documentText(*w.f.tabs().activeSessionID()), expected);
    EXPECT_TRUE(AppFixture::waitFor([&] { return w.editorText() == expected; }));

    // Edit > Undo goes to the editor once the window has its focus back from the sheet.
    QAction* undo = w.f.menuAction(QStringLiteral("undo:"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    w.f.window().activateWindow();
    w.f.editorView()->setFocus();
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == w.f.editorView(); }));
    // Triggered once, since the whole replacement must be a single undo step. If it were split
    // into a removal and an insertion, one undo would leave a text that is neither the old nor the
    // new one.
    undo->trigger();
    EXPECT_TRUE(AppFixture::waitFor([&] { return w.editorText() == documentText; }));
    EXPECT_EQ(w.f.editorContent().documentText(*w.f.tabs().activeSessionID()), documentText);
    // Whatever the autosave wrote in between, the file ends with the undone text.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(w.path) == documentText.toUtf8(); }, 15000));
}

TEST(RealWindowAI, TheReviewMenuAndTheEditorsMenuOpenTheRequestSheetForTheirAction)
{
    AIWindow w;
    w.selectParagraph();
    auto* review = w.f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(
        QStringLiteral("ai.action.reviewTools"));
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(review->isEnabled());
    // The paragraph is still selected at this point, yet the draft must cover the full document:
    // the scope follows from the kind of action, not from whether there is a selection.
    const AITextAction summarize = AITextAction::document(AIDocumentCommand::summarize);
    review->menu()->findChild<QAction*>(summarize.id())->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.requestSheet() && w.requestSheet()->isVisible(); }));
    EXPECT_EQ(w.requestSheet()->draft()->action, summarize);
    EXPECT_EQ(w.requestSheet()->draft()->scope(), AIRequestScope::fullDocument) << "a document command";
    w.requestSheet()->reject();
    // Both the sheet and the draft must be gone before the second half. Otherwise the later wait
    // for a request sheet could be met by this one, and the checks would read the summary's draft.
    ASSERT_TRUE(AppFixture::waitFor([&] { return !w.requestSheet() && !w.ai().draft(); }));

    // The editor's own menu, on its selection.
    w.selectParagraph();
    // The caller owns the menu that is created, so it is held until the end of the test. The
    // submenu and its actions are reached through it and must not be used after it is gone.
    std::unique_ptr<QMenu> menu(w.f.editorView()->createContextMenu());
    QMenu* ai = menu->findChild<QAction*>(QStringLiteral("ai"))->menu();
    ASSERT_NE(ai, nullptr);
    ai->actions().at(1)->trigger(); // proofread, after polish
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.requestSheet() && w.requestSheet()->isVisible(); }));
    EXPECT_EQ(w.requestSheet()->draft()->action, AITextAction::proofread());
    EXPECT_EQ(w.requestSheet()->draft()->selectionInput, paragraph);
}

TEST(RealWindowAI, BothAISettingsItemsOpenTheOneAISettingsWindow)
{
    AIWindow w;
    w.selectParagraph();
    EditorPane* pane = w.f.content().editorPane();
    auto* review = pane->markdownShortcutBar()->findChild<QToolButton*>(QStringLiteral("ai.action.reviewTools"));
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(review->isEnabled());
    QAction* fromReviewMenu = review->menu()->findChild<QAction*>(QStringLiteral("ai.settings.open"));
    ASSERT_NE(fromReviewMenu, nullptr);
    fromReviewMenu->trigger();
    QWidget* window = nullptr;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        // The window is recognised by the named view inside it and must be visible, so one that
        // exists but is hidden does not count as opened.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<QWidget*>(QStringLiteral("aiSettingsWindowView")))
                window = top;
        }
        return window != nullptr;
    })) << "no AI settings window";
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("aiSettingsSection")));
    // Hidden, not destroyed, so that the pointer stays good and the second menu item has to bring
    // this very window back. Had that item opened another window, the wait below would run out.
    window->hide();

    std::unique_ptr<QMenu> menu(w.f.editorView()->createContextMenu());
    QAction* fromEditor = menu->findChild<QAction*>(QStringLiteral("aiSettings"));
    ASSERT_NE(fromEditor, nullptr);
    fromEditor->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return window->isVisible(); })) << "the same window comes back";
    // Hidden windows are counted here too, unlike in the search above, so a second settings window
    // is noticed even if it was never shown.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += top->findChild<QWidget*>(QStringLiteral("aiSettingsWindowView")) ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

void keepPicture(QWidget* widget, const QString& name)
{
    ASSERT_NE(widget, nullptr) << name.toStdString();
    // Lets pending layout and paint work run first, so that the picture shows the widget's present
    // state. The save reports failure, for instance when the folder cannot be written, and the
    // path is then printed.
    QCoreApplication::processEvents();
    const QString path = test::pictureFilePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

// Pictures for a person to look at: the request sheet, a result while it streams, its line diff and the AI
// settings form, in each interface theme.
TEST(RealWindowAI, PicturesOfTheSheetsAndTheSettingsFormInEveryTheme)
{
    AIWindow w;
    // With consent given beforehand, the consent card does not come between the request and the
    // answer, and each pass can wait for the streaming state straight away.
    w.ai().setCloudConsentGiven(true);
    // The list is written out by hand, so a new theme gets its pictures only once it is added
    // here.
    const QList<InterfaceTheme> themes = {InterfaceTheme::obsidianJade, InterfaceTheme::arcticFrost,
                                          InterfaceTheme::sapphireNight, InterfaceTheme::warmQuartz,
                                          InterfaceTheme::crystal};
    for (const InterfaceTheme theme : themes) {
        const QString suffix = QStringLiteral("-") + interfaceThemeRawValue(theme);
        SCOPED_TRACE(suffix.toStdString());
        w.f.chooseInterfaceTheme(theme);
        // Set again for each theme, as each pass sends its own request. After the first text three
        // more pieces follow, 400 ms apart, so the picture taken about 100 ms later still shows an
        // unfinished answer. The last piece adds a line, which gives the diff an insertion to
        // show.
        w.server.setResponse(
            streamedAnswer({"The first paragraph, ", "now smooth ", "and ", "ready.\n\nA line added."}, 400));
        w.selectParagraph();
        w.f.assistant().startAIAction(AITextAction::polish());
        ASSERT_TRUE(AppFixture::waitFor([&] { return w.requestSheet() && w.requestSheet()->isVisible(); }));
        keepPicture(w.requestSheet(), QStringLiteral("ai-request") + suffix);

        click(w.requestSheet(), QStringLiteral("ai.request.start"));
        ASSERT_TRUE(AppFixture::waitFor([&] {
            return w.resultSheet() && w.ai().session() && w.ai().session()->status() == Status::streaming &&
                   !w.ai().session()->text().isEmpty();
        })) << "the answer never began to stream";
        // The result column follows at the next frame.
        AppFixture::waitFor([] { return false; }, 100);
        keepPicture(w.resultSheet(), QStringLiteral("ai-result-streaming") + suffix);
        ASSERT_TRUE(AppFixture::waitFor([&] { return w.ai().session()->status() == Status::done; }));
        click(w.resultSheet(), QStringLiteral("ai.result.previewDiff"));
        // The condition is never true, so this simply lets the event loop run for 300 ms while the
        // diff takes its place in the sheet.
        AppFixture::waitFor([] { return false; }, 300);
        keepPicture(w.resultSheet(), QStringLiteral("ai-result-diff") + suffix);
        // The next pass waits for a result sheet and a streaming session, so this one's must be
        // gone by then, or its finished sheet could be mistaken for the new one.
        w.ai().dismissSession();
        ASSERT_TRUE(AppFixture::waitFor([&] { return !w.resultSheet(); }));

        w.f.app->menus().showAISettingsWindow();
        QWidget* settings = nullptr;
        ASSERT_TRUE(AppFixture::waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->findChild<QWidget*>(QStringLiteral("aiSettingsWindowView")))
                    settings = top;
            }
            return settings != nullptr;
        }));
        keepPicture(settings, QStringLiteral("ai-settings") + suffix);
        // Hidden so that the next pass, which looks for a visible settings window, has to wait
        // until it is shown again under the new theme.
        settings->hide();
    }
}

} // namespace
} // namespace lumaroo
