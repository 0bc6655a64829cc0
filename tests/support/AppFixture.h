#pragma once

#include "app/launch/LumarooApplication.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "support/TemporaryDirectory.h"
#include "support/WorkspaceParts.h"
#include "workspace/core/InterfaceTheme.h"

#include <QString>

#include <memory>
#include <optional>

class QAction;
class QToolButton;

namespace lumaroo {

class AppLocalization;

class ContentView;
class MainWindow;
class MarkdownNSTextView;

namespace test {

// The application as main() builds it, over user defaults in a fresh folder, with dialogs answered by a
// script instead of shown. What a test drives is the real window: its editors, buttons, menu actions and
// preview.
struct AppFixture : WorkspaceParts {
    TemporaryDirectory folder;
    // The application's data folder (history, journals, recovery copies) is the fixture's own for as long
    // as it lives: the test process shares one otherwise, and a fixture would bring back the documents an
    // earlier one left open as recovered tabs.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    ScriptedDialogs dialogs;
    std::unique_ptr<LumarooApplication> app;

    // Whether the launch may offer to become the default Markdown application; an offer would be an
    // alert, so only the test of the offer lets it be scheduled.
    bool offersDefaultApplication = false;
    // The assistant's key store and network (a test's in-memory keys and its own server); none: the real ones.
    ApplicationAIOverrides aiOverrides;
    // Whether the first launch finds the editing-mode choice already made (the source editor), as every
    // test but the chooser's own wants: the chooser would otherwise cover the window.
    bool answersEditorOnboarding = true;
    // Whether a screenshot captures screens of the fixture's own (our windows painted on a plain background,
    // as the region capture's tests use) rather than what the platform offers, which offscreen is nothing.
    bool capturesOwnScreens = true;

    explicit AppFixture(const std::optional<QString>& savedFrame = std::nullopt, bool offers = false,
                        ApplicationAIOverrides ai = {}, bool answersOnboarding = true);
    ~AppFixture();

    // Builds the application again over the same folders, as a relaunch does.
    void start(const std::optional<QString>& savedFrame = std::nullopt);

    MarkdownWorkspace& workspace() { return app->workspace(); }
    UserDefaults& defaults() { return app->defaults(); }
    AppLocalization& localization();
    AppWindowCoordinator& coordinator() { return app->coordinator(); }
    ContentView& content();
    MainWindow& window();
    // The source editor's text view of the active tab; null when there is none.
    MarkdownNSTextView* editorView();
    // The tab strip's buttons that select a tab, in the order of the tabs.
    QList<QToolButton*> tabSelectButtons();
    // The menu bar's action with this object name (the menu item's selector), or null.
    QAction* menuAction(const QString& name);
    // Chooses the interface theme from the Appearance menu, as a user does, and waits until it is stored.
    void chooseInterfaceTheme(InterfaceTheme theme);

    // Writes a file under the fixture's folder and opens it as the active tab; returns its path.
    QString openFile(const QString& name, const QByteArray& bytes);
    // Types into the focused source editor with key events, as a person does.
    void typeKeys(const QString& text);
    // Types and hands the typing to the workspace at once, as the editor's commit would after its pause.
    void type(const QString& text);
    // Lets the event loop run until the condition holds (true) or the time is up (false).
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);

protected:
    MarkdownWorkspace& partsOwner() override { return workspace(); }
};

// Reads a whole file, or nothing when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes a whole file in place, as another program does; false when it cannot be written.
bool rewriteFileBytes(const QString& path, const QByteArray& bytes);

} // namespace test
} // namespace lumaroo
