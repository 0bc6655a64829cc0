#pragma once

// What the visual-route benchmarks of the real window share: the manuscript at a chosen size, the application
// built as main() builds it with that manuscript open from a file in its only tab, the event loop run until
// something holds, and the paints of one kind of editor counted wherever they happen.

#include "app/launch/LumarooApplication.h"
#include "app/support/AnsweredEditingMode.h"
#include "app/support/SampleMarkdown.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "support/ApplicationParts.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace lumaroo::bench {

using Route = MacExperimentalEditorRoute;

// The app benchmarks' manuscript, cut at the end of a line at or before `units`.
inline const QString& manuscript(qsizetype units)
{
    static std::map<qsizetype, QString> documents;
    auto found = documents.find(units);
    if (found == documents.end()) {
        QString text = QString::fromUtf8(bench::SampleMarkdown::utf8(units + units / 8 + 4096));
        const qsizetype cut = text.lastIndexOf(u'\n', units - 1);
        text.truncate(cut > 0 ? cut + 1 : units);
        found = documents.emplace(units, std::move(text)).first;
    }
    return found->second;
}

// Runs the event loop one pass at a time until `done` holds; answers false when the time is up. `longestTurn` is the
// longest pass in milliseconds. Deferred deletions run too, as they would in the application's own loop.
inline bool spinUntil(const std::function<bool()>& done, double& longestTurn, int milliseconds = 5 * 60 * 1000)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer turn;
    while (!done()) {
        if (total.elapsed() > milliseconds)
            return false;
        turn.start();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        longestTurn = std::max(longestTurn, double(turn.nsecsElapsed()) / 1e6);
    }
    return true;
}

inline void settle(int milliseconds)
{
    double ignored = 0;
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= milliseconds; }, ignored);
}

// Counts the paints of the viewports of one kind of text view, wherever they are in the application.
template <typename View> class PaintWatch final : public QObject {
public:
    PaintWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<View*>(watched->parent()))
            ++paints;
        return false;
    }
};

// The application with one manuscript open from a file in its only tab, the editing-mode choice already made (the
// source editor), in a window of the size a new installation opens.
class BenchWindow final {
public:
    // `besideFiles` (name and bytes) are written next to the manuscript first, such as the images it shows.
    explicit BenchWindow(const QString& text, const std::map<QString, QByteArray>& besideFiles = {})
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("data"))));
        const QString defaultsFolder = m_folder.filePath(QStringLiteral("defaults"));
        bench::answerEditingModeChoice(defaultsFolder);
        for (const auto& [name, bytes] : besideFiles) {
            QFile beside(m_folder.filePath(name));
            if (!beside.open(QIODevice::WriteOnly) || beside.write(bytes) != bytes.size()) {
                error = "cannot write a file beside the manuscript";
                return;
            }
        }
        const QString path = m_folder.filePath(QStringLiteral("manuscript.md"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            error = "cannot write the manuscript";
            return;
        }
        file.close();

        LumarooApplication::Options options{defaultsFolder, nullptr, {}};
        options.dialogs = &m_dialogs;
        app = std::make_unique<LumarooApplication>(options);
        app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
        AppWindowCoordinator& coordinator = app->coordinator();
        coordinator.showMainWindow();
        coordinator.window()->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
        QCoreApplication::processEvents();
        coordinator.openExternalFiles({path});

        bench::ApplicationParts workspace(*app);
        double ignored = 0;
        const bool opened = spinUntil(
            [&] {
                documentID = workspace.tabs().activeSessionID();
                return workspace.tabs().activeSessionIndex() &&
                       workspace.tabs().activeSession().fileURL == QUrl::fromLocalFile(path) && host() && sourceEditor();
            },
            ignored, 60 * 1000);
        if (!opened) {
            error = "the manuscript did not open";
            return;
        }
        documentID = *workspace.tabs().activeSessionID();
        // The offer to open the manuscript's folder as a project comes a moment later; the script declines it.
        const QString parent = QDir::cleanPath(QFileInfo(path).canonicalPath());
        spinUntil([&] { return workspace.projects().declinedContainingProjectPromptPaths().contains(parent); }, ignored,
                  5000);
        // The preview and the derived state settle before the first measurement.
        settle(1500);
        if (!workspace.writingPreferences().hasCompletedEditorOnboarding())
            error = "the editing-mode chooser would cover the window";
        else if (!host()->visualModeButton()->isVisible())
            error = "the window shows no editing-mode buttons";
    }

    ~BenchWindow()
    {
        app.reset();
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    }

    EditorPane* pane() const
    {
        ContentView* content = app->coordinator().contentView();
        return content ? content->editorPane() : nullptr;
    }
    MacExperimentalEditorRouteHost* host() const
    {
        return pane() ? pane()->routeHost(documentID.value_or(QUuid())) : nullptr;
    }
    MarkdownTextView* sourceEditor() const { return pane() ? pane()->sourceEditor() : nullptr; }
    MacVisualWorkspaceTextView* visualView() const
    {
        QWidget* visual = host() ? host()->visualEditor() : nullptr;
        return visual ? visual->findChild<MacVisualWorkspaceTextView*>() : nullptr;
    }
    QString text() const { return bench::ApplicationParts(*app).editorContent().documentText(*documentID).value_or(QString()); }

    // Clicks a mode button and runs the loop until the editor it asks for is shown and painted; answers the time from
    // the click, or none when it never was.
    std::optional<double> switchTo(Route route, double& longestTurn)
    {
        MacExperimentalEditorRouteHost* routeHost = host();
        const std::shared_ptr<MacEditorRouteController> controller = routeHost->route();
        PaintWatch<MacVisualWorkspaceTextView> visualPaints;
        PaintWatch<MarkdownNSTextView> sourcePaints;
        const QPointer<QWidget> leaving = route == Route::source ? routeHost->visualEditor() : nullptr;
        QAbstractButton* button =
            route == Route::visual ? routeHost->visualModeButton() : routeHost->sourceModeButton();

        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(button, Qt::LeftButton);
        longestTurn = double(timer.nsecsElapsed()) / 1e6;
        const bool shown = spinUntil(
            [&] {
                if (controller->effectiveRoute() != route)
                    return false;
                if (route == Route::visual) {
                    const MacVisualWorkspaceTextView* view = visualView();
                    return controller->visualMountID() && view && view->isVisible() && visualPaints.paints > 0;
                }
                return !leaving && !routeHost->visualEditor() && sourceEditor()->textView().isVisible() &&
                       sourcePaints.paints > 0;
            },
            longestTurn, 10 * 60 * 1000);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (!shown)
            return std::nullopt;
        return elapsed;
    }

    std::unique_ptr<LumarooApplication> app;
    std::optional<QUuid> documentID;
    const char* error = nullptr;

private:
    QTemporaryDir m_folder;
    QByteArray m_previousDataHome;
    ScriptedDialogs m_dialogs;
};

inline QString sizeLabel(qsizetype units)
{
    return units >= 1'000'000 ? QStringLiteral("%1M").arg(units / 1'000'000) : QStringLiteral("%1k").arg(units / 1000);
}

inline bool caretInView(const QTextEdit& view)
{
    return view.viewport()->rect().intersects(view.cursorRect());
}

} // namespace lumaroo::bench
