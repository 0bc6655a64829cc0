// The editing-mode chooser in the real application: a fresh installation launches into it as the main window's
// sheet, what it stores reaches the user defaults and the tabs opened afterwards, and a relaunch asks again only
// when the choice was put off. The settings window changes the same preference.

#include "app/menus/AppMenuController.h"
#include "app/settings/AppSettingsView.h"
#include "app/settings/SegmentedPicker.h"
#include "app/window/AppWindowCoordinator.h"
#include "app/window/MainWindow.h"
#include "editor/alternate/EditorModeSampleEditor.h"
#include "editor/alternate/EditorModeSampleState.h"
#include "editor/alternate/EditorModeSampleView.h"
#include "editor/alternate/MacDocumentEditingCoordinator.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/common/MarkdownPlatformTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "ui/sheets/EditorModeChoiceView.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// A first launch that leaves the chooser to the user.
struct FreshLaunch {
    AppFixture f{std::nullopt, false, {}, /*answersOnboarding=*/false};

    MainWindowSheets& sheets() { return *f.content().findChild<MainWindowSheets*>(); }
    EditorModeChoiceView* chooser()
    {
        return qobject_cast<EditorModeChoiceView*>(sheets().presentedSheet(&MainWindowSheetMakers::editorOnboarding));
    }
    UserDefaults& defaults() { return f.app->defaults(); }
    // On screen with its layout settled, so that a click lands on the button it is aimed at.
    bool chooserShown()
    {
        if (!AppFixture::waitFor([&] { return chooser() && chooser()->isVisible(); }))
            return false;
        if (!QTest::qWaitForWindowExposed(chooser()))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    bool chooserGone()
    {
        return AppFixture::waitFor([&] { return !chooser(); });
    }
};

// The keys whose values differ between two readings of the defaults, so that a failure names them. The main
// window's frame is left out: the window behind the chooser stores it whenever it settles, which on a busy
// machine can be while the chooser is up, and it is no choice the chooser stores.
QStringList changedKeys(const QMap<QString, UserDefaultsValue>& before, const QMap<QString, UserDefaultsValue>& after)
{
    QStringList keys;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto was = before.constFind(it.key());
        if (was == before.cend() || !(*was == it.value()))
            keys.append(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            keys.append(it.key());
    keys.removeAll(AppWindowCoordinator::savedMainWindowFrameKey);
    return keys;
}

} // namespace

// The chooser is made while the launch's window is not yet shown: it must end up over that window, within the
// screen and tied to it, not in the screen's corner under it.
TEST(EditorOnboardingWindow, TheChooserOfAFirstLaunchStandsOverItsWindow)
{
    FreshLaunch l;
    ASSERT_TRUE(l.chooserShown());
    EditorModeChoiceView* chooser = l.chooser();
    QWidget& window = l.f.window();
    EXPECT_TRUE(AppFixture::waitFor([&] { return window.frameGeometry().contains(chooser->frameGeometry().center()); }))
        << "chooser at " << chooser->frameGeometry().x() << "," << chooser->frameGeometry().y() << ", window at "
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    ASSERT_NE(chooser->windowHandle(), nullptr);
    EXPECT_EQ(chooser->windowHandle()->transientParent(), window.windowHandle());
    EXPECT_TRUE(window.screen()->availableGeometry().contains(chooser->geometry()));
    // Above the window and holding the focus: the window it blocks takes no key, so a chooser hidden beneath it
    // would swallow every key the writer types.
    EXPECT_TRUE(AppFixture::waitFor([&] { return QGuiApplication::focusWindow() == chooser->windowHandle(); }))
        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "no window");
    test::keepScreenPicture(QStringLiteral("editor-mode-choice-screen.png"));
}

