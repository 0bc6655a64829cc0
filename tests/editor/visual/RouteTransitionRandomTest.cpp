#include "RoutedHostFixture.h"
#include "VisualEditorMount.h"
#include "VisualSurfaceHarness.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/links/MacLinkTargetEditorController.h"
#include "platform/localization/Localization.h"
#include "support/DocumentFormats.h"
#include "support/PlainProsePlaces.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

const QString unconfirmed = QStringLiteral("editor.content.unconfirmed");
const QString selectionUnavailable = QStringLiteral("visual.entry.selectionUnavailable");
const QString sourceFallback = QStringLiteral("editor.navigation.sourceFallback");

using test::formatsOf;

// Prose with the syntax a caret can stand in on the way into the visual editor, and blocks it cannot enter.
QString startText(QRandomGenerator& random)
{
    const QStringList words = {QStringLiteral("alpha beta"), QStringLiteral("gamma delta"),
                               QStringLiteral("epsilon zeta"), QStringLiteral("eta theta iota")};
    const auto some = [&] { return words.at(random.bounded(int(words.size()))); };
    return QStringLiteral("## ") + some() + QStringLiteral("\n\n") + some() + QStringLiteral(" **") + some() +
           QStringLiteral("** and *") + some() + QStringLiteral("* then `") + some() + QStringLiteral("` see [") +
           some() + QStringLiteral("](page.md) end\n\n- ") + some() + QStringLiteral("\n- ") + some() +
           QStringLiteral("\n\n> ") + some() + QStringLiteral("\n\n```\n") + some() + QStringLiteral("\n```\n\n") +
           some() + QStringLiteral("\n");
}

// The tab of the walk, with the mounts it has seen.
struct RoutedTab : RoutedHostFixture {
    QList<QUuid> pastMountIDs;

    explicit RoutedTab(const QString& text) : RoutedHostFixture(text) {}

    quint64 revision() const { return tab().editingState.session.revision(); }
    EditorRevision editorRevision() const { return tab().editingState.currentRevision(); }
    DocumentTextRange selection() const { return tab().selectedTextRange; }
    bool sourcePending() const { return sourceCoordinator().pendingInputSnapshot().has_value(); }

    MacWorkspaceVisualHostCoordinator& visual() const { return host->coordinator(); }
    MacVisualWorkspaceTextView& visualView() const { return *host->textView(); }
};

// What a refused operation must leave exactly as it found it.
struct Untouched {
    Route route;
    std::optional<QUuid> mountID;
    std::optional<EditorRevision> prepared;
    QString editorText;
    QList<std::tuple<int, int, QTextCharFormat>> editorFormats;
    QString source;
    quint64 revision;
    bool sourceInput;
    bool visualInput;

    static Untouched of(const RoutedTab& t)
    {
        return {t.route->effectiveRoute(),
                t.route->visualMountID(),
                t.route->preparedRevision,
                t.sourceView().rawText(),
                formatsOf(*t.sourceView().document()),
                t.documentText(),
                t.revision(),
                t.sourceInputOn(),
                t.visualInputOn()};
    }
};

void expectUntouched(const RoutedTab& t, const Untouched& before, bool flushMayCommit, const std::string& where)
{
    const Untouched after = Untouched::of(t);
    EXPECT_EQ(after.route, before.route) << where;
    EXPECT_EQ(after.mountID, before.mountID) << where;
    EXPECT_EQ(after.prepared, before.prepared) << where;
    EXPECT_EQ(after.editorText.toStdString(), before.editorText.toStdString()) << where;
    EXPECT_EQ(after.sourceInput, before.sourceInput) << where;
    EXPECT_EQ(after.visualInput, before.visualInput) << where;
    // A flush before the refusal may have committed the typing the source editor held; then the document holds
    // that typing and nothing else.
    if (flushMayCommit && after.revision != before.revision) {
        EXPECT_EQ(after.source.toStdString(), before.editorText.toStdString()) << where;
        return;
    }
    EXPECT_TRUE(after.editorFormats == before.editorFormats) << where;
    EXPECT_EQ(after.source.toStdString(), before.source.toStdString()) << where;
    EXPECT_EQ(after.revision, before.revision) << where;
}

