/*
 * Checks the sheet that asks the writer to confirm an AI request, by driving real widgets over a
 * real workspace. A test builds the fixture with a document text, calls prepare() with an action
 * and a range, and gets back the sheet that the window presented for the resulting draft. From
 * there the draft is the shared state: clicks and keys write to it, and preview, count line, hint
 * and Start button are read back after it or the document changes. To see a run begin, a test
 * closes the sheet through Start, lets it be deleted with settle() and advances the manual clock.
 */
#include "ui/ai/AIRequestSheet.h"

#include "ai/controller/AIControllerFixture.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "support/TemporaryDirectory.h"
#include "ui/ai/AIRequestCharacterCount.h"
#include "ui/ai/AISegmentedControl.h"
#include "ui/ai/AISheetColors.h"
#include "ui/ai/AISymbolLabel.h"
#include "ui/content/MainWindowSheets.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

// The three actions differ in what the sheet does with a usable selection: polish opens on the
// selection, summarize opens on the whole document even when text is selected, and custom adds an
// instruction editor that must be filled before Start is enabled.
const AITextAction polish = AITextAction::polish();
const AITextAction summarize = AITextAction::document(AIDocumentCommand::summarize);
const AITextAction custom = AITextAction::customInstruction();

// The real workspace with its assistant over in-memory stores and a device model, one tab open, and the
// window's sheets presenting the request sheet through the maker the application plugs in. Every pause runs
// on the fixture's manual clock.
struct RequestSheetFixture {
    test::TemporaryDirectory folder;
    // Read while the members are initialised, which is before the constructor body overwrites the
    // variable, so the destructor has the earlier value to put back.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // The keychain, the catalog and the network manager are handed to the assistant as plain
    // pointers. They are members of the fixture so that they outlive the workspace, which the
    // destructor resets by hand.
    InMemoryAIKeychain keychain;
    test::FakeModelCatalog catalog;
    // Shared with the assistant's services, so the fixture keeps its own handle on the model that
    // the requests run against.
    std::shared_ptr<test::FakeOnDeviceModel> onDevice = std::make_shared<test::FakeOnDeviceModel>();
    QNetworkAccessManager manager;
    std::unique_ptr<test::WorkspaceFixture> w;
    std::unique_ptr<test::EnglishTexts> english;
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;
    // The tab opened by the constructor and the one edit() writes to. Later calls of openTab()
    // return their own id and leave this one as it is.
    QUuid tabID;

