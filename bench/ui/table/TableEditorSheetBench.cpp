// The table editor sheet on a 10 x 200 table (2,000 cell fields, the most the sheet lets a table grow to):
// - opening: making the sheet, showing it and its first paint;
// - one keystroke in a cell: the key handled and the field repainted, as p50/p95 over many single keys.
// The baseline beside each is a plain dialog with one line field, opened and typed into the same way.

#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "ui/sheets/TableEditorSheet.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace lumaroo {

namespace {

constexpr int columns = 10;
constexpr int rows = 200;

TableEditorRequest largestRequest()
{
    TableEditorRequest request{QUuid::createUuid(), {}, std::nullopt};
    for (int column = 0; column < columns; ++column) {
        request.model.headers.append(QStringLiteral("Column %1").arg(column));
        request.model.alignments.append(MarkdownTableAlignment::automatic);
    }
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells.append(QStringLiteral("cell %1/%2").arg(row).arg(column));
        request.model.rows.append(cells);
    }
    return request;
}

// A dialog as small as a dialog with a text field can be.
std::unique_ptr<QDialog> singleFieldDialog(QLineEdit** field)
{
    auto dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    *field = new QLineEdit(QStringLiteral("cell"), dialog.get());
    layout->addWidget(*field);
    dialog->resize(612, 480);
    return dialog;
}

// Shows the dialog and waits for its first paint to end.
void showAndPaint(QDialog& dialog)
{
    dialog.show();
    QApplication::processEvents();
    dialog.repaint();
}

void measureOpening(benchmark::State& state, const std::function<std::unique_ptr<QDialog>()>& make)
{
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        std::unique_ptr<QDialog> dialog = make();
        showAndPaint(*dialog);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        dialog.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// Each iteration is one key typed into the field and the field's repaint; a Backspace, not timed, takes the
// character back so that every key meets the same text.
void measureKeystrokes(benchmark::State& state, QDialog& dialog, QLineEdit& field)
{
    showAndPaint(dialog);
    field.setFocus();
    field.end(false);
    QApplication::processEvents();
    std::vector<double> samples;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        QTest::keyClick(&field, Qt::Key_X);
        field.repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
        QTest::keyClick(&field, Qt::Key_Backspace);
        QApplication::processEvents();
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        return samples.empty() ? 0.0 : samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
}

void BM_OpenTableEditor(benchmark::State& state)
{
    bench::BenchWorkspace w;
    const TableEditorRequest request = largestRequest();
    measureOpening(state, [&] {
        return std::make_unique<TableEditorSheet>(w.formatting(), w.sheets(), w.defaults, w.announcements(), request);
    });
}

void BM_OpenSingleFieldDialog(benchmark::State& state)
{
    measureOpening(state, [] {
        QLineEdit* field = nullptr;
        return singleFieldDialog(&field);
    });
}

void BM_TypeInTableCell(benchmark::State& state)
{
    bench::BenchWorkspace w;
    TableEditorSheet sheet(w.formatting(), w.sheets(), w.defaults, w.announcements(), largestRequest());
    // A cell deep in the grid, scrolled into view as a person would scroll to it.
    QLineEdit* field = sheet.cellFields()[150][7];
    showAndPaint(sheet);
    sheet.gridScrollArea()->ensureWidgetVisible(field);
    measureKeystrokes(state, sheet, *field);
    if (sheet.model().rows[150][7] != QStringLiteral("cell 150/7"))
        state.SkipWithError("the cell did not come back to its text");
}

void BM_TypeInSingleField(benchmark::State& state)
{
    QLineEdit* field = nullptr;
    std::unique_ptr<QDialog> dialog = singleFieldDialog(&field);
    measureKeystrokes(state, *dialog, *field);
}

} // namespace

BENCHMARK(BM_OpenTableEditor)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSingleFieldDialog)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInTableCell)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeInSingleField)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace lumaroo

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