TEST(EditorOnboardingWindow, AFreshLaunchChoosesTheVisualEditorForTheTabsOpenedAfterwards)
{
    FreshLaunch l;
    ASSERT_TRUE(l.chooserShown());
    EditorModeChoiceView* chooser = l.chooser();
    EXPECT_EQ(chooser->parentWidget()->window(), &l.f.window());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    ASSERT_EQ(chooser->cards().size(), 2);
    chooser->grab().save(test::pictureFilePath(QStringLiteral("editor-mode-choice.png")));

    EditorModeCard* visual = chooser->card(EditorExperience::visual);
    // Through the sheet's window, as a person clicks: the source card first, then the visual one.
    for (EditorExperience mode : {EditorExperience::source, EditorExperience::visual}) {
        EditorModeCard* card = chooser->card(mode);
        QTest::mouseClick(chooser->windowHandle(), Qt::LeftButton, {}, card->mapTo(chooser, card->rect().center()));
        EXPECT_EQ(chooser->selection(), mode);
    }
    EXPECT_TRUE(visual->isChecked());
    EXPECT_FALSE(l.defaults().contains(QStringLiteral("editor.experience")));
    QTest::mouseClick(chooser->startButton(), Qt::LeftButton);

    ASSERT_TRUE(l.chooserGone());
    EXPECT_EQ(l.defaults().string(QStringLiteral("editor.experience")), "visual");
    EXPECT_EQ(l.defaults().doubleValue(QStringLiteral("editor.onboardingVersion")), 1.0);
    EXPECT_EQ(l.f.writingPreferences().effectiveEditorExperience(), EditorExperience::visual);

    l.f.openFile(QStringLiteral("Notes.md"), "# Notes\n\nSome text.\n");
    const QUuid document = l.f.tabs().activeSession().id;
    MacExperimentalEditorRouteHost* host = nullptr;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        host = l.f.content().editorPane()->routeHost(document);
        return host && host->route()->effectiveRoute() == MacExperimentalEditorRoute::visual && host->visualEditor() &&
               host->visualEditor()->isVisible();
    }));

    // The choice was stored, so the next launch goes straight to the window.
    l.f.start();
    QCoreApplication::processEvents();
    EXPECT_FALSE(AppFixture::waitFor([&] { return l.chooser() != nullptr; }, 500));
    EXPECT_TRUE(l.f.writingPreferences().hasCompletedEditorOnboarding());
}

TEST(EditorOnboardingWindow, LaterClosesTheChooserUntilTheNextLaunch)
{
    FreshLaunch l;
    ASSERT_TRUE(l.chooserShown());
    const QMap<QString, UserDefaultsValue> before = l.defaults().dictionaryRepresentation();
    QTest::mouseClick(l.chooser()->laterButton(), Qt::LeftButton);

    ASSERT_TRUE(l.chooserGone());
    EXPECT_EQ(changedKeys(before, l.defaults().dictionaryRepresentation()), QStringList());
    EXPECT_EQ(l.f.writingPreferences().effectiveEditorExperience(), EditorExperience::source);

    // The installation is still a fresh one that has not chosen: it is asked again.
    l.f.start();
    ASSERT_TRUE(l.chooserShown());
    EXPECT_EQ(l.chooser()->selection(), EditorExperience::visual);
}

// The sample under the cards, driven through the chooser's window as a person does: typing lands in the sample's
// editor, a card change carries the text over, undo takes it back, and Escape leaves as Later does, storing nothing.
TEST(EditorOnboardingWindow, TheChoosersSampleTakesTheKeysFollowsTheCardsAndEscapeStoresNothing)
{
    FreshLaunch l;
    ASSERT_TRUE(l.chooserShown());
    EditorModeChoiceView* chooser = l.chooser();
    const QMap<QString, UserDefaultsValue> before = l.defaults().dictionaryRepresentation();
    EditorModeSampleEditor* sample = chooser->sample()->editor();
    ASSERT_NE(sample, nullptr);
    const auto sampleView = [&] { return sample->hostedView()->findChild<MarkdownPlatformTextView*>(); };
    const auto click = [&](QWidget* target, QPoint at) {
        QTest::mouseClick(chooser->windowHandle(), Qt::LeftButton, {}, target->mapTo(chooser, at));
    };

    // A click at the start of the sample's first line puts the caret there; the keys go to the focused editor.
    MarkdownPlatformTextView* visual = sampleView();
    ASSERT_NE(visual, nullptr);
    click(visual->viewport(), visual->cursorRect(QTextCursor(visual->document())).center());
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == visual; }));
    visual->setSelectedRange(TextRange{0, 0});
    QTest::keyClicks(QApplication::focusWidget(), "New ");
    ASSERT_TRUE(visual->documentRawText().startsWith("New "));

    EditorModeCard* source = chooser->card(EditorExperience::source);
    click(source, source->rect().center());
    ASSERT_EQ(chooser->sample()->mode(), EditorExperience::source);
    MarkdownPlatformTextView* plain = sampleView();
    EXPECT_TRUE(plain->documentRawText().startsWith("# New "));
    // The card took no focus: the keys typed next reach the sample's new editor.
    EXPECT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == plain; }));
    QTest::keyClicks(QApplication::focusWidget(), "more ");
    EXPECT_TRUE(plain->documentRawText().contains("more "));
    chooser->scrollArea()->ensureWidgetVisible(sample->undoButton());
    click(sample->undoButton(), sample->undoButton()->rect().center());
    EXPECT_FALSE(plain->documentRawText().contains("more "));
    EXPECT_TRUE(plain->documentRawText().contains("New "));
    click(sample->undoButton(), sample->undoButton()->rect().center());
    EXPECT_FALSE(plain->documentRawText().contains("New "));

    QTest::keyClick(chooser->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(l.chooserGone());
    EXPECT_FALSE(l.f.writingPreferences().isEditorOnboardingPresented());
    EXPECT_EQ(changedKeys(before, l.defaults().dictionaryRepresentation()), QStringList());
}

