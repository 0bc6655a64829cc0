// A random walk of typing in both editors of a real tab while faults strike where the editors reach out: the owner
// throws, the registry refuses the commit, the acknowledgement fails after the commit, the view's install fails, a
// file move holds the recovery gate, and the recovery store's write fails. Route switches and the editors going away
// and coming back are part of the walk. After every step each typed piece of text is still somewhere a writer can get
// it back: in the document, in retained source input, or in the display text of retained visual input or of a stored
// recovery record. A recovery action the gate or a running persistence refuses leaves stores, lists, tabs and
// editors as they were.

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownFileURL.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/ForwardingOwnerEndpoint.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"
#include "editor/visual/RoutedHostFixture.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "support/HeldThreadPool.h"
#include "support/PlainProsePlaces.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using BoundaryError = MarkdownEditorContentBoundaryError;
using Store = MarkdownProjectedInputRecoveryStore;

enum class Fault { none, ownerThrows, registryRefuses, acknowledgementFails, installFails };

const char* faultName(Fault fault)
{
    static const char* const names[] = {"none", "ownerThrows", "registryRefuses", "acknowledgementFails",
                                        "installFails"};
    return names[int(fault)];
}

// The tab's own endpoint, with one fault that can be armed at the places the visual editor reaches its owner.
class FaultArmedOwner final : public test::ForwardingOwnerEndpoint {
public:
    using ForwardingOwnerEndpoint::ForwardingOwnerEndpoint;

    Fault armed = Fault::none;
    int struck = 0;

    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override
    {
        switch (armed) {
        case Fault::ownerThrows:
            ++struck;
            throw std::runtime_error("the owner failed");
        case Fault::registryRefuses: {
            // The registry runs the check right before it applies the edit: refusing there commits nothing.
            const auto refusing = [this] {
                ++struck;
                throw BoundaryError(BoundaryError::Case::workspaceChanged);
            };
            return ForwardingOwnerEndpoint::commitVisualEdit(edit, registration, snapshot, completion, refusing,
                                                             timestamp);
        }
        case Fault::acknowledgementFails: {
            const std::exception_ptr answer =
                ForwardingOwnerEndpoint::commitVisualEdit(edit, registration, snapshot, completion, check, timestamp);
            ++struck;
            return answer ? answer : std::make_exception_ptr(BoundaryError(BoundaryError::Case::unconfirmedNativeText));
        }
        case Fault::installFails: {
            // Committed, but the view never gets the projection that shows it.
            const auto failingInstall = [this](const MarkdownVisualOwnerRead&) {
                ++struck;
                throw BoundaryError(BoundaryError::Case::unconfirmedNativeText);
            };
            return ForwardingOwnerEndpoint::commitVisualEdit(edit, registration, snapshot, failingInstall, check,
                                                             timestamp);
        }
        case Fault::none:
            break;
        }
        return ForwardingOwnerEndpoint::commitVisualEdit(edit, registration, snapshot, completion, check, timestamp);
    }
};

// Unique pieces of typing that occur nowhere else: capitals, while the documents are lower-case prose.
QString tokenFor(int index)
{
    QString token = QStringLiteral("Z");
    for (int i = 0; i < 3; ++i) {
        token.append(QChar(u'A' + index % 26));
        index /= 26;
    }
    return token;
}

bool lowerOrSpace(QChar c)
{
    return c == u' ' || (c.isLetter() && c.isLower());
}

enum class Step {
    visualTyping,
    sourceTyping,
    toSource,
    toVisual,
    persist,
    confirm,
    editorsGoAway,
    refusedWhileBusy,
    refusedWhilePersisting,
    count
};

const char* stepName(Step step)
{
    static const char* const names[] = {"visualTyping",  "sourceTyping",     "toSource",
                                        "toVisual",      "persist",          "confirm",
                                        "editorsGoAway", "refusedWhileBusy", "refusedWhilePersisting"};
    return names[int(step)];
}

// One tab of a real workspace with its source editor and, while the route asks for it, the visual host beside it,
// over an owner that faults on request and a recovery store whose writes fail on request.
struct FaultedTab : RoutedHostFixture {
    std::shared_ptr<FaultArmedOwner> faulting;
    std::shared_ptr<std::atomic_bool> storeFails = std::make_shared<std::atomic_bool>(false);

