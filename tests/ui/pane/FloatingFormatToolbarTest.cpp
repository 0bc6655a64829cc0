#include "ui/pane/FloatingFormatToolbar.h"

#include "PaneFixture.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

const QString shortcutBarsOff[] = {QStringLiteral("editor.showWorkflowShortcutBar"),
                                   QStringLiteral("editor.showMarkdownShortcutBar")};

// The toolbar's parts of the fixture's workspace, over the fixture's own settings and task runner.
FloatingFormatToolbar::Components toolbarParts(test::CommandFixture& f)
{
    return {f->tabs(),           f->editorContent(), f->find(),      f->formatting(),
            f->formattedEdits(), f->commands(),      f->assistant(), f->status(),
            f->announcements(),  f.defaults,         f.runner};
}

void hideShortcutBars(test::CommandFixture& f)
{
    for (const QString& key : shortcutBarsOff)
        f.defaults.set(key, UserDefaultsValue(false));
}

// Where the toolbar's row stands, in the editor area's coordinates.
QPoint rowCentreInEditor(EditorPane& pane)
{
    FloatingFormatToolbar* toolbar = pane.floatingToolbar();
    return toolbar->geometry().topLeft() + toolbar->rowCentre() - pane.sourceEditor()->mapTo(&pane, QPoint(0, 0));
}

void hover(QWidget* widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &enter);
        return;
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Counts the presses that reach a widget.
struct PressCounter final : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

TEST(FloatingFormatToolbar, TheRowStandsInsideTheEditorAreaWhateverItsSize)
{
    struct Case {
        QSize window;
        bool focusMode;       // leaves the editor alone in the pane, so the area can be as narrow as the window
        std::optional<int> x; // where the centre must be, when the area forces it
        std::optional<int> y;
    };
    // With both bars off the header row and its divider take 54 points above the editor.
    const Case cases[] = {
        {{50, 400}, true, 28, std::nullopt}, // margin 28; the upper bound 22 is raised to it
        {{100, 400}, true, std::nullopt, std::nullopt},
        {{1000, 400}, false, std::nullopt, std::nullopt}, // held between 132 and 868
        {{600, 54 + 40}, false, std::nullopt, 24},        // under 48 high the top bound wins
    };
    for (const Case& c : cases) {
        test::PaneFixture p(c.window);
        hideShortcutBars(p.f);
        p.f->sheets().setIsFocusMode(c.focusMode);
        p.f.openUntitled(QStringLiteral("Some words on a line\nand another line\n"));
        p.resize(c.window);
        p.select(0, 4);
        const QString name = QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height());
        ASSERT_TRUE(p.pane->floatingToolbar()->isVisible()) << name.toStdString();
        const QSize area = p.pane->sourceEditor()->size();
        ASSERT_EQ(area.width(), c.window.width()) << name.toStdString();

        const QPoint centre = rowCentreInEditor(*p.pane);
        const QPointF expected = p.pane->floatingToolbarState().position(QSizeF(area));
        EXPECT_NEAR(centre.x(), expected.x(), 1) << name.toStdString();
        EXPECT_NEAR(centre.y(), expected.y(), 1) << name.toStdString();
        const double margin = std::clamp(area.width() * 0.22, 28.0, 132.0);
        EXPECT_GE(centre.x(), std::floor(margin)) << name.toStdString();
        EXPECT_LE(centre.x(), std::ceil(std::max(area.width() - margin, margin))) << name.toStdString();
        if (c.x) {
            EXPECT_NEAR(centre.x(), *c.x, 1) << name.toStdString();
        }
        if (c.y) {
            ASSERT_LT(area.height(), 48);
            EXPECT_NEAR(centre.y(), *c.y, 1) << name.toStdString();
        }
    }
}