// The sample's own buttons in the visual editor, clicked through the chooser's window: Toggle Task ticks the task
// under the caret, Bold wraps the selected word, and Undo and Redo take the last one back and forth.
TEST(EditorOnboardingWindow, TheSamplesButtonsTickTheTaskMakeBoldAndUndoAndRedo)
{
    FreshLaunch l;
    ASSERT_TRUE(l.chooserShown());
    EditorModeChoiceView* chooser = l.chooser();
    EditorModeSampleEditor* sample = chooser->sample()->editor();
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(chooser->sample()->mode(), EditorExperience::visual);
    auto* view = sample->hostedView()->findChild<MarkdownPlatformTextView*>();
    ASSERT_NE(view, nullptr);
    const auto press = [&](QPushButton* button) {
        chooser->scrollArea()->ensureWidgetVisible(button);
        QTest::mouseClick(chooser->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(chooser, button->rect().center()));
    };
    const auto source = [&] {
        return chooser->sample()->state().owner()->visualController()->session().buffer.documentBufferText();
    };

    view->setSelectedRange(TextRange{view->documentRawText().size() - 1, 0});
    press(sample->toggleTaskButton());
    EXPECT_TRUE(source().contains("- [x] ")) << source().toStdString();
    EXPECT_FALSE(sample->message().has_value());

    // Bold changes how the word looks, never the words shown.
    const QString shown = view->documentRawText();

    const qsizetype word = shown.indexOf(u' ', shown.indexOf(u'\n') + 3) + 1;
    const qsizetype wordEnd = shown.indexOf(u' ', word);
    const QString chosen = shown.mid(word, wordEnd - word);
    view->setSelectedRange(TextRange{word, wordEnd - word});
    press(sample->boldButton());
    EXPECT_TRUE(source().contains("**" + chosen + "**")) << source().toStdString();
    EXPECT_EQ(view->documentRawText(), shown);

    press(sample->undoButton());
    EXPECT_FALSE(source().contains("**" + chosen + "**"));
    ASSERT_TRUE(sample->redoButton()->isEnabled());
    press(sample->redoButton());
    EXPECT_TRUE(source().contains("**" + chosen + "**"));
    EXPECT_FALSE(sample->message().has_value());
    EXPECT_FALSE(l.defaults().contains(QStringLiteral("editor.experience")));
}

TEST(EditorOnboardingWindow, TheSettingsWindowChangesTheDefaultEditingMode)
{
    AppFixture f;
    WritingPreferences& preferences = f.writingPreferences();
    ASSERT_EQ(preferences.preferredEditorExperience(), EditorExperience::source);
    f.app->menus().showSettingsWindow();
    QWidget* settings = f.app->menus().settingsWindow();
    ASSERT_NE(settings, nullptr);
    auto* picker = settings->findChild<SegmentedPicker*>(QStringLiteral("editorModeSettingsPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentValue(), "source");

    picker->choose(QStringLiteral("visual"));
    settings->grab().save(test::pictureFilePath(QStringLiteral("editor-mode-settings.png")));
    EXPECT_EQ(preferences.preferredEditorExperience(), EditorExperience::visual);
    EXPECT_EQ(f.app->defaults().string(QStringLiteral("editor.experience")), "visual");
    EXPECT_EQ(picker->currentValue(), "visual");
    settings->close();
}

} // namespace lumaroo