    explicit FaultedTab(const QString& text) : RoutedHostFixture(text)
    {
        faulting = std::make_shared<FaultArmedOwner>(ownerComponents(), documentID);
        owner = faulting;
        const QUrl directory = standardizedFileURL(Store::defaultDirectory());
        const std::shared_ptr<std::atomic_bool> fails = storeFails;
        auto history = std::make_shared<MarkdownHistoryCheckpointStore>(directory, [fails](HistoryWriteStage stage) {
            if (stage == HistoryWriteStage::beforePublish && fails->load())
                throw std::runtime_error("the recovery store could not write");
        });
        w.launchRestore().setProjectedRecoveryStore(std::make_shared<Store>(history));
    }

    Store& store() { return *w.launchRestore().projectedRecoveryStore(); }

    // Lets the persistence runs the editors asked for end, with their store work, and hands their answers back.
    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        do {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        } while ((w.projectedRecovery().isPersistingProjectedRecovery() ||
                  w.projectedRecovery().projectedPersistenceTask()) &&
                 timer.elapsed() < 10000);
    }
};

// What a refused recovery action must leave as it found it.
struct Untouched {
    QStringList recordFiles;
    QStringList historyFiles;
    QList<QUuid> sourceInputs;
    QList<QUuid> projectedInputs;
    QList<QUuid> tabs;
    QStringList tabTexts;
    QString sourceView;
    QString visualView;

    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static Untouched of(FaultedTab& t)
    {
        Untouched u;
        u.recordFiles = filesIn(Store::defaultDirectory().toLocalFile());
        if (const std::optional<QUrl>& folder = t.w.launchRestore().sourceRecoveryDirectory())
            u.historyFiles = filesIn(folder->toLocalFile());
        for (const MacSourceRecoveryObservation& input : t.w.editorContent().retainedSourceInputs())
            u.sourceInputs.append(input.id);
        for (const MacRetainedProjectedInput& input : t.w.launchRestore().retainedProjectedInputs())
            u.projectedInputs.append(input.id);
        for (const DocumentSession& session : t.w.tabs().sessions()) {
            u.tabs.append(session.id);
            u.tabTexts.append(session.editingState.materializedText);
        }
        u.sourceView = t.source ? t.sourceView().rawText() : QString();
        u.visualView = t.host && t.host->textView() ? t.host->textView()->rawText() : QString();
        return u;
    }

    bool operator==(const Untouched&) const = default;
};

class RecoveryNoInputLostRandom : public ::testing::Test {
protected:
    QStringList typed;
    int nextToken = 0;
    std::vector<std::string> steps;

    struct Reached {
        int visualKeys = 0;
        int sourceKeys = 0;
        int faultsStruck = 0;
        int storeFailures = 0;
        int retainedProjected = 0;
        int retainedSource = 0;
        int switches = 0;
        int refusedSwitches = 0;
        int goneAway = 0;
        int busyRefusals = 0;
        int persistingRefusals = 0;
        int runs = 0;
    } reached;

    // Every place a writer can get typing back from, as text.
    static QStringList recoverablePlaces(FaultedTab& t)
    {
        QStringList places;
        for (const DocumentSession& session : t.w.tabs().sessions())
            places.append(session.editingState.materializedText);
        for (const MacSourceRecoveryObservation& input : t.w.editorContent().retainedSourceInputs())
            places.append(input.snapshot.text);
        for (const MacRetainedProjectedInput& input : t.w.launchRestore().retainedProjectedInputs())
            places.append(input.snapshot.projectedInput->displayText);
        for (const Store::Record& record : t.store().inventory().records)
            places.append(record.payload.displayText);
        return places;
    }