TEST(FloatingFormatToolbar, AClickBeyondTheSlopPutsItAwayOnceTheClickHasLanded)
{
    // A short editor holds the row at the top of its area, so the points just above it lie in the header.
    test::PaneFixture p(QSize(700, 54 + 40));
    hideShortcutBars(p.f);
    p.f.openUntitled(QStringLiteral("alpha beta gamma\n"));
    p.settle();
    p.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.window.get()));
    p.select(6, 4);
    FloatingFormatToolbar* toolbar = p.pane->floatingToolbar();
    ASSERT_TRUE(toolbar->isVisible());
    const QRectF frame = p.pane->floatingToolbarState().frame;
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_EQ(frame.toRect(),
              QRect(toolbar->mapTo(p.window.get(), toolbar->contentFrame().topLeft()), toolbar->contentFrame().size()));
    ASSERT_GE(frame.top() - 12, 0);

    p.click(QPoint(int(frame.center().x()), int(frame.top()) - 10));
    EXPECT_TRUE(toolbar->isVisible()) << "a press within 10 points counts as on the toolbar";
    EXPECT_EQ(p.pane->floatingToolbarState().dismissToken, 0);

    PressCounter header;
    p.pane->headerRow()->installEventFilter(&header);
    p.click(QPoint(int(frame.center().x()), int(frame.top()) - 12));
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_EQ(p.pane->floatingToolbarState().dismissToken, 1);
    // The press reached the header row under it, and the editor kept its selection.
    EXPECT_EQ(header.presses, 1);
    EXPECT_EQ(p.f->tabs().activeSession().selectedTextRange, (DocumentTextRange{6, 4}));

    // The same range again leaves it away; another range brings it back.
    p.select(6, 4);
    EXPECT_FALSE(toolbar->isVisible());
    p.select(0, 5);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->selection(), (DocumentTextRange{0, 5}));
}

TEST(FloatingFormatToolbar, FormatsTheWordsSelectedAfterTyping)
{
    test::PaneFixture p;
    const QUuid id = p.f.openUntitled(QStringLiteral("alpha beta\n"));
    p.settle();
    p.select(0, 0);
    // Typed text shifts the words; the selection counts in the editor's text, which the workspace takes
    // with the pause's commit.
    QTest::keyClicks(&p.text(), QStringLiteral("Hi "));
    ASSERT_EQ(p.f->editorContent().documentText(id), QStringLiteral("alpha beta\n"));
    p.select(9, 4);
    // The toolbar is made when a selection first shows it.
    EXPECT_TRUE(!p.pane->floatingToolbar() || !p.pane->floatingToolbar()->isVisible())
        << "the workspace does not know the selection yet";
    p.f.runner.advance(1);
    p.settle();
    ASSERT_EQ(p.f->editorContent().documentText(id), QStringLiteral("Hi alpha beta\n"));
    FloatingFormatToolbar* toolbar = p.pane->floatingToolbar();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());
    ASSERT_EQ(toolbar->selection(), (DocumentTextRange{9, 4}));

    toolbar->button(QStringLiteral("command.bold"))->click();
    p.settle();
    EXPECT_EQ(p.f->editorContent().documentText(id), QStringLiteral("Hi alpha **beta**\n"));
}

TEST(FloatingFormatToolbar, TypingDropsTheRangeThePointerWasHolding)
{
    test::PaneFixture p;
    const QUuid id = p.f.openUntitled(QStringLiteral("alpha beta\n"));
    p.settle();
    p.select(6, 4);
    FloatingFormatToolbar* toolbar = p.pane->floatingToolbar();
    ASSERT_TRUE(toolbar->isVisible());

    // The pointer rests on the toolbar while the selection collapses: it stays for the remembered range.
    hover(toolbar, true);
    p.select(0, 0);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->selection(), (DocumentTextRange{6, 4}));

    // Typing moves "beta"; the remembered range would now cover other text, so the toolbar goes.
    QTest::keyClicks(&p.text(), QStringLiteral("X"));
    p.settle();
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_EQ(p.pane->floatingToolbarState().selection.length, 0);
    hover(toolbar, false);
    p.f.runner.advance(5);
    EXPECT_EQ(p.f->editorContent().documentText(id), QStringLiteral("Xalpha beta\n"));
}