    // The order matters: the data folder is redirected before the workspace is built, the
    // assistant is installed before ai() is used, and the sheets come last because they take
    // references to the workspace's components.
    explicit RequestSheetFixture(const QString& text)
    {
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        w = std::make_unique<test::WorkspaceFixture>();
        // The expectations compare English wording, so the texts are set up before a sheet is
        // made. The object is built on the workspace's localization and is therefore released
        // before the workspace.
        english = std::make_unique<test::EnglishTexts>(w->localization);
        onDevice->available = true;
        WorkspaceAIServices services;
        services.network = {&manager, std::nullopt};
        services.keychain = &keychain;
        services.modelCatalogClient = &catalog;
        services.onDeviceModel = onDevice;
        w->assistant().installAI(services);
        // With the on-device engine as default, a started request is answered by the fake model
        // and does not depend on a network service.
        ai().setDefaultEngine(AIEngineChoice::onDevice);
        tabID = openTab(text);
        host.resize(1000, 700);
        host.show();
        MainWindowSheetMakers makers;
        // Only this maker is filled in, because the request sheet is the only one these tests
        // present.
        makers.aiRequest = AIRequestSheet::maker(w->assistant(), w->defaults, w->announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w->sheets(), w->writingPreferences(), w->assistant(),
                                         w->editorInputRecovery(), w->history(), w->announcements()},
            &host, makers);
    }

    // Tears down from the outside in. The sheets refer to components of the workspace, so they go
    // first, and a closed sheet that still waits for its deferred deletion is deleted while those
    // components are alive. The environment variable is restored once the workspace is gone.
    ~RequestSheetFixture()
    {
        sheets.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        english.reset();
        w.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // The first star opens the unique pointer, the second is the fixture's own access to the
    // workspace it built.
    MarkdownWorkspace& workspace() { return **w; }
    // Dereferences the controller without a check, so it may be called only after installAI() has
    // run in the constructor.
    AIController& ai() { return *w->assistant().controller(); }

    // Appends to the present tabs instead of replacing them, then makes the new one active. The
    // session has to be in the list before its id is set as the active one. A second call
    // therefore leaves the first document open but inactive, which the tests use for the "another
    // document" hint.
    QUuid openTab(const QString& text)
    {
        DocumentSession session(text, std::nullopt);
        QList<DocumentSession> tabs = w->tabs().sessions();
        tabs.append(session);
        w->tabs().setSessions(tabs);
        w->tabs().setActiveSessionID(session.id);
        return session.id;
    }

    // Replaces the whole text of the fixture's first tab, whichever tab is active, as an edit
    // coming from the source editor. Passing the earlier text again brings the document back to
    // what a draft was captured from.
    void edit(const QString& newText)
    {
        w->editorContent().updateSession(tabID, [&](DocumentSession& session) {
            session.editingState.replaceMaterializedText(newText, {0, 0}, DocumentEditOrigin::source);
        });
    }

    // The sheet the window shows for the draft the action prepares over the range.
    AIRequestSheet* prepare(AITextAction action, DocumentTextRange range)
    {
        // Preparing presents the sheet within this call, so the result can be read at once without
        // running the event loop. The result is null when no request sheet came up, which is why
        // tests assert on it first.
        w->assistant().prepareAIRequestDraft(action, range);
        return sheet();
    }

    AIRequestSheet* sheet() const
    {
        // Null when nothing is presented for this maker, so the tests also use it to prove that a
        // sheet has closed.
        return qobject_cast<AIRequestSheet*>(sheets->presentedSheet(&MainWindowSheetMakers::aiRequest));
    }

    // Lets the closed sheet go, as the event loop would.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Finds a child by object name and type. A missing one is reported with its name but does not stop
// the test, because a fatal assertion cannot be used in a function that returns a value. The
// caller then holds null.
template <typename T> T* part(const AIRequestSheet* sheet, const char* name)
{
    T* widget = sheet->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString labelText(const AIRequestSheet* sheet, const char* name)
{
    return part<QLabel>(sheet, name)->text();
}

// Reads the active colour group explicitly, so the answer does not depend on whether the test
// window has the focus.
QColor textColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

// Reads the titles from the buttons that exist, so a scope that is not offered shows up as a
// missing entry rather than as a disabled one.
QStringList segmentTitles(const AIRequestSheet* sheet)
{
    QStringList titles;
    for (const QToolButton* button : part<AISegmentedControl>(sheet, "aiRequestScope")->findChildren<QToolButton*>())
        titles.append(button->text());
    return titles;
}

QString previewText(const AIRequestSheet* sheet)
{
    return part<QPlainTextEdit>(sheet, "aiRequestInputPreview")->toPlainText();
}

bool startEnabled(const AIRequestSheet* sheet)
{
    return part<QPushButton>(sheet, "aiRequestStart")->isEnabled();
}

} // namespace

// The count is in grapheme clusters, neither in UTF-16 units nor in code points. The two flags,
// for example, are four regional indicators in eight units, which pair up to a count of 2, and CR
// LF counts as one, so "a", the line end and "b" give 3.
TEST(AIRequestSheet, CountsWhatTheWriterSeesAsOneCharacter)
{
    struct Case {
        const char* what;
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {"nothing", QString(), 0},
        {"plain letters", QStringLiteral("abc"), 3},
        {"a letter with a combining accent", QStringLiteral("e\u0301"), 1},
        {"a letter with two combining marks", QStringLiteral("a\u0323\u0302b"), 2},
        {"an emoji with a skin-tone modifier", QStringLiteral("\U0001F44D\U0001F3FD"), 1},
        {"a family joined by zero-width joiners", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
        {"two flags", QStringLiteral("\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7"), 2},
        {"a Hangul syllable from its jamo", QStringLiteral("\u1112\u1161\u11AB"), 1},
        {"a CR LF line end", QStringLiteral("a\r\nb"), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aiRequestCharacterCount(c.text), c.count) << c.what;
}

TEST(AIRequestSheet, OffersTheSelectionOnlyWhenItHoldsText)
{
    // 26 characters: 11 for the first line, 3 blanks, 9 for the last line and 3 line ends. Ranges
    // are start and length, so {6, 5} is "world", while {11, 5} takes the first line end, the
    // three blanks and the next line end, which is white space only.
    const QString text = QStringLiteral("Hello world\n   \nLast line\n");
    struct Case {
        const char* what;
        AITextAction action;
        DocumentTextRange range;
        QStringList segments;
        AIRequestScope checked;
        bool noSelectionShown;
        QString preview;
        QString count;
    };
    const Case cases[] = {
        {"a selected word",
         polish,
         {6, 5},
         {"Selection", "Whole Document"},
         AIRequestScope::selection,
         false,
         QStringLiteral("world"),
         QStringLiteral("Selection: 5 characters")},
        {"a document command over a selection",
         summarize,
         {6, 5},
         {"Selection", "Whole Document"},
         AIRequestScope::fullDocument,
         false,
         text,
         QStringLiteral("Whole document: 26 characters")},
        {"a selection of white space",
         polish,
         {11, 5},
         {"Whole Document"},
         AIRequestScope::fullDocument,
         true,
         text,
         QStringLiteral("Whole document: 26 characters")},
        {"an empty selection",
         polish,
         {3, 0},
         {"Whole Document"},
         AIRequestScope::fullDocument,
         true,
         text,
         QStringLiteral("Whole document: 26 characters")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so no draft, sheet or tab is carried over from the one
        // before.
        RequestSheetFixture f(text);
        AIRequestSheet* sheet = f.prepare(c.action, c.range);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->size(), QSize(760, 560));
        EXPECT_EQ(segmentTitles(sheet), c.segments);
        EXPECT_EQ(part<AISegmentedControl>(sheet, "aiRequestScope")->currentValue(), int(c.checked));
        // Visibility is asked relative to the sheet, so the answer is about this label and not
        // about whether the window is on screen.
        EXPECT_EQ(part<AISymbolLabel>(sheet, "aiRequestNoSelection")->isVisibleTo(sheet), c.noSelectionShown);
        EXPECT_EQ(previewText(sheet), c.preview);
        EXPECT_EQ(labelText(sheet, "aiRequestCount"), c.count);
        EXPECT_EQ(labelText(sheet, "aiRequestActionTitle"), c.action.title());
        // Every action but the custom one explains that nothing is sent before Start.
        EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("aiRequestStartNote")), nullptr);
        // The instruction editor is not merely hidden for these actions: it does not exist in the
        // sheet.
        EXPECT_EQ(sheet->findChild<QPlainTextEdit*>(QStringLiteral("aiRequestInstruction")), nullptr);
    }
}

TEST(AIRequestSheet, ChoosingASegmentSwitchesPreviewAndCountAndWritesTheDraft)
{
    RequestSheetFixture f(QStringLiteral("Alpha beta gamma"));
    // The range {6, 4} is "beta". Summarize opens on the whole document, so the first click below
    // is a real change of scope and not a click on the segment that is already checked.
    AIRequestSheet* sheet = f.prepare(summarize, {6, 4});
    ASSERT_NE(sheet, nullptr);
    auto* picker = part<AISegmentedControl>(sheet, "aiRequestScope");

    picker->segment(int(AIRequestScope::selection))->click();
    EXPECT_EQ(sheet->draft()->scope(), AIRequestScope::selection);
    EXPECT_EQ(previewText(sheet), QStringLiteral("beta"));
    EXPECT_EQ(labelText(sheet, "aiRequestCount"), QStringLiteral("Selection: 4 characters"));

    picker->segment(int(AIRequestScope::fullDocument))->click();
    EXPECT_EQ(sheet->draft()->scope(), AIRequestScope::fullDocument);
    EXPECT_EQ(previewText(sheet), QStringLiteral("Alpha beta gamma"));
    EXPECT_EQ(labelText(sheet, "aiRequestCount"), QStringLiteral("Whole document: 16 characters"));

    // A change of the draft from elsewhere shows as well.
    sheet->draft()->setScope(AIRequestScope::selection);
    // The draft was set directly, without a click, so this shows that the picker listens to the
    // draft as well as writing to it.
    EXPECT_EQ(picker->currentValue(), int(AIRequestScope::selection));
    EXPECT_EQ(previewText(sheet), QStringLiteral("beta"));
}

// With a white-space selection the draft still says selection while the picker already shows its
// only segment as checked. Clicking that checked segment must nevertheless write the scope, so the
// sheet may not skip a click because the checked value stays the same.
TEST(AIRequestSheet, WithoutASelectionTheOnlySegmentWritesTheWholeDocument)
{
    struct Case {
        const char* what;
        DocumentTextRange range;
        AIRequestScope prepared;
    };
    // White space alone is a selection range the draft was prepared for, but nothing worth sending.
    const Case cases[] = {{"an empty selection", {2, 0}, AIRequestScope::fullDocument},
                          {"a selection of white space", {5, 3}, AIRequestScope::selection}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestSheetFixture f(QStringLiteral("Text.   More."));
        AIRequestSheet* sheet = f.prepare(polish, c.range);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->draft()->scope(), c.prepared);
        auto* only = part<AISegmentedControl>(sheet, "aiRequestScope")->segment(int(AIRequestScope::fullDocument));
        ASSERT_NE(only, nullptr);
        only->click();
        EXPECT_EQ(sheet->draft()->scope(), AIRequestScope::fullDocument);
        EXPECT_TRUE(only->isChecked());
        EXPECT_EQ(labelText(sheet, "aiRequestCount"), QStringLiteral("Whole document: 13 characters"));
    }
}

