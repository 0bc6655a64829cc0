/*
 * Builds the real application over a temporary folder and drives its widgets for the window tests.
 * The constructor redirects the data folder and stores the onboarding answers first, then start()
 * makes the application and shows its window; calling start() again acts as a relaunch over the
 * same files. The accessors look the window and its parts up afresh on each call, so a widget
 * fetched before a start() must be fetched again after it. Work that finishes later is awaited by
 * running the event loop until a condition holds.
 */
#include "support/AppFixture.h"

#include "app/window/MainWindow.h"
#include "document/session/MarkdownFileURL.h"
// The schemes' names are inline variables; seeing their definitions first makes them ready before the
// registration below runs.
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "export/renderer/WebExportRenderer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/web/PreviewURLScheme.h"
#include "support/FakeDisplayCaptureSource.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/pane/EditorPane.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo::test {

namespace {

// The window tests build the application as main() does, so they prepare the web engine the same way
// before the test main makes its QApplication.
const bool prepared = [] {
    LumarooApplication::prepareBeforeApplication();
    return true;
}();

} // namespace

AppFixture::AppFixture(const std::optional<QString>& savedFrame, bool offers, ApplicationAIOverrides ai,
                       bool answersOnboarding)
    : offersDefaultApplication(offers), aiOverrides(std::move(ai)), answersEditorOnboarding(answersOnboarding)
{
    // Only marks the constant as used; the preparation itself already ran during static
    // initialization.
    Q_UNUSED(prepared);
    // The member initializer has already read the old value into previousDataHome by the time this
    // body runs, so overwriting the variable loses nothing.
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
    if (answersEditorOnboarding) {
        // Written before the launch reads the defaults; the origin stays fresh so the rest of the first
        // launch is what a new user sees.
        ManualClock clock;
        ManualTaskRunner runner(clock);
        UserDefaults defaults(folder.path(), runner);
        defaults.set(QStringLiteral("editor.installationOrigin"), QStringLiteral("fresh"));
        defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
        defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
        // Written out before this temporary store goes away, since the application opens its own
        // defaults over the same folder in start().
        defaults.synchronize();
    }
    start(savedFrame);
}

AppFixture::~AppFixture()
{
    // The application goes first, so whatever it does while closing still finds the fixture's data
    // folder, dialogs and temporary directory in place.
    app.reset();
    installLocalizedStringTable({});
    // A variable that was not set before comes back as an empty one, which XDG lookups treat as
    // unset.
    qputenv("XDG_DATA_HOME", previousDataHome);
}

void AppFixture::start(const std::optional<QString>& savedFrame)
{
    // Assigning the new application alone would build it while the old one still lived over the
    // same folder; the reset keeps the two from overlapping.
    app.reset();
    LumarooApplication::Options options{folder.path(), nullptr, {}};
    options.dialogs = &dialogs;
    options.ai = aiOverrides;
    if (capturesOwnScreens)
        options.captureScreens = [] { return std::make_unique<FakeDisplayCaptureSource>(); };
    // Built but not yet shown: the saved frame and the prompt flag below must be in the defaults
    // before showMainWindow() runs.
    app = std::make_unique<LumarooApplication>(options);
    if (savedFrame)
        app->defaults().set(AppWindowCoordinator::savedMainWindowFrameKey, *savedFrame);
    if (!offersDefaultApplication)
        app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    app->coordinator().showMainWindow();
    QCoreApplication::processEvents();
}

AppLocalization& AppFixture::localization()
{
    return workspace().services().localization;
}

// Needs a start() that has shown the window, as window() does; the coordinator is asked each time
// because a relaunch replaces it.
ContentView& AppFixture::content()
{
    return *coordinator().contentView();
}

MainWindow& AppFixture::window()
{
    return *coordinator().window();
}

MarkdownNSTextView* AppFixture::editorView()
{
    MarkdownTextView* editor = content().editorPane()->sourceEditor();
    return editor ? &editor->textView() : nullptr;
}

QList<QToolButton*> AppFixture::tabSelectButtons()
{
    QList<QToolButton*> buttons;
    // The search covers all descendants of the tab bar, so the name prefix is what separates the
    // selecting buttons from any others there.
    for (QToolButton* button : content().tabBar()->findChildren<QToolButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("document-tab.select.")))
            buttons.append(button);
    }
    return buttons;
}

QAction* AppFixture::menuAction(const QString& name)
{
    QWidget* bar = window().menuWidget();
    return bar ? bar->findChild<QAction*>(name) : nullptr;
}

void AppFixture::chooseInterfaceTheme(InterfaceTheme theme)
{
    QAction* chosen = nullptr;
    // The theme items share one object name, so menuAction() could not tell them apart; the raw
    // value in each action's data does.
    for (QAction* action : window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectInterfaceTheme:"))) {
        if (action->data().toString() == interfaceThemeRawValue(theme))
            chosen = action;
    }
    // A failed assertion returns from this helper only, and the calling test goes on.
    ASSERT_NE(chosen, nullptr) << interfaceThemeRawValue(theme).toStdString();
    chosen->trigger();
    ASSERT_TRUE(waitFor([&] { return storedInterfaceTheme(app->defaults()) == theme; }));
    QCoreApplication::processEvents();
}

QString AppFixture::openFile(const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. It is recorded without stopping, so the open below is
    // still attempted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.close();
    workspace().openDocument(QUrl::fromLocalFile(path));
    // The index is tested first so that activeSession() is not asked while no tab is active. The
    // editor is part of the condition because callers go on to type into it.
    waitFor([&] {
        return tabs().activeSessionIndex() && tabs().activeSession().fileURL == QUrl::fromLocalFile(path) &&
               editorView();
    });
    // A file opened outside a project is followed, a moment later, by the offer to open its folder as one. The
    // script declines it here, so that its status message never lands in the middle of what a test does next.
    if (!projects().selectedProject()) {
        // The path is shortened as text: /tmp/a/notes.md becomes /tmp/a/notes.md/.. and
        // cleanPath() makes it /tmp/a, the form looked up among the declined folders.
        const QString parent = QDir::cleanPath(standardizedFileURL(QUrl::fromLocalFile(path)).path() + "/..");
        waitFor([&] { return projects().declinedContainingProjectPromptPaths().contains(parent); }, 5000);
    }
    QCoreApplication::processEvents();
    return path;
}

void AppFixture::typeKeys(const QString& text)
{
    MarkdownNSTextView* view = editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClicks(view, text);
}

void AppFixture::type(const QString& text)
{
    typeKeys(text);
    // The flush comes before the events are processed, so that work the commit queues also gets
    // its turn before the test looks.
    content().editorPane()->sourceEditor()->coordinator()->flushPendingTextCommit();
    QCoreApplication::processEvents();
}

bool AppFixture::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    return QTest::qWaitFor(condition, milliseconds);
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array; a caller that must tell them
    // apart has to check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool rewriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncating keeps the same file instead of replacing it with a new one, and QFile's
    // destructor closes it on return.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace lumaroo::test
