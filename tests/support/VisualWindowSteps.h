#pragma once

// Steps the real-window tests take with a tab's editors: the route host of the active tab, its visual text view,
// a switch by the mode buttons, a click that puts the visual editor's caret after some text, and the pictures kept
// of what a window shows.

#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo::test {

inline MacExperimentalEditorRouteHost& activeRouteHost(AppFixture& f)
{
    MacExperimentalEditorRouteHost* host = f.content().editorPane()->routeHost(*f.tabs().activeSessionID());
    EXPECT_NE(host, nullptr);
    return *host;
}

inline MacVisualWorkspaceTextView* activeVisualView(AppFixture& f)
{
    auto* host = qobject_cast<MacWorkspaceVisualHost*>(activeRouteHost(f).visualEditor());
    return host ? host->textView() : nullptr;
}

// Clicks the mode button of `route` and waits until that editor is in front, settled.
inline void chooseEditorMode(AppFixture& f, MacExperimentalEditorRoute route)
{
    using Route = MacExperimentalEditorRoute;
    MacExperimentalEditorRouteHost& host = activeRouteHost(f);
    QAbstractButton* button = route == Route::visual ? host.visualModeButton() : host.sourceModeButton();
    ASSERT_TRUE(button->isVisible()) << "the mode buttons are not shown";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] {
        QWidget* shown = route == Route::visual ? host.visualEditor() : host.sourceEditor();
        // The mount identity stays while the visual editor is in front; behind the source editor it means a
        // mount still pending.
        const bool settled = route == Route::visual || !host.route()->visualMountID();
        return host.route()->effectiveRoute() == route && settled && shown && shown->isVisible();
    })) << "the tab never showed the "
        << (route == Route::visual ? "visual" : "source") << " editor; route " << int(host.route()->effectiveRoute())
        << ", mount pending " << host.route()->visualMountID().has_value() << ", visual editor "
        << (host.visualEditor() != nullptr) << ", can enter " << f.editorRoutes().canEnterVisualRoute() << ", status '"
        << f.status().statusMessage().toStdString() << "', preference "
        << int(f.writingPreferences().effectiveEditorExperience());
}

// Puts the caret right after the first occurrence of `text` in the visual editor with a click.
inline void clickAfterInVisualEditor(AppFixture& f, const QString& text)
{
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    QTextCursor found = view->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    found.clearSelection();
    const QPoint point = view->cursorRect(found).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == found.position(); }))
        << "caret at " << view->textCursor().position() << ", wanted " << found.position();
}

// Clicks the middle of the character at `position` of the visual editor's text (a task box, for one).
inline void clickOnVisualCharacter(MacVisualWorkspaceTextView* view, qsizetype position)
{
    QTextCursor left(view->document());
    left.setPosition(int(position));
    QTextCursor right(view->document());
    right.setPosition(int(position + 1));
    const QPoint middle((view->cursorRect(left).center().x() + view->cursorRect(right).center().x()) / 2,
                        view->cursorRect(left).center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
}

} // namespace lumaroo::test