TEST(AIRequestSheet, TheCountLineCountsGraphemesOfTheCapturedInput)
{
    // A thumbs-up with a skin tone, "é" as e and a combining accent, a family of three, and two spaces: five
    // characters in sixteen UTF-16 units.
    const QString text = QStringLiteral("\U0001F44D\U0001F3FD e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467");
    RequestSheetFixture f(text);
    // The range is given in UTF-16 units, here 0 to 16, while the label counts graphemes.
    // Selection and document cover the same text, so both scopes must report 5.
    AIRequestSheet* sheet = f.prepare(polish, {0, text.size()});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelText(sheet, "aiRequestCount"), QStringLiteral("Selection: 5 characters"));
    part<AISegmentedControl>(sheet, "aiRequestScope")->segment(int(AIRequestScope::fullDocument))->click();
    EXPECT_EQ(labelText(sheet, "aiRequestCount"), QStringLiteral("Whole document: 5 characters"));
}

// The draft takes the editor's text exactly as typed, blanks included. Whether there is an
// instruction at all is judged without white space, so three blanks reach the draft but leave the
// placeholder, the hint and the disabled Start button as they were.
TEST(AIRequestSheet, TheInstructionEditorWritesTheDraftAtEveryKeystroke)
{
    RequestSheetFixture f(QStringLiteral("Some text to rework."));
    AIRequestSheet* sheet = f.prepare(custom, {0, 4});
    ASSERT_NE(sheet, nullptr);
    auto* editor = part<QPlainTextEdit>(sheet, "aiRequestInstruction");
    auto* placeholder = part<QLabel>(sheet, "aiRequestInstructionPlaceholder");
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("aiRequestStartNote")), nullptr);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Describe what the AI should do with the text…"));
    EXPECT_TRUE(placeholder->isVisibleTo(sheet));
    // Clicks on the placeholder fall through to the editor.
    EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(labelText(sheet, "aiRequestHint"), QStringLiteral("Enter an instruction to start."));
    EXPECT_FALSE(startEnabled(sheet));

    QTest::keyClicks(editor, QStringLiteral("   "));
    EXPECT_EQ(sheet->draft()->instruction(), QStringLiteral("   "));
    EXPECT_TRUE(placeholder->isVisibleTo(sheet));
    EXPECT_EQ(labelText(sheet, "aiRequestHint"), QStringLiteral("Enter an instruction to start."));
    EXPECT_FALSE(startEnabled(sheet));

    QTest::keyClicks(editor, QStringLiteral("Be brief"));
    EXPECT_EQ(sheet->draft()->instruction(), QStringLiteral("   Be brief"));
    EXPECT_FALSE(placeholder->isVisibleTo(sheet));
    EXPECT_EQ(labelText(sheet, "aiRequestHint"), QStringLiteral("Press Start to send the text."));
    EXPECT_TRUE(startEnabled(sheet));

    // Return in the editor is a line break, not Start.
    QTest::keyClick(editor, Qt::Key_Return);
    // The line break went into the draft, and the controller still holds that same draft in the
    // next check, so the key has not started or cancelled anything.
    EXPECT_EQ(sheet->draft()->instruction(), QStringLiteral("   Be brief\n"));
    EXPECT_EQ(f.ai().draft(), sheet->draft());

    // Emptied again, the placeholder and the refusal come back.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(sheet->draft()->instruction(), QString());
    EXPECT_TRUE(placeholder->isVisibleTo(sheet));
    EXPECT_FALSE(startEnabled(sheet));

    // The stored instruction is none of the sheet's business.
    EXPECT_EQ(f.ai().customInstruction(), QString());
}