    // What a failure report shows of where typing can be.
    static std::string describe(FaultedTab& t)
    {
        std::string text = "document: " + t.documentText().toStdString() + "\n";
        if (t.source)
            text += "source editor: " + t.sourceView().rawText().toStdString() + "\n";
        if (t.host && t.host->textView())
            text += "visual editor: " + t.host->textView()->rawText().toStdString() + "\n";
        text += "retained source inputs: " + std::to_string(t.w.editorContent().retainedSourceInputs().size()) +
                ", retained visual inputs: " +
                std::to_string(t.w.launchRestore().retainedProjectedInputs().size()) + ", detached reviews: " +
                std::to_string(t.w.editorContentBoundary().detachedInputReviews().size()) +
                ", status: " + t.w.status().statusMessage().toStdString() + "\n";
        return text;
    }

    void expectNothingLost(FaultedTab& t, const std::string& where)
    {
        const QStringList places = recoverablePlaces(t);
        for (const QString& token : typed) {
            const bool found = std::any_of(places.cbegin(), places.cend(),
                                           [&](const QString& place) { return place.contains(token); });
            ASSERT_TRUE(found) << where << ": typed '" << token.toStdString() << "' is nowhere to be recovered\n"
                               << describe(t);
        }
        ASSERT_FALSE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << where;
        ASSERT_FALSE(t.w.projectedRecovery().projectedPersistenceTask()) << where;
    }

    Fault pickFault(QRandomGenerator& random)
    {
        if (random.bounded(3) != 0)
            return Fault::none;
        return Fault(1 + random.bounded(4));
    }

