// Every control of the window's bars can be reached at the sizes a writer meets first (the first launch's
// 1280 x 820 with the sidebar open, and a small 1024 x 700 screen), in every language the window speaks: it
// stands whole inside everything that holds it, nothing lies over its middle, and it is live with a document
// open. A row that does not fit goes on over a further line instead of hiding its last buttons.

#include "app/window/MainWindow.h"
#include "capture/overlay/OverlayWindow.h"
#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/service/ScreenCaptureService.h"
#include "editor/source/MarkdownNSTextView.h"
#include "preview/pane/PreviewPane.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "support/LanguageMenu.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainToolbar.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/shortcuts/WorkflowShortcutBar.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/status/StatusBar.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::chooseLanguage;

struct ReachCase {
    AppLanguage language;
    QSize size;
};

std::string caseName(const ReachCase& c)
{
    QString language = appLanguageRawValue(c.language);
    language.remove(QLatin1Char('-'));
    return QStringLiteral("%1_%2x%3").arg(language).arg(c.size.width()).arg(c.size.height()).toStdString();
}

MainToolbar* mainToolbar(AppFixture& f)
{
    return f.window().findChild<MainToolbar*>(QStringLiteral("mainToolbar"));
}

// A control a writer should be able to press or read, named for the failure message.
struct Control {
    QString name;
    QWidget* widget;
};

QString describe(const QWidget* widget)
{
    QString name = widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(button->text());
    else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(label->text());
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

// What the window means to show in a part of it: the buttons and labels nobody hid on purpose.
void addShownDescendants(QList<Control>& controls, const QString& part, QWidget* root, QWidget* window)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QLabel*>(child))
            continue;
        if (!child->isVisibleTo(window))
            continue;
        controls.append({part + QStringLiteral(": ") + describe(child), child});
    }
}

QList<Control> windowControls(AppFixture& f)
{
    QList<Control> controls;
    QWidget* window = &f.window();
    if (MainToolbar* toolbar = mainToolbar(f)) {
        // A toolbar hides the buttons it has no room for, so it is asked for each action's button.
        for (QAction* action : toolbar->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QWidget* button = toolbar->widgetForAction(action);
            controls.append({QStringLiteral("toolbar: ") + action->objectName() + QStringLiteral(" \"") +
                                 action->text() + QStringLiteral("\""),
                             button});
        }
    }
    EditorPane* pane = f.content().editorPane();
    for (ShortcutBarArea* bar : {static_cast<ShortcutBarArea*>(pane->workflowShortcutBar()),
                                 static_cast<ShortcutBarArea*>(pane->markdownShortcutBar())}) {
        for (ShortcutButton* button : bar->buttons())
            controls.append({bar->objectName() + QStringLiteral(": ") + describe(button), button});
    }
    addShownDescendants(controls, QStringLiteral("editor header"), pane->headerRow(), window);
    addShownDescendants(controls, QStringLiteral("preview header"),
                        f.content().previewPane()->modeButton()->parentWidget(), window);
    addShownDescendants(controls, QStringLiteral("status bar"), f.content().statusBar(), window);
    return controls;
}

// Why a control cannot be reached where it stands, or nothing when it can: it must be on screen, wholly
// inside every widget that holds it (a scrolled or squeezed row clips it), and the topmost widget at its
// middle.
QString unreachable(QWidget* control, QWidget* window)
{
    if (!control)
        return QStringLiteral("has no widget");
    if (!control->isVisible())
        return QStringLiteral("is hidden");
    if (control->width() <= 0 || control->height() <= 0)
        return QStringLiteral("has no size");
    for (QWidget* holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
        const QRect place(control->mapTo(holder, QPoint(0, 0)), control->size());
        if (!holder->rect().contains(place)) {
            return QStringLiteral("at %1,%2 %3x%4 is cut by %5 (%6x%7)")
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height())
                .arg(describe(holder))
                .arg(holder->width())
                .arg(holder->height());
        }
        if (holder == window)
            break;
    }
    const QPoint middle = control->mapTo(window, control->rect().center());
    QWidget* top = window->childAt(middle);
    if (top != control && !control->isAncestorOf(top))
        return QStringLiteral("lies under %1").arg(top ? describe(top) : QStringLiteral("nothing"));
    return {};
}

class RealWindowReach : public ::testing::TestWithParam<ReachCase> {
protected:
    // The first launch's layout in the case's language and size: a document open, the sidebar beside it,
    // the preview, and both shortcut rows turned on from the header's menu, as a writer turns them on.
    void lay(AppFixture& f)
    {
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(f, GetParam().language));
        f.openFile(QStringLiteral("notes.md"), "# Notes\n\nA line to work on.\n");
        f.content().setSidebarVisible(true);
        EditorPane* pane = f.content().editorPane();
        QAction* workflow =
            pane->toolbarVisibilityButton()->menu()->findChild<QAction*>(QStringLiteral("toolbar.showWorkflowBar"));
        ASSERT_NE(workflow, nullptr);
        workflow->trigger();
        f.window().resize(GetParam().size);
        ASSERT_TRUE(AppFixture::waitFor([&] {
            return f.window().size() == GetParam().size && pane->workflowShortcutBar() &&
                   pane->workflowShortcutBar()->isVisible() && pane->markdownShortcutBar()->isVisible();
        }));
        // The layout settles over a few turns of the event loop after the resize.
        AppFixture::waitFor([] { return false; }, 300);
        ASSERT_EQ(f.window().size(), GetParam().size);
        ASSERT_EQ(f.content().isCompactLayout(), GetParam().size.width() < ContentView::compactWidthLimit);
        if (!f.content().isCompactLayout()) {
            ASSERT_TRUE(f.content().sidebar()->isVisible());
        }
        ASSERT_TRUE(f.content().previewPane()->isVisible() || f.content().isCompactLayout());
    }
};

