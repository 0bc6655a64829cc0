/*
 * These tests drive the editor chooser in two ways: as a sheet that the window's sheets present
 * over a real workspace, and as a view built directly on the writing preferences. Cards move a
 * highlight and the live sample, while the Start button is what hands the highlighted mode to the
 * preferences or to a callback. Sheet tests act, let the event loop run, then ask the fixture for
 * the sheet again, because presentation follows the preferences through events. Snapshots of the
 * defaults taken before an action show whether it stored anything.
 */
#include "ui/sheets/EditorModeChoiceView.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "editor/alternate/EditorModeSampleEditor.h"
#include "editor/alternate/EditorModeSampleView.h"
#include "editor/common/MarkdownPlatformTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/content/MainWindowSheets.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The real workspace, its preferences made fresh (with or without the visual editor), and the window's
// sheets presenting the chooser through the maker the application plugs in.
struct ChooserFixture {
    // Order matters here: the texts are built on the workspace's localization, and the sheets on
    // both the workspace and the host widget, so both must be declared before their users.
    test::WorkspaceFixture w;
    test::EnglishTexts english{w.localization};
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;

    explicit ChooserFixture(bool visualAvailable)
    {
        // Set before start(), as in the tests that make a workspace of their own, so that the
        // workspace comes up already knowing whether the visual editor exists.
        w.visualEditorAvailable = visualAvailable;
        w.start();
        host.resize(1000, 760);
        host.show();
        // Only the chooser's maker is filled in; the other sheets keep whatever a default-made set
        // of makers holds.
        MainWindowSheetMakers makers;
        makers.editorOnboarding = EditorModeChoiceView::maker(w.commands(), w.writingPreferences(), w.announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w.sheets(), w.writingPreferences(), w.assistant(), w.editorInputRecovery(),
                                         w.history(), w.announcements()},
            &host, makers);
        // Lets the pending presentation happen, so a test can expect sheet() to be non-null
        // straight after construction.
        QCoreApplication::processEvents();
    }

    // The sheets hold a pointer to the host and references into the workspace, so they go while
    // both are still alive.
    ~ChooserFixture() { sheets.reset(); }

    // Null when no sheet is presented, and also when the presented one is of another type, since
    // qobject_cast yields null for both. Tests read null as "closed", and ask again after a close
    // instead of reusing an earlier pointer.
    EditorModeChoiceView* sheet() const
    {
        return qobject_cast<EditorModeChoiceView*>(sheets->presentedSheet(&MainWindowSheetMakers::editorOnboarding));
    }
    WritingPreferences& preferences() { return w.writingPreferences(); }
    // A copy of the whole dictionary, so comparing two of them also catches a write to a key the
    // test does not name.
    QMap<QString, UserDefaultsValue> stored() const { return w.defaults.dictionaryRepresentation(); }
};

// A widget without an accessible interface counts as unchecked, so a selected card lacking one
// fails the check instead of crashing it.
bool accessiblyChecked(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->state().checked;
}

// Which card is highlighted, as each of its signs shows it: checked, the symbol and the accessible state.
void expectSelected(const EditorModeChoiceView& view, EditorExperience selected)
{
    // With source selected out of two cards, the source card must be checked and show
    // "largecircle.fill.circle", while the visual card must be unchecked and show "circle".
    // Checking the unselected cards too catches two cards highlighted at once.
    EXPECT_EQ(view.selection(), selected);
    for (EditorModeCard* card : view.cards()) {
        const bool isSelected = card->mode() == selected;
        SCOPED_TRACE(card->objectName().toStdString());
        EXPECT_EQ(card->isChecked(), isSelected);
        EXPECT_EQ(accessiblyChecked(card), isSelected);
        EXPECT_EQ(card->symbolName(), isSelected ? "largecircle.fill.circle" : "circle");
    }
}

QStringList cardNames(const EditorModeChoiceView& view)
{
    // Keeps the order in which the view returns its cards, so a comparison with an expected list
    // checks their order as well.
    QStringList names;
    for (EditorModeCard* card : view.cards())
        names.append(card->objectName());
    return names;
}

} // namespace

