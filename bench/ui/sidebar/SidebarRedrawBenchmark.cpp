// One keystroke with the sidebar on screen: the workspace takes the editor's new text, announces the change,
// and the sidebar brings its marks up to date and paints what changed. A full repaint of the column is
// measured too, as the cost of the worst keystroke (the first one that marks a row dirty). The sidebar lists 8 recent files (the workspace's
// cap) and a project tree of 200 rows; the run compares 50 open tabs with one, and both with the keystroke
// alone, no sidebar listening.

#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "ui/sidebar/ProjectBinderSection.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "ui/sidebar/ProjectTreeView.h"
#include "ui/sidebar/SidebarView.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace lumaroo {
namespace {

constexpr int treeFolders = 20;
constexpr int filesPerFolder = 9; // 20 folders of 9 files: 200 rows

int countRows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    int rows = model.rowCount(parent);
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows += countRows(model, model.index(row, 0, parent));
    return rows;
}

// A project of 200 rows on disk, open in a workspace with `tabs` tabs of its files (the first active) and
// 8 recent files; with `withSidebar`, a sidebar on screen follows it.
struct SidebarBench : bench::BenchWorkspace {
    std::unique_ptr<SidebarView> sidebar;
    QUuid activeID;
    QString text = QStringLiteral("# Title\n\nSome words to type after.\n");

    SidebarBench(int tabs, bool withSidebar)
    {
        const QString project = folder.path() + QStringLiteral("/Project");
        QList<QUrl> files;
        for (int f = 0; f < treeFolders; ++f) {
            const QString sub = project + QStringLiteral("/part-%1").arg(f, 2, 10, QLatin1Char('0'));
            QDir().mkpath(sub);
            for (int i = 0; i < filesPerFolder; ++i) {
                const QString path = sub + QStringLiteral("/file-%1.md").arg(i);
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write("# File\n");
                files.append(QUrl::fromLocalFile(path));
            }
        }
        documentOperations().openProject(QUrl::fromLocalFile(project));
        settle();
        for (int i = 0; i < 8; ++i)
            documentSaves().addRecentFile(files.at(i * 7));
        QList<DocumentSession> sessions;
        for (int i = 0; i < tabs; ++i)
            sessions.append(DocumentSession(text, files.at(i)));
        activeID = sessions.constFirst().id;
        this->tabs().setSessions(sessions);
        this->tabs().setActiveSessionID(activeID);
        settle();
        if (withSidebar) {
            sidebar = std::make_unique<SidebarView>(SidebarView::Components{
                this->tabs(), projects(), commands(), derivedState(), saving(), find(), announcements(),
                documentOperations(), defaults, localization});
            sidebar->resize(260, 900);
            sidebar->show();
            QApplication::processEvents();
        }
    }

    // The editor's commit of one more character, then the paints the screen would get: only what the
    // change marked for repainting, as the event loop would paint it.
    void keystroke()
    {
        text.append(QLatin1Char('x'));
        editing().updateSessionCursor(text, {text.size(), 0}, activeID);
        QApplication::processEvents();
    }
};

void BM_FullRepaintOfTheSidebar(benchmark::State& state)
{
    SidebarBench b(50, true);
    for (auto _ : state)
        b.sidebar->repaint();
}
BENCHMARK(BM_FullRepaintOfTheSidebar)->Unit(benchmark::kMicrosecond);

void runKeystrokes(benchmark::State& state, int tabs, bool withSidebar)
{
    SidebarBench b(tabs, withSidebar);
    if (b.sidebar) {
        state.counters["treeRows"] = countRows(*b.sidebar->binder()->treeView()->treeModel());
        state.counters["recentRows"] = double(b.saving().recentFiles().size());
    }
    for (auto _ : state)
        b.keystroke();
}

void BM_KeystrokeWithTheSidebar50Tabs(benchmark::State& state)
{
    runKeystrokes(state, 50, true);
}
BENCHMARK(BM_KeystrokeWithTheSidebar50Tabs)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeWithTheSidebar1Tab(benchmark::State& state)
{
    runKeystrokes(state, 1, true);
}
BENCHMARK(BM_KeystrokeWithTheSidebar1Tab)->Unit(benchmark::kMicrosecond);

void BM_BaselineKeystrokeWithoutASidebar50Tabs(benchmark::State& state)
{
    runKeystrokes(state, 50, false);
}
BENCHMARK(BM_BaselineKeystrokeWithoutASidebar50Tabs)->Unit(benchmark::kMicrosecond);

void BM_BaselineKeystrokeWithoutASidebar1Tab(benchmark::State& state)
{
    runKeystrokes(state, 1, false);
}
BENCHMARK(BM_BaselineKeystrokeWithoutASidebar1Tab)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