TEST(FloatingFormatToolbar, ButtonsActOnTheRangeTheyWereGiven)
{
    struct Case {
        const char* button;
        QString text;
        DocumentTextRange range;
        QString expected;
    };
    const Case cases[] = {
        {"command.italic", "one two", {4, 3}, "one *two*"},
        {"format.strikethrough", "one two", {0, 3}, "~~one~~ two"},
        {"format.inlineCode", "call f here", {5, 1}, "call `f` here"},
        {"slash.quote", "one\ntwo\nthree", {1, 5}, "> one\n> two\nthree"},
    };
    for (const Case& c : cases) {
        test::KeysStandForThemselvesAfterwards keys;
        test::CommandFixture f;
        const QUuid id = f.openUntitled(c.text);
        // The editor's own selection is elsewhere: only the given range counts.
        f.type(id, c.text, DocumentTextRange{0, 0});
        FloatingFormatToolbar toolbar(toolbarParts(f));
        toolbar.setSelection(c.range);
        toolbar.button(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(f->editorContent().documentText(id), c.expected) << c.button;
    }
}

TEST(FloatingFormatToolbar, WithoutATabOrAServiceNothingIsTouched)
{
    test::KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    FloatingFormatToolbar toolbar(toolbarParts(f));
    toolbar.setSelection({0, 3});
    toolbar.button(QStringLiteral("command.bold"))->click();
    EXPECT_EQ(f->status().statusMessage(), localizedString(QStringLiteral("status.noOpenDocument")));

    // The image panel and the assistant are services of the application: absent, their buttons rest.
    EXPECT_FALSE(toolbar.button(QStringLiteral("command.insertImage"))->isEnabled());
    EXPECT_FALSE(toolbar.button(QStringLiteral("ai.menu.title"))->isEnabled());
    int panels = 0;
    f->commands().services().insertImageFromOpenPanel = [&panels] { ++panels; };
    toolbar.refresh();
    ASSERT_TRUE(toolbar.button(QStringLiteral("command.insertImage"))->isEnabled());
    const QUuid id = f.openUntitled(QStringLiteral("a picture here"));
    toolbar.setSelection({2, 7});
    toolbar.button(QStringLiteral("command.insertImage"))->click();
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(f->tabs().activeSession().selectedTextRange, (DocumentTextRange{2, 7}));
    EXPECT_EQ(f->editorContent().documentText(id), QStringLiteral("a picture here"));
}

TEST(FloatingFormatToolbar, AnAssistantActionClosesThePanelAndStartsOnlyOnTheSameText)
{
    test::KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    const QUuid id = f.openUntitled(QStringLiteral("one two"));
    FloatingFormatToolbar toolbar(toolbarParts(f));
    QList<bool> reports;
    toolbar.onAIActionPanelVisibilityChange = [&reports](bool open) { reports.append(open); };
    toolbar.setSelection({4, 3});
    toolbar.setAIActionPanelVisible(true);
    ASSERT_TRUE(toolbar.actionButton(QStringLiteral("polish")));
    // Six groups and the custom instruction.
    EXPECT_EQ(toolbar.actionPanel()->findChildren<QToolButton*>().size(), 5 + 4 + 3 + 5 + 7 + 4 + 1);

    toolbar.actionButton(QStringLiteral("polish"))->click();
    EXPECT_FALSE(toolbar.isAIActionPanelVisible());
    EXPECT_EQ(reports, (QList<bool>{true, false}));

    // The text changes before the pause ends: the range no longer names the chosen words.
    f.type(id, QStringLiteral("zero one two"));
    f.runner.advance(0.12);
    EXPECT_EQ(f->status().statusMessage(), localizedString(QStringLiteral("ai.source.documentChanged")));

    // A new dismissal token closes an open panel.
    toolbar.setAIActionPanelVisible(true);
    toolbar.setDismissToken(1);
    EXPECT_FALSE(toolbar.isAIActionPanelVisible());
}

} // namespace lumaroo