// A random place of plain prose in the visual display (test::plainPlaces), or none.
std::optional<test::PlainPlace> plainPlace(const MarkdownVisualProjection& projection, QRandomGenerator& random)
{
    const QList<test::PlainPlace> places = test::plainPlaces(projection);
    if (places.isEmpty())
        return std::nullopt;
    return places.at(random.bounded(int(places.size())));
}

QString randomLetters(QRandomGenerator& random)
{
    const QStringList pieces = {QStringLiteral("q"), QStringLiteral("xy"), QString::fromUtf8("\u00e9"),
                                QString::fromUtf8("\u5b57"), QStringLiteral("w")};
    return pieces.at(random.bounded(int(pieces.size())));
}

enum class Step {
    sourceTyping,
    sourceCommit,
    visualTyping,
    selection,
    toVisual,
    toSource,
    completeMount,
    failMount,
    staleMount,
    elsewhereEdit,
    findBar,
    navigation,
    linkCommand,
    invalidation,
    composition,
    count
};

const char* stepName(Step step)
{
    static const char* const names[] = {"sourceTyping", "sourceCommit",  "visualTyping",  "selection",
                                        "toVisual",     "toSource",      "completeMount", "failMount",
                                        "staleMount",   "elsewhereEdit", "findBar",       "navigation",
                                        "linkCommand",  "invalidation",  "composition"};
    return names[int(step)];
}

// Steps drawn with weights that depend on the route's state, so that the walk spends its time where the state
// has something to do: typing and switching in the source editor, completing a requested mount, typing, leaving
// and navigating in the visual editor. Every step stays possible in every state.
Step pickStep(const MacEditorRouteController& controller, QRandomGenerator& random)
{
    //                            sT sC vT sel toV toS cM fM stM eE fB nav lC inv cmp
    static const int source[] = {8, 3, 1, 4, 6, 1, 1, 1, 1, 2, 1, 1, 2, 1, 2};
    static const int requested[] = {1, 1, 1, 1, 1, 1, 10, 2, 2, 2, 1, 1, 1, 1, 0};
    static const int visual[] = {1, 1, 10, 1, 1, 4, 1, 1, 1, 2, 1, 4, 3, 1, 0};
    static_assert(std::size(source) == size_t(Step::count) && std::size(requested) == size_t(Step::count) &&
                  std::size(visual) == size_t(Step::count));
    const int* weights = controller.effectiveRoute() == Route::visual ? visual
                         : controller.visualMountID()                 ? requested
                                                                      : source;
    int total = 0;
    for (int i = 0; i < int(Step::count); ++i)
        total += weights[i];
    int draw = random.bounded(total);
    for (int i = 0; i < int(Step::count); ++i) {
        if (draw < weights[i])
            return Step(i);
        draw -= weights[i];
    }
    return Step::sourceTyping;
}

// The whole life of a tab's route under random use through real events: typing in either editor, switches both
// ways, mounts that complete, fail or arrive late, edits and find bar openings from the workspace, navigations,
// link commands and invalidations before the tab's text is replaced. After every step the document holds exactly
// what was typed (typing the source editor has not committed yet aside), the controller is in one of its four
// states with each editor's input as that state says, and a refusal leaves everything as it was.
class RouteTransitionRandom : public ::testing::Test {
protected:
    QString model;     // what the writer typed, as the source editor shows it
    QString committed; // what the document held after the last commit of it

    // How often the run got where it matters, so that a change that stops the walk reaching the visual editor
    // does not leave a test that passes by checking nothing.
    struct Reached {
        int sourceKeys = 0;
        int flushedBySwitch = 0;
        int refusedSwitches = 0;
        int mounts = 0;
        int caretMoves = 0;
        int refusedMounts = 0;
        int staleMounts = 0;
        int visualKeys = 0;
        int navigations = 0;
        int refusedNavigations = 0;
        int linkEdits = 0;
        int refusedLinks = 0;
        int invalidations = 0;
        int compositions = 0;
    } reached;