TEST(EditorModeChoiceView, OffersTheAvailableModesAndHighlightsTheRecommendedOne)
{
    // Both cases ask for the visual card in the view's constructor. Without the visual editor
    // there is no such card, so the highlight has to fall back to source, the one card left.
    struct Case {
        bool visualAvailable;
        QStringList cards;
        EditorExperience selected;
    };
    const Case cases[] = {
        {false, {"editorModeCard.source"}, EditorExperience::source},
        {true, {"editorModeCard.source", "editorModeCard.visual"}, EditorExperience::visual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visualAvailable);
        // A fresh installation without the visual editor is never offered the chooser; the view itself
        // still has to make sense there.
        test::WorkspaceFixture w;
        // Needed because the source card's name is compared with an English literal below.
        test::EnglishTexts english{w.localization};
        w.visualEditorAvailable = c.visualAvailable;
        w.start();
        EditorModeChoiceView view(w.writingPreferences(), {}, EditorExperience::visual);
        view.show();
        EXPECT_EQ(cardNames(view), c.cards);
        expectSelected(view, c.selected);
        EXPECT_TRUE(view.startButton()->isEnabled());
        EXPECT_EQ(view.titleLabel()->text(), localizedString(QStringLiteral("onboarding.editor.title")));
        EditorModeCard* source = view.card(EditorExperience::source);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->nameLabel()->text(), "Source Editor");
        // A card that is not recommended has no label at all, not an empty one.
        EXPECT_EQ(source->recommendedLabel(), nullptr);
        if (c.visualAvailable) {
            EditorModeCard* visual = view.card(EditorExperience::visual);
            ASSERT_NE(visual, nullptr);
            ASSERT_NE(visual->recommendedLabel(), nullptr);
            EXPECT_EQ(visual->recommendedLabel()->text(),
                      localizedString(QStringLiteral("onboarding.editor.recommended")));
        }
    }
}

TEST(EditorModeChoiceView, EveryPresentationStartsOnTheVisualCardWhateverWasStored)
{
    ChooserFixture f(true);
    ASSERT_NE(f.sheet(), nullptr);
    expectSelected(*f.sheet(), EditorExperience::visual);

    // A choice of the source editor made earlier does not carry over into the next presentation.
    ASSERT_TRUE(f.preferences().setPreferredEditorExperience(EditorExperience::source));
    // The sheet closes in response to the stored preference, and only once events have run.
    QCoreApplication::processEvents();
    ASSERT_EQ(f.sheet(), nullptr);
    // Asks for the chooser again while source is the stored mode, so finding visual highlighted
    // below shows that the stored mode was not used.
    f.preferences().setEditorOnboardingPresented(true);
    QCoreApplication::processEvents();
    ASSERT_NE(f.sheet(), nullptr);
    expectSelected(*f.sheet(), EditorExperience::visual);

    // Nor does a highlight left on the view when it went off screen.
    EditorModeChoiceView view(f.preferences(), {}, EditorExperience::source);
    // Source is both the constructor's argument and the highlight set before hiding, so ending on
    // visual can only come from showing the view again.
    view.show();
    view.setSelection(EditorExperience::source);
    view.hide();
    view.show();
    expectSelected(view, EditorExperience::visual);
}

TEST(EditorModeChoiceView, ClickingAnywhereOnACardOnlyMovesTheHighlight)
{
    ChooserFixture f(true);
    EditorModeChoiceView* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    // The clicks go to the native window handle, so the window has to be on screen with its cards
    // laid out before positions in it mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const auto before = f.stored();
    const qint64 generation = f.preferences().editorPreferenceGeneration();

    // Clicks land where a person clicks: on the card's texts as well as its edge, through the window.
    EditorModeCard* source = sheet->card(EditorExperience::source);
    EditorModeCard* visual = sheet->card(EditorExperience::visual);
    // The rows build on one another, starting from the visual card: source, visual, source,
    // source. The last one would fail if a click merely toggled the card, since it would then end
    // unchecked.
    const struct {
        QWidget* target;
        EditorExperience selected;
    } clicks[] = {
        {source->detailLabel(), EditorExperience::source},
        {visual->nameLabel(), EditorExperience::visual},
        {source, EditorExperience::source},
        // A second click on the highlighted card keeps it highlighted.
        {source, EditorExperience::source},
    };
    for (const auto& click : clicks) {
        // The click takes window coordinates, so the target's centre is mapped to the sheet.
        // Sending it to the window rather than to the label makes it go through normal hit
        // testing, so a label that swallowed the press would show up here.
        const QPoint inWindow = click.target->mapTo(sheet, click.target->rect().center());
        QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, inWindow);
        expectSelected(*sheet, click.selected);
    }
    EXPECT_TRUE(sheet->startButton()->isEnabled());
    EXPECT_EQ(f.stored(), before);
    EXPECT_EQ(f.preferences().editorPreferenceGeneration(), generation);
    EXPECT_TRUE(f.preferences().isEditorOnboardingPresented());
    // The same object must still be presented; closing and reopening the sheet would not pass.
    EXPECT_EQ(f.sheet(), sheet);
}