TEST(AIRequestSheet, TheStoredInstructionArrivesInTheEditor)
{
    RequestSheetFixture f(QStringLiteral("Some text."));
    // Stored before the sheet is prepared, since this test is about the text a new draft begins
    // with.
    f.ai().setCustomInstruction(QStringLiteral("Rhyme it"));
    AIRequestSheet* sheet = f.prepare(custom, {0, 4});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(part<QPlainTextEdit>(sheet, "aiRequestInstruction")->toPlainText(), QStringLiteral("Rhyme it"));
    EXPECT_FALSE(part<QLabel>(sheet, "aiRequestInstructionPlaceholder")->isVisibleTo(sheet));
    EXPECT_TRUE(startEnabled(sheet));

    // The other direction: an instruction set on the draft replaces the text in the open editor.
    sheet->draft()->setInstruction(QStringLiteral("Sing it"));
    EXPECT_EQ(part<QPlainTextEdit>(sheet, "aiRequestInstruction")->toPlainText(), QStringLiteral("Sing it"));
}

TEST(AIRequestSheet, TheHintSaysWhyAndTurnsOrangeWhileStartIsRefused)
{
    struct Case {
        const char* what;
        QString text;
        AITextAction action;
        DocumentTextRange range;
        // Runs once the sheet is open, to change the document or the tabs beneath it. Cases that
        // need no such change pass a function that does nothing.
        std::function<void(RequestSheetFixture&)> after;
        QString hint;
        bool orange;
        bool startEnabled;
    };
    // A callable that does nothing rather than an empty std::function, because the loop calls it
    // unconditionally and an empty one would throw.
    const auto nothing = [](RequestSheetFixture&) {};
    const Case cases[] = {
        {"ready",
         QStringLiteral("Text"),
         polish,
         {0, 4},
         nothing,
         QStringLiteral("Press Start to send the text."),
         false,
         true},
        {"only white space to send",
         QStringLiteral(" \n\t\n"),
         polish,
         {0, 0},
         nothing,
         QStringLiteral("Press Start to send the text."),
         true,
         false},
        {"no instruction",
         QStringLiteral("Text"),
         custom,
         {0, 4},
         nothing,
         QStringLiteral("Enter an instruction to start."),
         true,
         false},
        {"the document changed",
         QStringLiteral("Text"),
         polish,
         {0, 4},
         [](RequestSheetFixture& f) { f.edit(QStringLiteral("Text!")); },
         QStringLiteral("The document has changed since the request was made."),
         true,
         false},
        {"another tab",
         QStringLiteral("Text"),
         polish,
         {0, 4},
         [](RequestSheetFixture& f) { f.openTab(QStringLiteral("Other")); },
         QStringLiteral("Another document is active. Switch back to the document the request was made from."),
         true,
         false},
        {"no tab",
         QStringLiteral("Text"),
         polish,
         {0, 4},
         [](RequestSheetFixture& f) { f.w->tabs().setSessions({}); },
         QStringLiteral("No document is available for this request."),
         true,
         false},
        // The source check comes before the missing instruction.
        {"no instruction and the document changed",
         QStringLiteral("Text"),
         custom,
         {0, 4},
         [](RequestSheetFixture& f) { f.edit(QStringLiteral("Texts")); },
         QStringLiteral("The document has changed since the request was made."),
         true,
         false},
    };
    // Wording, colour and button are checked together because they do not follow from one another:
    // for a document of white space the hint keeps its ready wording, yet it is orange and Start
    // is disabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestSheetFixture f(c.text);
        AIRequestSheet* sheet = f.prepare(c.action, c.range);
        ASSERT_NE(sheet, nullptr);
        c.after(f);
        // The sheet has to stay up through the change, even when the last tab is gone. This also
        // makes sure the pointer is still the presented sheet before its labels are read.
        ASSERT_EQ(f.sheet(), sheet);
        const AISheetColors colors = AISheetColors::of(f.w->defaults);
        auto* hint = part<QLabel>(sheet, "aiRequestHint");
        EXPECT_EQ(hint->text(), c.hint);
        EXPECT_EQ(textColor(hint), c.orange ? colors.orange : colors.secondary);
        EXPECT_EQ(startEnabled(sheet), c.startEnabled);
    }
}

