// A 100,000-character answer arriving in 10,000 parts, each carrying the whole answer so far as the engines
// deliver it, into an open result sheet with the event loop turning after every part (so the sheet's frame
// timer fires as it would while the network delivers), until the result column holds the whole answer. The
// baseline appends the same parts to a plain text view, turning the event loop as often.

#include "ai/controller/AIController.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "ui/ai/AIResultSheet.h"
#include "ui/ai/AITextPreviewColumn.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace lumaroo;

constexpr int partCount = 10'000;
constexpr int partLength = 10;

// The answer's parts: words and spaces, a line break every eighty characters or so.
QStringList answerParts()
{
    QStringList parts;
    for (int part = 0; part < partCount; ++part) {
        QString text = QStringLiteral("word%1 ").arg(part % 1000, 3, 10, QLatin1Char('0'));
        text = text.left(partLength - 2) + (part % 8 == 7 ? QStringLiteral(".\n") : QStringLiteral(", "));
        parts.append(text);
    }
    return parts;
}

// A device model that never answers: the run stays streaming and the benchmark plays the stream itself.
class SilentModel final : public OnDeviceLanguageModel {
public:
    bool isAvailable() const override { return true; }
    void respond(const QString&, const QString&, std::function<void(std::optional<QString>)>) const override {}
};

class NoCatalog final : public AIModelCatalogFetching {
public:
    std::function<void()> fetchModels(AICloudProvider, const QString&, const QString&,
                                      std::function<void(AIModelCatalogOutcome)>) override
    {
        return [] {};
    }
};

// A workspace with one paragraph, a streaming run of Polish over it, and its result sheet shown.
struct StreamingSheet {
    bench::BenchWorkspace w;
    InMemoryAIKeychain keychain;
    NoCatalog catalog;
    QNetworkAccessManager manager;
    std::unique_ptr<AIResultSheet> sheet;
    AITextPreviewColumn* result = nullptr;

    StreamingSheet()
    {
        WorkspaceAIServices services;
        services.network = {&manager, std::nullopt};
        services.keychain = &keychain;
        services.modelCatalogClient = &catalog;
        services.onDeviceModel = std::make_shared<SilentModel>();
        w.assistant().installAI(services);
        w.assistant().controller()->setDefaultEngine(AIEngineChoice::onDevice);
        DocumentSession tab(QStringLiteral("A paragraph the assistant is asked to polish.\n"), std::nullopt);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        w.assistant().prepareAIRequestDraft(AITextAction::polish(), DocumentTextRange{0, 45});
        w.assistant().startAIRequest();
        w.runner.advance(0.3);
        if (!w.assistant().controller()->session())
            std::abort();
        sheet = std::make_unique<AIResultSheet>(w.assistant(), w.copies(), w.defaults,
                                                w.announcements(), w.assistant().controller()->session());
        sheet->show();
        result = sheet->findChild<AITextPreviewColumn*>(QStringLiteral("aiResultResultColumn"));
        QApplication::processEvents();
    }

    ~StreamingSheet()
    {
        sheet.reset();
        w.assistant().controller()->dismissSession();
    }
};

void BM_StreamIntoResultSheet(benchmark::State& state)
{
    StreamingSheet f;
    const QStringList parts = answerParts();
    const auto session = f.w.assistant().controller()->session();
    int layouts = 0;
    QObject::connect(f.result->textView()->document(), &QTextDocument::contentsChange, [&layouts] { ++layouts; });
    for (auto _ : state) {
        QString answer;
        for (const QString& part : parts) {
            answer += part;
            session->setText(answer);
            QApplication::processEvents();
        }
        while (f.result->text() != answer)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        session->setText(QString());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["characters"] = double(parts.join(QString()).size());
    // How often the result column took new text, per streamed answer.
    state.counters["column_updates"] = double(layouts) / double(state.iterations());
}

void BM_AppendToPlainTextView(benchmark::State& state)
{
    const QStringList parts = answerParts();
    QPlainTextEdit view;
    view.resize(320, 360);
    view.setReadOnly(true);
    view.show();
    for (auto _ : state) {
        for (const QString& part : parts) {
            QTextCursor end(view.document());
            end.movePosition(QTextCursor::End);
            end.insertText(part);
            QApplication::processEvents();
        }
        state.PauseTiming();
        view.clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StreamIntoResultSheet)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToPlainTextView)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