    void visualTyping(FaultedTab& t, QRandomGenerator& random, const std::string& where)
    {
        if (!t.visualInputOn())
            return;
        MacVisualWorkspaceTextView& view = *t.host->textView();
        const QString shown = view.rawText();
        QList<test::PlainPlace> places = test::plainPlaces(t.host->coordinator().participant()->projection());
        // Never inside earlier typing: every piece stays whole wherever it ends up.
        places.removeIf([&](const test::PlainPlace& place) {
            return place.display >= shown.size() || !lowerOrSpace(shown.at(place.display - 1)) ||
                   !lowerOrSpace(shown.at(place.display));
        });
        if (places.isEmpty())
            return;
        const test::PlainPlace place = places.at(random.bounded(int(places.size())));
        const Fault fault = pickFault(random);
        const QString token = tokenFor(nextToken++);
        t.faulting->armed = fault;
        t.storeFails->store(random.bounded(4) == 0);
        const int struckBefore = t.faulting->struck;
        view.setSelectedRange(TextRange{place.display, 0});
        // What the view took is what was typed: a key the editor refuses leaves the view as it was, and the writer
        // stops there.
        QString landed;
        for (const QChar unit : token) {
            const qsizetype before = view.rawText().size();
            QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(unit), Qt::NoModifier);
            if (view.rawText().size() != before + 1)
                break;
            landed.append(unit);
        }
        if (landed.size() > 1)
            typed.append(landed);
        t.faulting->armed = Fault::none;
        reached.faultsStruck += t.faulting->struck > struckBefore ? 1 : 0;
        ++reached.visualKeys;
        steps.push_back(where + " '" + landed.toStdString() + "' at " + std::to_string(place.display) + " fault " +
                        faultName(fault) + (t.storeFails->load() ? " store fails" : ""));
        // The host asks for a persistence run a turn after it retained input; it runs with the store as armed.
        t.settle();
        reached.storeFailures += t.storeFails->load() ? 1 : 0;
        t.storeFails->store(false);
    }

    void sourceTyping(FaultedTab& t, QRandomGenerator& random, const std::string& where)
    {
        if (!t.sourceInputOn())
            return;
        MarkdownNSTextView& view = t.sourceView();
        const QString shown = view.rawText();
        QList<qsizetype> places;
        for (qsizetype at = 1; at < shown.size(); ++at) {
            if (lowerOrSpace(shown.at(at - 1)) && lowerOrSpace(shown.at(at)))
                places.append(at);
        }
        if (places.isEmpty())
            return;
        const qsizetype at = places.at(random.bounded(int(places.size())));
        const QString token = tokenFor(nextToken++);
        view.setFocus(Qt::MouseFocusReason);
        view.setSelectedRange(TextRange{at, 0});
        for (const QChar unit : token)
            QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(unit), Qt::NoModifier);
        typed.append(token);
        ++reached.sourceKeys;
        steps.push_back(where + " '" + token.toStdString() + "' at " + std::to_string(at));
        // The editor's commit after the writer's pause.
        t.w.runner.advance(3);
        QCoreApplication::processEvents();
    }

    void switchTo(FaultedTab& t, Route target, const std::string& where)
    {
        if (t.route->effectiveRoute() == target)
            return;
        const bool switched = t.route->routeTransition(target);
        steps.push_back(where + (switched ? " switched" : " refused"));
        if (!switched) {
            ++reached.refusedSwitches;
            return;
        }
        ++reached.switches;
        if (target == Route::visual && t.route->visualMountID()) {
            t.makeHostEditor();
            QApplication::processEvents();
        }
        t.followController();
    }

    void persist(FaultedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const bool fails = random.bounded(3) == 0;
        t.storeFails->store(fails);
        QCoro::Task<bool> run = t.w.projectedRecovery().persistProjectedRecoveryRecords();
        const bool answer = QCoro::waitFor(std::move(run));
        t.storeFails->store(false);
        ++reached.runs;
        reached.storeFailures += fails ? 1 : 0;
        steps.push_back(where + (fails ? " store fails" : "") + (answer ? " -> true" : " -> false"));
        t.settle();
    }

    // A tab switch, save or command first confirms what the editors hold.
    void confirm(FaultedTab& t, const std::string& where)
    {
        const bool confirmed = t.w.editorContent().confirmEditorContent(t.documentID, true);
        steps.push_back(where + (confirmed ? " confirmed" : " refused"));
        t.settle();
    }

    // The tab's editors go away, as when the window takes them down, and a new source editor shows the tab again.
    void editorsGoAway(FaultedTab& t, const std::string& where)
    {
        steps.push_back(where);
        ++reached.goneAway;
        t.closeHost();
        t.hostMountID.reset();
        t.closeSourceEditor();
        t.w.runner.advance(3);
        QCoreApplication::processEvents();
        t.settle();
        // What the editors left behind is made durable by the next run, as any later retention asks for one.
        QCoro::Task<bool> run = t.w.projectedRecovery().persistProjectedRecoveryRecords();
        QCoro::waitFor(std::move(run));
        t.settle();
        // Nothing is registered for the tab any more: its routes are given up before the window shows it again.
        t.w.editorRoutes().prepareExperimentalRoutesForDocument({t.documentID});
        t.openSourceEditor();
        QApplication::processEvents();
    }

    // The recovery actions a writer can start from the sheet, while a file move holds the gate: none of them acts.
    void refusedWhileBusy(FaultedTab& t, const std::string& where)
    {
        t.settle();
        t.w.fileOperations().setIsFileMoveInProgress(true);
        const Untouched before = Untouched::of(t);
        ASSERT_TRUE(t.w.editorRoutes().isProjectedRecoveryBusy()) << where;
        if (!t.w.editorContent().retainedSourceInputs().isEmpty()) {
            const MacSourceRecoveryObservation input = t.w.editorContent().retainedSourceInputs().first();
            ASSERT_FALSE(t.w.projectedRecovery().canRestoreSourceRecovery(input)) << where;
            QCoro::Task<> restoring = t.w.projectedRecovery().restoreSourceRecovery(input);
            QCoro::waitFor(std::move(restoring));
        }
        // Entering the visual editor is not ready while the gate is closed.
        if (t.route->effectiveRoute() == Route::source && !t.route->visualMountID()) {
            ASSERT_FALSE(t.route->routeTransition(Route::visual)) << where;
        }
        QCoreApplication::processEvents();
        const Untouched after = Untouched::of(t);
        t.w.fileOperations().setIsFileMoveInProgress(false);
        ++reached.busyRefusals;
        steps.push_back(where);
        ASSERT_TRUE(after == before) << where << " a refused action changed something";
    }

    // While a persistence run holds the flag, restoring, deleting and another run's own actions are refused.
    void refusedWhilePersisting(FaultedTab& t, const std::string& where)
    {
        t.settle();
        const QList<Store::Record> records = t.w.launchRestore().projectedRecoveryRecords();
        const qsizetype tabs = t.w.tabs().sessions().size();
        // With little to write, the run's store work could be done before the run waits for it, and the run
        // would then end inside this call: the store's thread is held until the refusals are checked.
        test::HeldThreadPool held;
        QCoro::Task<bool> run = t.w.projectedRecovery().persistProjectedRecoveryRecords();
        ASSERT_TRUE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << where;
        // A refused action answers at once, without waiting for the store.
        if (!t.w.editorContent().retainedSourceInputs().isEmpty()) {
            const MacSourceRecoveryObservation input = t.w.editorContent().retainedSourceInputs().first();
            ASSERT_FALSE(t.w.projectedRecovery().canRestoreSourceRecovery(input)) << where;
            QCoro::Task<> restoring = t.w.projectedRecovery().restoreSourceRecovery(input);
            ASSERT_TRUE(restoring.isReady()) << where << " a refused restore went to the store";
        }
        for (const Store::Record& record : records) {
            ASSERT_FALSE(t.w.projectedRecovery().canRemoveProjectedRecoveryRecord(record)) << where;
            QCoro::Task<> deleting = t.w.projectedRecovery().deleteProjectedRecoveryRecord(record);
            ASSERT_TRUE(deleting.isReady()) << where << " a refused delete went to the store";
        }
        held.release();
        QCoro::waitFor(std::move(run));
        t.settle();
        ++reached.persistingRefusals;
        steps.push_back(where + " " + std::to_string(records.size()) + " records");
        ASSERT_EQ(t.w.tabs().sessions().size(), tabs) << where << " a refused restore opened a tab";
        QStringList stored;
        for (const Store::Record& record : t.store().inventory().records)
            stored.append(record.backing.fileName);
        for (const Store::Record& record : records) {
            ASSERT_TRUE(stored.contains(record.backing.fileName)) << where << " a refused delete removed a record";
        }
    }

    Step pickStep(QRandomGenerator& random)
    {
        static const int weights[] = {30, 20, 8, 8, 8, 6, 4, 4, 4};
        int total = 0;
        for (const int weight : weights)
            total += weight;
        int pick = random.bounded(total);
        for (int i = 0; i < int(Step::count); ++i) {
            if (pick < weights[i])
                return Step(i);
            pick -= weights[i];
        }
        return Step::visualTyping;
    }

    void run(quint32 seed, int count)
    {
        QRandomGenerator random(seed);
        FaultedTab t(QStringLiteral("alpha beta gamma\n\ndelta epsilon zeta\n\neta theta iota kappa\n"));
        t.switchToVisual();
        t.hostMountID = t.route->visualMountID();
        for (int step = 0; step < count; ++step) {
            const Step kind = pickStep(random);
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + stepName(kind);
            switch (kind) {
            case Step::visualTyping:
                visualTyping(t, random, where);
                break;
            case Step::sourceTyping:
                sourceTyping(t, random, where);
                break;
            case Step::toSource:
                switchTo(t, Route::source, where);
                break;
            case Step::toVisual:
                switchTo(t, Route::visual, where);
                break;
            case Step::persist:
                persist(t, random, where);
                break;
            case Step::confirm:
                confirm(t, where);
                break;
            case Step::editorsGoAway:
                editorsGoAway(t, where);
                break;
            case Step::refusedWhileBusy:
                refusedWhileBusy(t, where);
                break;
            case Step::refusedWhilePersisting:
                refusedWhilePersisting(t, where);
                break;
            case Step::count:
                break;
            }
            if (HasFailure())
                return;
            t.followController();
            t.settle();
            expectNothingLost(t, where);
            if (HasFailure())
                return;
        }
        reached.retainedProjected += int(t.w.launchRestore().retainedProjectedInputs().size());
        reached.retainedSource += int(t.w.editorContent().retainedSourceInputs().size());
    }
};