TEST(EditorModeChoiceView, LaterClosesTheSheetAndStoresNothing)
{
    ChooserFixture f(true);
    ASSERT_NE(f.sheet(), nullptr);
    const auto before = f.stored();
    f.sheet()->laterButton()->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(f.sheet(), nullptr);
    // Later ends this presentation without counting as a completed onboarding, so the two flags
    // are checked separately.
    EXPECT_FALSE(f.preferences().isEditorOnboardingPresented());
    EXPECT_FALSE(f.preferences().hasCompletedEditorOnboarding());
    EXPECT_EQ(f.preferences().editorPreferenceGeneration(), 0);
    EXPECT_EQ(f.stored(), before);
    // Equal snapshots alone would also pass if these keys had been there from the start, so their
    // absence is checked by itself.
    for (const char* key : {"editor.experience", "editor.preferenceGeneration", "editor.onboardingVersion"}) {
        EXPECT_FALSE(f.w.defaults.contains(QLatin1String(key))) << key;
    }
}

TEST(EditorModeChoiceView, StartStoresTheHighlightedModeAndTheSheetFollows)
{
    // Each mode gets a fresh fixture, so the generation starts from 0 both times and one choice
    // brings it to 1. Visual covers starting on the card already highlighted, source covers moving
    // first.
    for (EditorExperience chosen : {EditorExperience::visual, EditorExperience::source}) {
        const QString raw = editorExperienceRawValue(chosen);
        SCOPED_TRACE(raw.toStdString());
        ChooserFixture f(true);
        ASSERT_NE(f.sheet(), nullptr);
        f.sheet()->card(chosen)->click();
        f.sheet()->startButton()->click();
        QCoreApplication::processEvents();

        EXPECT_EQ(f.sheet(), nullptr);
        EXPECT_EQ(f.w.defaults.string(QStringLiteral("editor.experience")), raw);
        EXPECT_EQ(f.w.defaults.doubleValue(QStringLiteral("editor.onboardingVersion")), 1.0);
        EXPECT_EQ(f.w.defaults.doubleValue(QStringLiteral("editor.preferenceGeneration")), 1.0);
        EXPECT_EQ(f.preferences().effectiveEditorExperience(), chosen);
    }
}

TEST(EditorModeChoiceView, ChoosesThroughOnSelectWhenGivenAndThroughThePreferencesOtherwise)
{
    test::WorkspaceFixture w;
    w.visualEditorAvailable = true;
    w.start();
    WritingPreferences& preferences = w.writingPreferences();

    QList<EditorExperience> selected;
    EditorModeChoiceView withCallback(preferences, [&](EditorExperience mode) { selected.append(mode); });
    withCallback.show();
    withCallback.card(EditorExperience::source)->click();
    withCallback.startButton()->click();
    // The list must hold exactly one entry, so a callback run twice, or already on the card click,
    // would fail.
    EXPECT_EQ(selected, QList<EditorExperience>{EditorExperience::source});
    // The callback owns the storing; this one stored nothing, so the chooser is still to be shown.
    EXPECT_TRUE(preferences.isEditorOnboardingPresented());
    EXPECT_FALSE(w.defaults.contains(QStringLiteral("editor.experience")));

    // With no callback the view writes to the preferences itself. No card is clicked, so the
    // visual mode stored is the one the view opens on, and it is there as soon as click() returns.
    EditorModeChoiceView direct(preferences);
    direct.show();
    direct.startButton()->click();
    EXPECT_EQ(preferences.preferredEditorExperience(), EditorExperience::visual);
    EXPECT_FALSE(preferences.isEditorOnboardingPresented());
    EXPECT_EQ(w.defaults.string(QStringLiteral("editor.experience")), "visual");
}