// A refusal is not final. The sheet reacts to document edits and tab switches while it is open,
// and takes the refusal back once the active document again matches what the draft was captured
// from.
TEST(AIRequestSheet, TheIssueLineFollowsEditsAndTabSwitchesBothWays)
{
    RequestSheetFixture f(QStringLiteral("First draft."));
    AIRequestSheet* sheet = f.prepare(polish, {0, 5});
    ASSERT_NE(sheet, nullptr);
    auto* hint = part<QLabel>(sheet, "aiRequestHint");
    const QString ready = QStringLiteral("Press Start to send the text.");
    ASSERT_EQ(hint->text(), ready);

    f.edit(QStringLiteral("First draft, longer."));
    EXPECT_EQ(hint->text(), QStringLiteral("The document has changed since the request was made."));
    EXPECT_FALSE(startEnabled(sheet));
    // The preview keeps the text captured with the draft.
    EXPECT_EQ(previewText(sheet), QStringLiteral("First"));

    // Putting the same words back is enough to be ready again, so it is the text that is compared
    // and not the mere fact that edits took place.
    f.edit(QStringLiteral("First draft."));
    EXPECT_EQ(hint->text(), ready);
    EXPECT_TRUE(startEnabled(sheet));

    const QUuid first = f.tabID;
    f.openTab(QStringLiteral("Another note."));
    EXPECT_EQ(hint->text(),
              QStringLiteral("Another document is active. Switch back to the document the request was made from."));
    EXPECT_FALSE(startEnabled(sheet));
    // Going back to the first tab is enough; its text was not touched while the other one was
    // active.
    f.w->tabs().setActiveSessionID(first);
    EXPECT_EQ(hint->text(), ready);
    EXPECT_TRUE(startEnabled(sheet));
}