TEST_P(RealWindowReach, EveryControlOfTheBarsStandsWholeAndLive)
{
    AppFixture f;
    ASSERT_NO_FATAL_FAILURE(lay(f));
    const QString name = QString::fromStdString(caseName(GetParam()));
    test::keepPicture(&f.window(), QStringLiteral("reach-%1.png").arg(name));
    // On a real X server, what it shows of the window too.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        test::keepScreenPicture(QStringLiteral("reach-%1-screen.png").arg(name));

    const QList<Control> controls = windowControls(f);
    ASSERT_GT(controls.size(), 30);
    for (const Control& control : controls) {
        const QString why = unreachable(control.widget, &f.window());
        EXPECT_TRUE(why.isEmpty()) << control.name.toStdString() << " " << why.toStdString();
    }
    // With a document open every shortcut button is live: the screenshot and image buttons too, as the
    // application gives the workspace its capture service and image dialog.
    EditorPane* pane = f.content().editorPane();
    for (ShortcutBarArea* bar : {static_cast<ShortcutBarArea*>(pane->workflowShortcutBar()),
                                 static_cast<ShortcutBarArea*>(pane->markdownShortcutBar())}) {
        for (ShortcutButton* button : bar->buttons())
            EXPECT_TRUE(button->isEnabled()) << describe(button).toStdString();
    }
    for (QAction* action : mainToolbar(f)->actions()) {
        if (!action->isSeparator() && action->isVisible()) {
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        }
    }
}

// The buttons the rows hold last answer a click where they stand in the window, as the writer clicks them:
// the rule lands in the document, and the screenshot starts a capture, which Escape ends.
TEST_P(RealWindowReach, TheRowsLastButtonsAnswerAClickWhereTheyStand)
{
    AppFixture f;
    ASSERT_NO_FATAL_FAILURE(lay(f));
    MarkdownShortcutBar* bar = f.content().editorPane()->markdownShortcutBar();
    const QUuid id = *f.tabs().activeSessionID();
    const QString before = f.editorContent().documentText(id).value_or(QString());

    const auto clickInWindow = [&](QWidget* button) {
        const QPoint middle = button->mapTo(&f.window(), button->rect().center());
        QWidget* target = f.window().childAt(middle);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&f.window(), middle));
    };
    ShortcutButton* rule = bar->button(QStringLiteral("format.horizontalRule"));
    ASSERT_NE(rule, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickInWindow(rule));
    EXPECT_TRUE(AppFixture::waitFor([&] {
        const QString after = f.editorContent().documentText(id).value_or(QString());
        return after != before && after.contains(QStringLiteral("---"));
    })) << f.editorContent().documentText(id).value_or(QString()).toStdString();

    ShortcutButton* screenshot = bar->button(QStringLiteral("toolbar.screenshot"));
    ASSERT_NE(screenshot, nullptr);
    ASSERT_TRUE(screenshot->isEnabled());
    ASSERT_NO_FATAL_FAILURE(clickInWindow(screenshot));
    auto* service = dynamic_cast<ScreenCaptureService*>(f.assets().screenCaptureOperations());
    ASSERT_NE(service, nullptr);
    const auto overlay = [&]() -> OverlayWindow* {
        auto* controller = qobject_cast<ScreenRegionCaptureController*>(service->activeCaptureController());
        return controller && !controller->overlayWindows().isEmpty() ? controller->overlayWindows().constFirst()
                                                                     : nullptr;
    };
    ASSERT_TRUE(AppFixture::waitFor([&] { return overlay() && overlay()->isVisible(); }))
        << "the click started a capture";
    QTest::keyClick(QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : overlay(), Qt::Key_Escape);
    EXPECT_TRUE(AppFixture::waitFor([&] { return !service->isCapturing() && f.window().isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, RealWindowReach,
                         ::testing::Values(ReachCase{AppLanguage::english, QSize(1280, 820)},
                                           ReachCase{AppLanguage::zhHans, QSize(1280, 820)},
                                           ReachCase{AppLanguage::japanese, QSize(1280, 820)},
                                           ReachCase{AppLanguage::english, QSize(1024, 700)},
                                           ReachCase{AppLanguage::zhHans, QSize(1024, 700)},
                                           ReachCase{AppLanguage::japanese, QSize(1024, 700)}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return caseName(info.param); });

} // namespace

} // namespace lumaroo