TEST(EditorModeChoiceView, AChoiceTheWorkspaceRefusesKeepsTheSheetOpen)
{
    ChooserFixture f(true);
    // The active tab's editor is in the middle of a composition, so its content cannot be confirmed.
    DocumentSession tab(QStringLiteral("draft\n"));
    // The editor is registered below under this tab's id, and the tab is made the active one, so
    // that the composing editor stands for the content the choice has to confirm.
    f.w.tabs().setSessions({tab});
    f.w.tabs().setActiveSessionID(tab.id);
    const auto editor = std::make_shared<test::FakeSourceEditor>("composing", tab.id, tab.text());
    editor->hasMarkedText = true;
    MarkdownEditorContentBoundary& boundary = f.w.editorContentBoundary();
    const auto registration = boundary.registerParticipant(editor, tab.id);
    QCoreApplication::processEvents();

    EditorModeChoiceView* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    // Taken after the tab is set up, so anything that setup stored is not mistaken for an effect
    // of the button.
    const auto before = f.stored();
    sheet->startButton()->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(f.sheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    expectSelected(*sheet, EditorExperience::visual);
    EXPECT_TRUE(f.preferences().isEditorOnboardingPresented());
    EXPECT_FALSE(f.preferences().hasCompletedEditorOnboarding());
    EXPECT_FALSE(f.w.defaults.contains(QStringLiteral("editor.experience")));
    EXPECT_EQ(f.stored(), before);

    // Once the composition ends the same button goes through.
    editor->hasMarkedText = false;
    // No card is clicked again: the highlight survived the refusal, so the retry stores visual.
    sheet->startButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_EQ(f.w.defaults.string(QStringLiteral("editor.experience")), "visual");
    // Done by hand while both sides exist: the editor is a local declared after the fixture, so it
    // is released before the workspace that owns the boundary.
    boundary.unregisterParticipant(registration, false);
}

TEST(EditorModeChoiceView, KeepsItsIdealSizeAndScrollsWhenShorter)
{
    ChooserFixture f(true);
    EditorModeChoiceView* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(EditorModeChoiceView::idealWidth, EditorModeChoiceView::idealHeight));
    // The cards, the live sample and the buttons scroll as one column: a window shorter than they are scrolls to
    // reach the buttons instead of cutting them.
    const QWidget* column = sheet->scrollArea()->widget();
    EXPECT_TRUE(sheet->sample()->isVisibleTo(sheet));
    // Both positions are taken in the scrolled column, not in the sheet, so the scroll offset does
    // not affect them. A larger y means the button lies below the sample.
    EXPECT_GT(sheet->startButton()->mapTo(column, QPoint()).y(), sheet->sample()->mapTo(column, QPoint()).y());
    sheet->resize(EditorModeChoiceView::idealWidth, 300);
    // The scroll range is worked out again as the resize is laid out, so events run before it is
    // read. A maximum above 0 means the content is taller than the visible part.
    QCoreApplication::processEvents();
    EXPECT_GT(sheet->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST(EditorModeChoiceView, TheSampleFollowsTheCardsAndKeepsItsTextAndAComposingEditorKeepsItsCard)
{
    ChooserFixture f(true);
    EditorModeChoiceView* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_NE(sheet->sample()->editor(), nullptr);
    const auto before = f.stored();
    const auto clickCard = [&](EditorExperience mode) {
        EditorModeCard* card = sheet->card(mode);
        QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, card->mapTo(sheet, card->rect().center()));
    };
    // Looked up at each call, because the sample may host a different text view after its mode
    // changes.
    const auto hosted = [&] {
        return sheet->sample()->editor()->hostedView()->findChild<MarkdownPlatformTextView*>();
    };
    const auto sampleText = [&] { return hosted()->documentRawText(); };

    EXPECT_EQ(sheet->sample()->mode(), EditorExperience::visual);
    MarkdownPlatformTextView* view = hosted();
    ASSERT_NE(view, nullptr);
    // An empty range at the start puts the caret before the first character, so typing inserts and
    // replaces nothing. The visual text then begins with "Typed ", and the source text with "#
    // Typed ", as the first line is a heading whose marker only the source editor's text includes.
    view->setSelectedRange(TextRange{0, 0});
    QTest::keyClicks(view, "Typed ");
    ASSERT_TRUE(sampleText().startsWith("Typed "));

    clickCard(EditorExperience::source);
    expectSelected(*sheet, EditorExperience::source);
    EXPECT_EQ(sheet->sample()->mode(), EditorExperience::source);
    // The source editor shows the same document as Markdown, with the typed words in it.
    EXPECT_TRUE(sampleText().startsWith("# Typed "));

    // A composition in the sample keeps its editor: the card stays, the sample says why.
    QInputMethodEvent preedit("ni", {});
    // A preedit text without a commit leaves "ni" as marked text, and sendEvent delivers it before
    // returning, so the composition is under way when the card is clicked.
    QApplication::sendEvent(hosted(), &preedit);
    clickCard(EditorExperience::visual);
    expectSelected(*sheet, EditorExperience::source);
    EXPECT_EQ(sheet->sample()->mode(), EditorExperience::source);
    EXPECT_EQ(sheet->sample()->editor()->message(), QString("Finish the text you are composing first."));
    // The refused switch must not end the composition either: the marked text is still there
    // afterwards.
    EXPECT_TRUE(hosted()->hasMarkedText());
    // Covers the whole test: neither typing in the sample nor switching its mode reaches the
    // stored preferences.
    EXPECT_EQ(f.stored(), before);
}

} // namespace lumaroo