    void checkState(RoutedTab& t, const std::string& where)
    {
        MacEditorRouteController& c = *t.route;
        ASSERT_FALSE(c.isTransitioning) << where;
        ASSERT_FALSE(c.isHandlingLinkCommand) << where;
        ASSERT_FALSE(c.isInvalidated()) << where;
        ASSERT_EQ(c.source.lock(), t.source->coordinator()) << where;
        ASSERT_EQ(t.sourceView().rawText().toStdString(), model.toStdString()) << where;
        if (t.documentText() == model) {
            committed = model;
        } else {
            ASSERT_TRUE(t.sourcePending()) << where << " the document lost typing";
            ASSERT_EQ(t.documentText().toStdString(), committed.toStdString()) << where;
        }
        const bool mounted = !c.visual.expired();
        if (c.effectiveRoute() == Route::visual) {
            // visual: the mounted editor has the input, the source editor none.
            ASSERT_TRUE(c.visualMountID()) << where;
            ASSERT_TRUE(t.host && c.visual.lock() == t.host->sharedCoordinator()) << where;
            ASSERT_FALSE(c.preparedRevision) << where;
            ASSERT_FALSE(t.sourceInputOn()) << where;
            ASSERT_TRUE(t.visualInputOn()) << where;
            ASSERT_TRUE(t.visual().participant()->projection().source == model) << where;
            ASSERT_TRUE(t.visual().participant()->projection().displayText == t.visualView().rawText()) << where;
        } else if (c.visualMountID()) {
            // visual requested: nobody types until the mount completes or fails.
            ASSERT_FALSE(mounted) << where;
            ASSERT_TRUE(c.preparedRevision) << where;
            ASSERT_FALSE(t.sourceInputOn()) << where;
            ASSERT_TRUE(!t.visualInputOn()) << where;
        } else {
            // source.
            ASSERT_FALSE(mounted) << where;
            ASSERT_FALSE(c.preparedRevision) << where;
            ASSERT_TRUE(t.sourceInputOn()) << where;
            ASSERT_FALSE(t.host) << where;
        }
        // No host, current or gone, left input unconfirmed or reported an error.
        ASSERT_TRUE(t.recoveries.isEmpty()) << where;
        ASSERT_TRUE(t.hostErrors.isEmpty()) << where << " " << t.hostErrors.join(u'\n').toStdString();
    }