// The document refuses every commit while visual input of it waits for review; typing the source editor took
// meanwhile used to stay in its view alone, never kept for recovery, and a crash lost it.
TEST(RecoveryOfSourceTyping, TypingHeldWhileVisualInputWaitsForReviewIsKeptAndWritten)
{
    const QString text = QStringLiteral("alpha beta gamma\n");
    FaultedTab t(text);
    t.switchToVisual();
    t.hostMountID = t.route->visualMountID();
    ASSERT_TRUE(t.visualInputOn());
    t.faulting->armed = Fault::ownerThrows;
    t.host->textView()->setSelectedRange(TextRange{3, 0});
    QTest::sendKeyEvent(QTest::Click, t.host->textView(), Qt::Key_unknown, QStringLiteral("Q"), Qt::NoModifier);
    t.faulting->armed = Fault::none;
    t.settle();
    ASSERT_EQ(t.w.launchRestore().retainedProjectedInputs().size(), 1);

    // The visual editor goes and the source editor shows the tab again.
    t.closeHost();
    t.hostMountID.reset();
    t.closeSourceEditor();
    t.w.editorRoutes().prepareExperimentalRoutesForDocument({t.documentID});
    t.openSourceEditor();
    QApplication::processEvents();
    ASSERT_TRUE(t.sourceInputOn());
    t.sourceView().setFocus(Qt::MouseFocusReason);
    t.sourceView().setSelectedRange(TextRange{5, 0});
    for (const QChar unit : QStringLiteral("ZED"))
        QTest::sendKeyEvent(QTest::Click, &t.sourceView(), Qt::Key_unknown, QString(unit), Qt::NoModifier);
    t.w.runner.advance(3);
    QCoreApplication::processEvents();
    t.settle();

    EXPECT_EQ(t.documentText(), text) << "the document takes nothing while visual input waits";
    ASSERT_EQ(t.w.editorContent().retainedSourceInputs().size(), 1);
    const MacSourceRecoveryObservation& kept = t.w.editorContent().retainedSourceInputs().first();
    EXPECT_EQ(kept.snapshot.text, QStringLiteral("alphaZED beta gamma\n"));
    // A run asked for meanwhile may have joined one that had passed the source editor's input already; the next
    // one writes it.
    QCoro::Task<bool> run = t.w.projectedRecovery().persistProjectedRecoveryRecords();
    EXPECT_TRUE(QCoro::waitFor(std::move(run)));
    ASSERT_TRUE(t.w.history().sourceRecoveryRecords().contains(kept.id));
    EXPECT_EQ(t.w.history().sourceRecoveryRecords().value(kept.id).checkpoint.current.data,
              kept.snapshot.text.toUtf8());
}