TEST(AIRequestSheet, ReturnPressesStartOnlyWhileItIsEnabled)
{
    // Wherever the focus is outside the instruction editor, the key reaches the dialog and its one default button.
    struct Case {
        const char* what;
        std::function<QWidget*(AIRequestSheet*)> focus;
    };
    const Case cases[] = {
        {"the sheet", [](AIRequestSheet* sheet) -> QWidget* { return sheet; }},
        {"a scope segment",
         [](AIRequestSheet* sheet) -> QWidget* {
             return part<AISegmentedControl>(sheet, "aiRequestScope")->segment(int(AIRequestScope::selection));
         }},
        {"the input preview",
         [](AIRequestSheet* sheet) -> QWidget* { return part<QPlainTextEdit>(sheet, "aiRequestInputPreview"); }},
        {"Cancel", [](AIRequestSheet* sheet) -> QWidget* { return part<QPushButton>(sheet, "aiRequestCancel"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestSheetFixture f(QStringLiteral("Some text."));
        AIRequestSheet* sheet = f.prepare(polish, {0, 4});
        ASSERT_NE(sheet, nullptr);
        auto* start = part<QPushButton>(sheet, "aiRequestStart");
        for (const QPushButton* button : sheet->findChildren<QPushButton*>()) {
            // In a Qt dialog a focused auto-default button takes Return for itself. If Cancel were
            // one, Return on it would cancel the request, so none may be auto-default and Start
            // alone is the default.
            EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
            EXPECT_EQ(button->isDefault(), button == start) << button->objectName().toStdString();
        }
        QWidget* target = c.focus(sheet);
        target->setFocus();

        // A changed document disables Start while the focus stays on the target, so the same key
        // press is tried first against a disabled and then against an enabled button.
        f.edit(QStringLiteral("Some text!"));
        ASSERT_FALSE(start->isEnabled());
        QTest::keyClick(target, Qt::Key_Return);
        // Return on a disabled Start must do nothing at all: the draft is neither run nor
        // cancelled, and the sheet stays.
        EXPECT_EQ(f.ai().draft(), sheet->draft());
        EXPECT_EQ(f.sheet(), sheet);

        f.edit(QStringLiteral("Some text."));
        ASSERT_TRUE(start->isEnabled());
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(f.ai().draft(), nullptr);
        EXPECT_EQ(f.sheet(), nullptr);
        // From here on the sheet and its children, including the focus target, must not be used:
        // their deferred deletion is carried out now. The run is looked for after that and after
        // the clock has moved, and its input is "Some", the range {0, 4}.
        f.settle();
        f.w->runner.advance(0.3);
        ASSERT_NE(f.ai().session(), nullptr);
        EXPECT_EQ(f.ai().session()->input, QStringLiteral("Some"));
    }
}

TEST(AIRequestSheet, EscapeCancelAndCloseEachCancelTheDraft)
{
    struct Case {
        const char* what;
        std::function<void(AIRequestSheet*)> dismiss;
    };
    const Case cases[] = {
        {"Escape", [](AIRequestSheet* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"Escape in the instruction editor",
         [](AIRequestSheet* sheet) {
             QTest::keyClick(part<QPlainTextEdit>(sheet, "aiRequestInstruction"), Qt::Key_Escape);
         }},
        {"Cancel", [](AIRequestSheet* sheet) { part<QPushButton>(sheet, "aiRequestCancel")->click(); }},
        {"the close button", [](AIRequestSheet* sheet) { part<QToolButton>(sheet, "aiRequestClose")->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestSheetFixture f(QStringLiteral("Some text."));
        // With a stored instruction Start would be enabled, so a dismissal that started the
        // request by mistake would be noticed below.
        f.ai().setCustomInstruction(QStringLiteral("Do it"));
        AIRequestSheet* sheet = f.prepare(custom, {0, 4});
        ASSERT_NE(sheet, nullptr);
        auto* close = part<QToolButton>(sheet, "aiRequestClose");
        EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
        EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
        c.dismiss(sheet);
        EXPECT_EQ(f.ai().draft(), nullptr);
        EXPECT_EQ(f.sheet(), nullptr);
        f.settle();
        // Moves the clock well past the 0.3 that the starting tests use, so a run that had been
        // scheduled in spite of the dismissal would have shown up by now.
        f.w->runner.advance(1);
        EXPECT_EQ(f.ai().session(), nullptr);
    }
}

// The blanks around the typed instruction stay in the draft but are trimmed on the way to the run,
// so "  Shout  " arrives as "Shout". The input is the captured range {6, 4}, "beta".
TEST(AIRequestSheet, StartHandsTheInstructionAndScopeToTheRun)
{
    RequestSheetFixture f(QStringLiteral("Alpha beta"));
    AIRequestSheet* sheet = f.prepare(custom, {6, 4});
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(part<QPlainTextEdit>(sheet, "aiRequestInstruction"), QStringLiteral("  Shout  "));
    part<QPushButton>(sheet, "aiRequestStart")->click();
    EXPECT_EQ(f.sheet(), nullptr);
    f.settle();
    f.w->runner.advance(0.3);
    ASSERT_NE(f.ai().session(), nullptr);
    EXPECT_EQ(f.ai().session()->input, QStringLiteral("beta"));
    EXPECT_EQ(f.ai().session()->customInstructionOverride, QStringLiteral("Shout"));
}

// The button's enabled state only reflects what the sheet has been told. Pressing Start asks the
// registered editors again, and input that is still being composed turns the press into a refusal
// with its own hint.
TEST(AIRequestSheet, StartChecksAgainAndStaysOpenWhileAnEditorHoldsUnconfirmedInput)
{
    RequestSheetFixture f(QStringLiteral("Some text."));
    AIRequestSheet* sheet = f.prepare(polish, {0, 4});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(startEnabled(sheet));
    // Typing that no signal has announced yet: the button still looks ready.
    auto editor = std::make_shared<test::FakeSourceEditor>("source", f.tabID, QStringLiteral("Some text."));
    f.w->editorContentBoundary().registerParticipant(editor, f.tabID);
    // Set directly on the fake, which informs nobody. That leaves the sheet with its earlier,
    // ready state until Start is pressed.
    editor->hasMarkedText = true;
    editor->pendingChanges = true;

    part<QPushButton>(sheet, "aiRequestStart")->click();
    EXPECT_EQ(f.sheet(), sheet);
    EXPECT_EQ(f.ai().draft(), sheet->draft());
    EXPECT_EQ(labelText(sheet, "aiRequestHint"), QStringLiteral("Typing is still in progress. Try again in a moment."));
    EXPECT_FALSE(startEnabled(sheet));
    // Time alone must not start the refused request later; the session stays null after the clock
    // has moved.
    f.w->runner.advance(1);
    EXPECT_EQ(f.ai().session(), nullptr);
}

} // namespace lumaroo