    void typeIntoSource(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const bool on = t.sourceInputOn();
        const Untouched before = Untouched::of(t);
        MarkdownNSTextView& view = t.sourceView();
        // Without input the writer cannot place the caret either; the keys go to wherever it is.
        const qsizetype at = on ? random.bounded(int(model.size()) + 1) : view.selectedRange().location;
        if (on)
            view.setSelectedRange(TextRange{at, 0});
        if (random.bounded(4) == 0) {
            QTest::keyClick(&view, Qt::Key_Backspace);
            if (on && at > 0)
                model.remove(at - 1, 1);
        } else {
            const QString text = randomLetters(random);
            for (const QChar unit : text)
                QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(unit), Qt::NoModifier);
            if (on)
                model.insert(at, text);
        }
        reached.sourceKeys += on ? 1 : 0;
        if (!on)
            expectUntouched(t, before, false, where + " typing into a source editor without input");
    }

    void typeIntoVisual(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        if (!t.host || !t.host->textView())
            return;
        const Untouched before = Untouched::of(t);
        const bool on = t.visualInputOn();
        const std::optional<test::PlainPlace> place = plainPlace(t.visual().participant()->projection(), random);
        if (!place)
            return;
        MacVisualWorkspaceTextView& view = t.visualView();
        const QString display = view.rawText();
        t.w.status().setStatusMessage(QString());
        if (random.bounded(3) == 0) {
            view.setSelectedRange(TextRange{place->display, 1});
            QTest::keyClick(&view, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
            if (on)
                model.remove(place->source, 1);
        } else {
            const QString text = randomLetters(random).left(1);
            view.setSelectedRange(TextRange{place->display, 0});
            QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, text, Qt::NoModifier);
            if (on)
                model.insert(place->source, text);
        }
        // Typing in plain prose never needs the source editor.
        ASSERT_NE(t.w.status().statusMessage().toStdString(),
                  localizedString(QStringLiteral("visual.edit.useSource")).toStdString())
            << where;
        if (on) {
            ++reached.visualKeys;
            ASSERT_EQ(t.revision(), before.revision + 1) << where;
            ASSERT_EQ(t.documentText().toStdString(), model.toStdString()) << where;
        } else {
            ASSERT_EQ(view.rawText().toStdString(), display.toStdString()) << where;
            expectUntouched(t, before, false, where + " typing into a visual editor without input");
        }
    }

    // The writer puts the caret or a selection somewhere in the source editor, often inside syntax the visual
    // display hides; without input the view keeps its selection.
    void selectSomewhere(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        const qsizetype length = model.size();
        const qsizetype at = random.bounded(int(length) + 1);
        const qsizetype extent =
            random.bounded(3) == 0 ? random.bounded(int(std::min<qsizetype>(length - at, 12)) + 1) : 0;
        if (!t.sourceInputOn()) {
            const TextRange shown = t.sourceView().selectedRange();
            QTest::mouseClick(t.sourceView().viewport(), Qt::LeftButton);
            EXPECT_EQ(t.sourceView().selectedRange(), shown) << where;
            expectUntouched(t, before, false, where + " click into a source editor without input");
            return;
        }
        t.sourceView().setSelectedRange(TextRange{at, extent});
    }

    void switchTo(RoutedTab& t, Route target, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        const bool pendingMount = t.route->visualMountID() && t.route->effectiveRoute() == Route::source;
        const bool typingHeld = t.sourcePending();
        t.w.status().setStatusMessage(QString());
        const bool switched = t.route->routeTransition(target);
        if (pendingMount) {
            ASSERT_FALSE(switched) << where;
            EXPECT_TRUE(t.w.status().statusMessage().isEmpty()) << where;
            expectUntouched(t, before, false, where + " switch while a mount is pending");
            return;
        }
        if (!switched) {
            ++reached.refusedSwitches;
            // Only a caret that cannot be shown refuses here: everything else is settled (a composition's refusal is
            // its own step).
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(selectionUnavailable).toStdString())
                << where;
            expectUntouched(t, before, true, where + " refused switch");
            return;
        }
        if (target == Route::source) {
            ASSERT_EQ(t.route->effectiveRoute(), Route::source) << where;
            ASSERT_FALSE(t.route->visualMountID()) << where;
            if (t.host && before.route == Route::visual) {
                ASSERT_TRUE(t.visual().didDetach()) << where;
            }
        } else if (before.route == Route::source) {
            ASSERT_TRUE(t.route->visualMountID()) << where;
            ASSERT_EQ(t.route->preparedRevision, t.editorRevision()) << where;
            // The flush committed what the source editor held.
            ASSERT_EQ(t.documentText().toStdString(), model.toStdString()) << where;
            reached.flushedBySwitch += typingHeld ? 1 : 0;
            t.makeHostEditor();
        }
    }

    void completeMount(RoutedTab& t, const std::string& where)
    {
        if (!t.host || !t.hostMountID || t.route->effectiveRoute() != Route::source)
            return;
        const bool current = t.route->preparedRevision == t.editorRevision();
        const bool caretMoved = t.route->entryCaretWasMoved;
        t.w.status().setStatusMessage(QString());
        // The host's view has appeared: the mount completes when the event loop next runs.
        QApplication::processEvents();
        const bool mounted = t.route->effectiveRoute() == Route::visual;
        ASSERT_EQ(mounted, current) << where;
        if (mounted) {
            ++reached.mounts;
            reached.caretMoves += caretMoved ? 1 : 0;
            // The caret that had to leave hidden syntax on the way in is reported once the editor is shown.
            EXPECT_EQ(t.w.status().statusMessage().toStdString(),
                      caretMoved ? localizedString(QStringLiteral("visual.entry.caretMoved")).toStdString() : "")
                << where;
            ASSERT_FALSE(t.route->entryCaretWasMoved) << where;
            ASSERT_EQ(t.route->effectiveRoute(), Route::visual) << where;
            ASSERT_EQ(t.visualView().selectedRange(),
                      (TextRange{displayRangeOfSource(t.visual().participant()->projection(), t.selection()).location,
                                 displayRangeOfSource(t.visual().participant()->projection(), t.selection()).length}))
                << where;
        } else {
            // The document moved on under the mount: back to the source editor, with the failure shown.
            ++reached.refusedMounts;
            ASSERT_TRUE(t.visual().didDetach()) << where;
            ASSERT_FALSE(t.route->visualMountID()) << where;
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(unconfirmed).toStdString()) << where;
        }
    }

    void failMount(RoutedTab& t, const std::string& where)
    {
        if (!t.hostMountID)
            return;
        const Untouched before = Untouched::of(t);
        t.route->routeVisualMountFailed(*t.hostMountID, MacEditorRouteError(MacEditorRouteError::Case::unavailable));
        if (before.route == Route::visual)
            expectUntouched(t, before, false, where + " failure of a mount that completed");
        else
            ASSERT_FALSE(t.route->visualMountID()) << where;
    }

    // An editor built for a mount that is over (or never was) appears: it takes itself down, nothing else moves.
    void staleMount(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        QList<QUuid> past = t.pastMountIDs;
        past.removeAll(t.route->visualMountID().value_or(QUuid()));
        const QUuid stale =
            past.isEmpty() || random.bounded(3) == 0 ? QUuid::createUuid() : past.at(random.bounded(int(past.size())));
        auto late = std::make_unique<MacWorkspaceVisualHost>(t.inputs(stale), t.window.get());
        late->show();
        // Only the late host's turn runs here: a mount of the tab's own host still waits for its own.
        QCoreApplication::sendPostedEvents(late.get(), QEvent::MetaCall);
        if (late->textView()) {
            ASSERT_TRUE(late->coordinator().didDetach()) << where;
            ++reached.staleMounts;
        } else {
            // The tab's selection cannot be shown: the host reported the failure of a mount that is not the route's.
            ASSERT_TRUE(late->coordinator().creationError()) << where;
        }
        late->teardown();
        late.reset();
        expectUntouched(t, before, false, where + " stale mount");
    }

    void editElsewhere(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const QString text = t.documentText();
        const qsizetype at = random.bounded(int(text.size()) + 1);
        const qsizetype length = random.bounded(int(std::min<qsizetype>(text.size() - at, 3)) + 1);
        const QString replacement = randomLetters(random);
        // The edit confirms what the editors hold first: typing the source editor had not committed is kept.
        const QString confirmedModel = model;
        const qsizetype from = std::min<qsizetype>(at, confirmedModel.size());
        const qsizetype span = std::min<qsizetype>(length, confirmedModel.size() - from);
        const bool applied = t.w.formattedEdits().applyFormattingReplacement(
            DocumentTextRange{from, span}, replacement, std::nullopt, false, DocumentEditOrigin::formatting);
        ASSERT_TRUE(applied) << where << " " << t.w.status().statusMessage().toStdString() << " at " << from << "+"
                             << span << " by '" << replacement.toStdString() << "' in '" << confirmedModel.toStdString()
                             << "' now '" << t.documentText().toStdString() << "' rev " << t.revision() << " visual '"
                             << (t.visualInputOn() ? t.visualView().rawText().toStdString() : "") << "' source view '"
                             << t.sourceView().rawText().left(30).toStdString() << "' host errors "
                             << t.hostErrors.join(u'|').toStdString();
        model.replace(from, span, replacement);
        ASSERT_EQ(t.documentText().toStdString(), model.toStdString()) << where;
    }

    void useFindBar(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        if (t.tab().isFindVisible && random.bounded(2) == 0)
            t.w.find().closeFind();
        else
            t.w.find().openFind();
        expectUntouched(t, before, true, where + " find bar");
    }

    void navigate(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        std::optional<MacEditorRouteController::SourceNavigationReview> review;
        try {
            review = t.route->routeMakeSourceNavigationReview();
        } catch (const MacEditorRouteError& error) {
            ASSERT_NE(before.route, Route::visual) << where;
            ASSERT_EQ(error.errorCase(), MacEditorRouteError::Case::unavailable) << where;
            expectUntouched(t, before, false, where + " review outside the visual route");
            return;
        }
        ASSERT_EQ(before.route, Route::visual) << where;
        // Sometimes the document moves on between the review and its completion.
        const bool moved = random.bounded(3) == 0;
        if (moved)
            typeIntoVisual(t, random, where + " between review and completion");
        const bool changed = t.revision() != before.revision;
        const Untouched afterMove = Untouched::of(t);
        t.w.status().setStatusMessage(QString());
        const bool completed = t.route->routeCompleteSourceNavigation(*review);
        ASSERT_EQ(completed, !changed) << where;
        if (completed) {
            ++reached.navigations;
            ASSERT_EQ(t.route->effectiveRoute(), Route::source) << where;
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(sourceFallback).toStdString())
                << where;
        } else {
            ++reached.refusedNavigations;
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(unconfirmed).toStdString()) << where;
            expectUntouched(t, afterMove, false, where + " refused navigation");
        }
    }

    void linkCommand(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const Untouched before = Untouched::of(t);
        const int edits = t.host ? t.visual().linkTargetRequests() : 0;
        const DocumentTextRange selection = t.selection();
        std::optional<DocumentTextRange> expected;
        const int choice = random.bounded(3);
        if (choice == 1)
            expected = selection;
        else if (choice == 2)
            expected = DocumentTextRange{selection.location + 1, selection.length};
        bool reaches = before.route == Route::visual && (!expected || *expected == selection);
        if (reaches)
            reaches = t.visual().confirmedSnapshot().selection == selection;
        t.w.status().setStatusMessage(QString());
        const bool mounted = t.route->visualMountID().has_value();
        const bool routed = t.w.formatting().routeLinkCommandToVisualEditor(expected);
        ASSERT_EQ(routed, mounted) << where;
        ASSERT_EQ(t.host ? t.visual().linkTargetRequests() : 0, edits + (reaches ? 1 : 0)) << where;
        reached.linkEdits += reaches ? 1 : 0;
        reached.refusedLinks += routed && !reaches ? 1 : 0;
        if (routed && !reaches) {
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(unconfirmed).toStdString()) << where;
        }
        // A link under the selection opens the dialog, which the writer leaves; no link there sends the tab to the
        // source editor, as a switch does.
        if (reaches && t.visual().activeLinkController())
            t.visual().activeLinkController()->cancel();
        if (reaches && before.route == Route::visual && t.route->effectiveRoute() == Route::source) {
            EXPECT_EQ(t.w.status().statusMessage().toStdString(),
                      localizedString(QStringLiteral("visual.link.createOrEditUnsupported")).toStdString())
                << where;
            ASSERT_FALSE(t.route->visualMountID()) << where;
            ASSERT_TRUE(t.visual().didDetach()) << where;
            EXPECT_EQ(t.documentText().toStdString(), before.source.toStdString()) << where;
            return;
        }
        ASSERT_TRUE(!t.host || !t.visual().activeLinkController()) << where;
        expectUntouched(t, before, false, where + " link command");
    }

    // A composition still open in the source editor holds input nobody can confirm: a switch is refused with
    // everything in place, and the composition then commits as typing. What was typed before it is the
    // document's already.
    void composeDuringSwitch(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        if (!t.sourceInputOn())
            return;
        MarkdownNSTextView& view = t.sourceView();
        const qsizetype at = random.bounded(int(model.size()) + 1);
        view.setSelectedRange(TextRange{at, 0});
        QInputMethodEvent preedit(QStringLiteral("ka"), {});
        QApplication::sendEvent(&view, &preedit);
        // Typing the editor held is the document's before the pre-edit covers it: a composition that never ends
        // must not keep it from the document.
        ASSERT_EQ(t.documentText().toStdString(), model.toStdString()) << where;
        committed = model;
        const Untouched before = Untouched::of(t);
        t.w.status().setStatusMessage(QString());
        // To the route already shown is no switch at all; to the visual route the flush cannot confirm.
        const Route target = random.bounded(3) ? Route::visual : Route::source;
        ASSERT_EQ(t.route->routeTransition(target), target == Route::source) << where;
        ASSERT_FALSE(t.route->visualMountID()) << where;
        EXPECT_EQ(t.w.status().statusMessage().toStdString(),
                  target == Route::visual ? localizedString(unconfirmed).toStdString() : "")
            << where;
        expectUntouched(t, before, false, where + " switch over a composition");
        ASSERT_TRUE(t.sourceInputOn()) << where;
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QString::fromUtf8("\u304b"));
        QApplication::sendEvent(&view, &commit);
        model.insert(at, QString::fromUtf8("\u304b"));
        ++reached.compositions;
    }

    // The workspace settles and gives up the tab's routes before it replaces the text; the window then shows a
    // new source editor with a new controller.
    void invalidate(RoutedTab& t, QRandomGenerator& random, const std::string& where)
    {
        const bool mounted = !t.route->visual.expired();
        const bool typingHeld = t.sourcePending();
        const EditorRevision revisionBefore = t.editorRevision();
        const Untouched before = Untouched::of(t);
        t.w.status().setStatusMessage(QString());
        bool invalidated = t.w.editorRoutes().prepareExperimentalRoutesForDocument({t.documentID});
        if (typingHeld) {
            ASSERT_FALSE(invalidated) << where;
        }
        if (!invalidated) {
            // The settling check compares the editors with the read taken before the flush: a flush that moved the
            // document on (typing committed, or a selection merged from two editors into a caret) makes it refuse
            // once, with everything in place and nothing lost. Any other refusal is a fault.
            ASSERT_NE(t.editorRevision(), revisionBefore) << where;
            EXPECT_EQ(t.w.status().statusMessage().toStdString(), localizedString(unconfirmed).toStdString()) << where;
            expectUntouched(t, before, true, where + " refused invalidation");
            ASSERT_FALSE(t.route->isInvalidated()) << where;
            ASSERT_FALSE(t.sourcePending()) << where;
            invalidated = t.w.editorRoutes().prepareExperimentalRoutesForDocument({t.documentID});
        }
        ASSERT_TRUE(invalidated) << where;
        MacEditorRouteController& old = *t.route;
        ASSERT_TRUE(old.isInvalidated()) << where;
        ASSERT_TRUE(old.source.expired() && old.visual.expired()) << where;
        ASSERT_FALSE(old.visualMountID()) << where;
        ASSERT_EQ(t.documentText().toStdString(), model.toStdString()) << where;
        // A mounted editor is detached by the controller; one still being mounted takes itself down when the
        // host sees the mount withdrawn.
        if (mounted) {
            ASSERT_TRUE(t.visual().didDetach()) << where;
        }
        // An invalidated route drives nothing again.
        ASSERT_FALSE(old.routeTransition(Route::visual)) << where;
        ASSERT_FALSE(old.routeTransition(Route::source)) << where;
        // Both editors left the registry settled: nothing typed was left behind.
        ASSERT_FALSE(t.w.editorContentBoundary().hasUnsettledEditorInput(t.documentID)) << where;

        ++reached.invalidations;
        t.closeHost();
        t.hostMountID.reset();
        t.closeSourceEditor();
        if (random.bounded(2) == 0) {
            // The replacement itself: nothing is registered for the tab any more, so nothing refuses it.
            const QString replaced = startText(random);
            ASSERT_TRUE(t.w.editorContent().updateSession(t.documentID, [&](DocumentSession& session) {
                t.w.formattedEdits().replaceSessionText(replaced, session, {0, 0}, false,
                                                        DocumentEditOrigin::resynchronization);
            })) << where;
            model = replaced;
        }
        committed = model;
        t.openSourceEditor();
        QApplication::processEvents();
    }

    void run(quint32 seed, int steps)
    {
        QRandomGenerator random(seed);
        model = startText(random);
        committed = model;
        RoutedTab t(model);
        const bool trace = !qEnvironmentVariableIsEmpty("LUMAROO_ROUTE_RANDOM_TRACE");
        for (int step = 0; step < steps; ++step) {
            const auto kind = pickStep(*t.route, random);
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + stepName(kind);
            if (t.route->visualMountID() && !t.pastMountIDs.contains(*t.route->visualMountID()))
                t.pastMountIDs.append(*t.route->visualMountID());
            if (trace)
                std::printf("%s route=%d mount=%d pending=%d session=%lld+%lld view=%lld+%lld\n", where.c_str(),
                            int(t.route->effectiveRoute()), int(t.route->visualMountID().has_value()),
                            int(t.sourcePending()), (long long)t.selection().location, (long long)t.selection().length,
                            (long long)t.sourceView().selectedRange().location,
                            (long long)t.sourceView().selectedRange().length);
            switch (kind) {
            case Step::sourceTyping:
                typeIntoSource(t, random, where);
                break;
            case Step::sourceCommit:
                t.w.runner.advance(1);
                break;
            case Step::visualTyping:
                typeIntoVisual(t, random, where);
                break;
            case Step::selection:
                selectSomewhere(t, random, where);
                break;
            case Step::toVisual:
                switchTo(t, Route::visual, where);
                break;
            case Step::toSource:
                switchTo(t, Route::source, where);
                break;
            case Step::completeMount:
                completeMount(t, where);
                break;
            case Step::failMount:
                failMount(t, where);
                break;
            case Step::staleMount:
                staleMount(t, random, where);
                break;
            case Step::elsewhereEdit:
                editElsewhere(t, random, where);
                break;
            case Step::findBar:
                useFindBar(t, random, where);
                break;
            case Step::navigation:
                navigate(t, random, where);
                break;
            case Step::linkCommand:
                linkCommand(t, random, where);
                break;
            case Step::invalidation:
                invalidate(t, random, where);
                break;
            case Step::composition:
                composeDuringSwitch(t, random, where);
                break;
            case Step::count:
                break;
            }
            if (HasFatalFailure() || HasFailure())
                return;
            t.followController();
            checkState(t, where);
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
};

TEST_F(RouteTransitionRandom, EveryStepKeepsTheTypedTextAndAStateOfTheRouteTable)
{
    QList<quint32> seeds = {5901, 5902, 5903, 5904, 5905, 5906, 5907, 5908};
    if (const QByteArray chosen = qgetenv("LUMAROO_ROUTE_RANDOM_SEED"); !chosen.isEmpty())
        seeds = {chosen.toUInt()};
    const int steps = environmentCount("LUMAROO_ROUTE_RANDOM_STEPS", 300);
    for (const quint32 seed : seeds) {
        std::printf("route random seed %u\n", seed);
        run(seed, steps);
        if (HasFailure())
            return;
    }
    const Reached& r = reached;
    std::printf("reached: source keys %d, flushed by a switch %d, refused switches %d, mounts %d (caret moved %d), "
                "refused mounts %d, stale mounts %d, visual keys %d, navigations %d (refused %d), "
                "link edits %d (refused %d), invalidations %d, compositions %d\n",
                r.sourceKeys, r.flushedBySwitch, r.refusedSwitches, r.mounts, r.caretMoves, r.refusedMounts,
                r.staleMounts, r.visualKeys, r.navigations, r.refusedNavigations, r.linkEdits, r.refusedLinks,
                r.invalidations, r.compositions);
    if (qEnvironmentVariableIsEmpty("LUMAROO_ROUTE_RANDOM_SEED") && steps >= 200) {
        for (const int count : {r.sourceKeys, r.flushedBySwitch, r.refusedSwitches, r.mounts, r.caretMoves,
                                r.refusedMounts, r.staleMounts, r.visualKeys, r.navigations, r.refusedNavigations,
                                r.linkEdits, r.refusedLinks, r.invalidations, r.compositions}) {
            EXPECT_GT(count, 0);
        }
    }
}

} // namespace
} // namespace lumaroo