TEST_F(RecoveryNoInputLostRandom, EveryTypedPieceStaysRecoverableThroughFaultsSwitchesAndRefusals)
{
    QList<quint32> seeds = {8101, 8102, 8103, 8104, 8105, 8106};
    if (const QByteArray chosen = qgetenv("LUMAROO_RECOVERY_RANDOM_SEED"); !chosen.isEmpty())
        seeds = {chosen.toUInt()};
    const int count = qEnvironmentVariableIntValue("LUMAROO_RECOVERY_RANDOM_STEPS") > 0
                          ? qEnvironmentVariableIntValue("LUMAROO_RECOVERY_RANDOM_STEPS")
                          : 60;
    for (const quint32 seed : seeds) {
        typed.clear();
        steps.clear();
        run(seed, count);
        if (HasFailure()) {
            std::printf("recovery random seed %u failed; steps:\n", seed);
            for (const std::string& line : steps)
                std::printf("  %s\n", line.c_str());
            return;
        }
    }
    std::printf("reached: visual %d, source %d, faults %d, store failures %d, retained projected %d, retained "
                "source %d, switches %d (refused %d), editors gone %d, busy refusals %d, persisting refusals %d, "
                "runs %d\n",
                reached.visualKeys, reached.sourceKeys, reached.faultsStruck, reached.storeFailures,
                reached.retainedProjected, reached.retainedSource, reached.switches, reached.refusedSwitches,
                reached.goneAway, reached.busyRefusals, reached.persistingRefusals, reached.runs);
    // The walk has to have met the faults it is about.
    EXPECT_GT(reached.faultsStruck, 0);
    EXPECT_GT(reached.storeFailures, 0);
    EXPECT_GT(reached.retainedProjected, 0);
    EXPECT_GT(reached.busyRefusals, 0);
    EXPECT_GT(reached.persistingRefusals, 0);
}

} // namespace
} // namespace lumaroo
