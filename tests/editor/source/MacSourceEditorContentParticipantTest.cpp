/*
 * Exercises the source participant that vouches for the text shown in a text view. An edit is
 * staged with its range and text, made in the view and then marked; if the document's change
 * matches the announcement the content stays confirmed, otherwise snapshots refuse with an error
 * case. A test usually calls open on the fake coordinator to set an acknowledged text, edits
 * through the view, takes a snapshot and hands it back with acknowledge, which ends the pending
 * state. Coordinator, view and participant share that state, so the calls have to come in this
 * order.
 */
#include "editor/source/MacSourceEditorContentParticipant.h"

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/source/SourceEditorTestSupport.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPalette>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::FakeSourceCoordinator;
using Case = MarkdownEditorContentBoundaryError::Case;

// A view whose X11 selection and drag loop the test provides, so that the middle click and a drag-move run
// through real mouse events on any platform.
class TestView final : public MarkdownPlatformTextView {
public:
    // Owned here and lent out as a plain pointer; null until a test fills it, which stands for an
    // empty selection.
    std::unique_ptr<QMimeData> selectionData;
    // Set before a drag starts, since execDrag dereferences it.
    std::optional<QPoint> dropPoint;

protected:
    const QMimeData* selectionClipboardMimeData() const override { return selectionData.get(); }

    // Replaces the platform's blocking drag loop with a drop delivered to this same view before
    // returning, so the drag's caller gets a final action to act on, as after a real drag.
    Qt::DropAction execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions, Qt::DropAction) override
    {
        return sendDrop(*this, *dropPoint, *data, actions);
    }

public:
    // Sends enter, move and drop in the order Qt delivers them. The drop proposes a move; where
    // the offered actions hold only a copy, as in the Drop path, Qt falls back to the copy.
    static Qt::DropAction sendDrop(MarkdownPlatformTextView& view, QPoint point, const QMimeData& data,
                                   Qt::DropActions actions)
    {
        QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(view.viewport(), &drop);
        // An unaccepted drop counts as ignored, so a drag source has no reason to take out the
        // moved text.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

QPoint pointAt(const MarkdownPlatformTextView& view, qsizetype position)
{
    // A cursor of its own leaves the view's selection alone. cursorRect answers in viewport
    // coordinates, which is where the mouse and drop events are sent.
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    return view.cursorRect(cursor).center();
}

std::optional<Case> refusalOf(const std::function<void()>& act)
{
    // No value means act finished without a refusal. Exceptions of other types pass through and
    // fail the test.
    try {
        act();
    } catch (const MarkdownEditorContentBoundaryError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

class MacSourceEditorContentParticipantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(500, 300);
        view.show();
    }

    MacSourceEditorContentParticipant& participant() { return *coordinator.participant; }

    // Declared before the coordinator, which is built on it, and therefore destroyed after it.
    TestView view;
    FakeSourceCoordinator coordinator{view};
};

struct InputPath {
    const char* name;
    std::function<void(TestView&)> act;
    QString textAfter;
};

void PrintTo(const InputPath& path, std::ostream* out)
{
    *out << path.name;
}

// Every way text enters or leaves the view, starting from "hello world" with "world" selected.
const QList<InputPath>& inputPaths()
{
    // The selection is units 6 to 11. Typing, return, pasting and committing replace it, while the
    // middle click, drop and list command name a place of their own and leave the selected word in
    // the text.
    static const QList<InputPath> paths = {
        {"TypedKey", [](TestView& v) { QTest::keyClick(&v, Qt::Key_X); }, "hello x"},
        {"Return", [](TestView& v) { QTest::keyClick(&v, Qt::Key_Return); }, "hello \n"},
        {"Backspace", [](TestView& v) { QTest::keyClick(&v, Qt::Key_Backspace); }, "hello "},
        {"InputMethodCommit", [](TestView& v) { test::sendInputMethod(v, QString(), QStringLiteral("世界")); },
         "hello 世界"},
        {"Paste",
         [](TestView& v) {
             test::setClipboardText("there");
             v.paste();
         },
         "hello there"},
        {"MiddleClick",
         [](TestView& v) {
             v.selectionData = std::make_unique<QMimeData>();
             v.selectionData->setText("!");
             v.pasteSelectionAt(0);
         },
         "!hello world"},
        {"Drop",
         [](TestView& v) {
             QMimeData data;
             data.setText("big ");
             TestView::sendDrop(v, pointAt(v, 6), data, Qt::CopyAction);
         },
         "hello big world"},
        {"DragMove",
         [](TestView& v) {
             // The drop point comes first, because the mouse move below runs execDrag before it
             // returns.
             v.dropPoint = pointAt(v, 0);
             // Position 8 lies inside the selected 6 to 11, so the press can start a drag of the
             // selection instead of placing the caret.
             const QPoint start = pointAt(v, 8);
             QTest::mousePress(v.viewport(), Qt::LeftButton, Qt::NoModifier, start);
             const QPoint away = start + QPoint(QApplication::startDragDistance() + 5, 0);
             // Built by hand so that its buttons report the left one as still held; a move without
             // it would be no drag.
             QMouseEvent move(QEvent::MouseMove, away, v.viewport()->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(v.viewport(), &move);
         },
         "worldhello "},
        {"Cut", [](TestView& v) { v.cut(); }, "hello "},
        {"ListCommand",
         [](TestView& v) {
             v.replaceText({0, 0}, QStringLiteral("- "), TextChangeOrigin::Command);
         },
         "- hello world"},
    };
    return paths;
}

class ParticipantInputPathTest : public MacSourceEditorContentParticipantTest,
                                 public ::testing::WithParamInterface<InputPath> {};

TEST_P(ParticipantInputPathTest, EveryInputPathKeepsTheContentConfirmedAndPending)
{
    coordinator.open("hello world", {6, 5});
    ASSERT_TRUE(participant().sourceParticipantSnapshotState());

    GetParam().act(view);

    // Stops a path that had no effect here, before the checks on state, which say nothing without
    // an edit.
    ASSERT_EQ(view.rawText(), GetParam().textAfter);
    EXPECT_TRUE(participant().isContentConfirmed());
    EXPECT_FALSE(participant().hasUnconfirmedMutation());
    const MarkdownEditorContentSnapshot snapshot = participant().confirmedSnapshot();
    EXPECT_EQ(snapshot.text, GetParam().textAfter);
    // The view's text has moved on, but the acknowledged text stays at what open set until
    // acknowledge is called.
    EXPECT_EQ(snapshot.acknowledgedText, "hello world");
    EXPECT_TRUE(snapshot.hasPendingChanges);
    // Not in sync until the workspace takes the text.
    EXPECT_FALSE(participant().sourceParticipantSnapshotState());
    participant().acknowledge(snapshot);
    EXPECT_TRUE(participant().sourceParticipantSnapshotState());
}

// The path names become part of the test names, where GoogleTest allows no spaces, hence their
// joined words.
INSTANTIATE_TEST_SUITE_P(MacSourceEditorContentParticipant, ParticipantInputPathTest, ::testing::ValuesIn(inputPaths()),
                         [](const ::testing::TestParamInfo<InputPath>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------

TEST_F(MacSourceEditorContentParticipantTest, UnfunnelledChangesMakeEverySnapshotRefuseForGood)
{
    // The casts reach QTextEdit's own non-virtual methods, which edit the document directly, so
    // nothing is staged and the participant sees a change it cannot explain.
    const std::vector<std::pair<const char*, std::function<void()>>> bypasses = {
        {"setPlainText", [this] { static_cast<QTextEdit&>(view).setPlainText("other"); }},
        {"insertPlainText", [this] { static_cast<QTextEdit&>(view).insertPlainText("zz"); }},
        {"accessibility",
         [this] {
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
             // A failed ASSERT leaves just this lambda; the check on rawText after the call then
             // ends the test, as the text is unchanged.
             ASSERT_NE(accessible, nullptr);
             ASSERT_NE(accessible->editableTextInterface(), nullptr);
             accessible->editableTextInterface()->insertText(0, "zz");
         }},
    };
    for (const auto& [name, bypass] : bypasses) {
        SCOPED_TRACE(name);
        coordinator.open("hello");
        bypass();
        ASSERT_NE(view.rawText(), "hello");
        EXPECT_TRUE(participant().hasUnconfirmedMutation());
        EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::unconfirmedNativeText);
        EXPECT_EQ(refusalOf([&] { participant().snapshotBeforeReplacement(coordinator.documentID(), "", "", {}); }),
                  Case::unconfirmedNativeText);
        EXPECT_EQ(refusalOf([&] { participant().snapshotBeforeRestore(coordinator.documentID(), "", {}); }),
                  Case::unconfirmedNativeText);
        // Typing afterwards, and even adopting owner text, does not clear it.
        QTest::keyClick(&view, Qt::Key_A);
        coordinator.install("fresh", {});
        EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::unconfirmedNativeText);
        // The refusal is no loss of text: the detached snapshot still hands over what the view
        // shows, unexplained part included.
        const std::optional<MarkdownEditorContentSnapshot> detached = participant().detachedInputSnapshot();
        ASSERT_TRUE(detached.has_value());
        EXPECT_EQ(detached->text, view.rawText());
    }
}

TEST_F(MacSourceEditorContentParticipantTest, LookChangesAreNoTextChanges)
{
    coordinator.open("# Title\nbody");
    MarkdownPlatformTextView::Typography look;
    look.font = QFont(QStringLiteral("DejaVu Serif"), 15);
    look.lineHeight = 27;
    look.paragraphSpacing = 6;
    look.insets = QMarginsF(20, 40, 20, 40);
    view.setTypography(look);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Text, Qt::darkGreen);
    view.setPalette(palette);
    QTextCursor cursor(view.document());
    cursor.setPosition(0);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    QTextCharFormat highlighted;
    highlighted.setBackground(Qt::yellow);
    // Qt reports a change of format through the same contentsChange signal as a change of text, so
    // a listener has to tell the two apart.
    cursor.mergeCharFormat(highlighted);
    view.viewport()->repaint();

    EXPECT_TRUE(participant().sourceParticipantSnapshotState());
    EXPECT_EQ(participant().confirmedSnapshot().text, "# Title\nbody");
}

TEST_F(MacSourceEditorContentParticipantTest, AnnouncementsThatDoNotMatchWhatHappenedAreUnconfirmed)
{
    struct Scenario {
        const char* name;
        std::function<void(MacSourceEditorContentParticipant&, MarkdownPlatformTextView&)> act;
    };
    // Staging announces one edit, installReplacement makes it and marking closes it; the scenarios
    // break that chain at different points. In the first, x is covered by the announcement and y
    // is not.
    const QList<Scenario> scenarios = {
        {"TwoEditsAfterOneAnnouncement",
         [](MacSourceEditorContentParticipant& p, MarkdownPlatformTextView& v) {
             p.sourceParticipantStageNativeChange({0, 0}, QStringLiteral("x"));
             v.installReplacement({0, 0}, "x");
             v.installReplacement({0, 0}, "y");
             p.sourceParticipantMarkMutation();
         }},
        {"AnotherTextThanAnnounced",
         [](MacSourceEditorContentParticipant& p, MarkdownPlatformTextView& v) {
             p.sourceParticipantStageNativeChange({0, 0}, QStringLiteral("x"));
             v.installReplacement({0, 0}, "y");
             p.sourceParticipantMarkMutation();
         }},
        {"AnotherPlaceThanAnnounced",
         [](MacSourceEditorContentParticipant& p, MarkdownPlatformTextView& v) {
             p.sourceParticipantStageNativeChange({0, 0}, QStringLiteral("x"));
             v.installReplacement({3, 0}, "x");
             p.sourceParticipantMarkMutation();
         }},
        {"ARangeEndingInsideASurrogatePair",
         [](MacSourceEditorContentParticipant& p, MarkdownPlatformTextView&) {
             // The text is a, b, two units for the emoji, c and d. Units 0 to 3 would cut between
             // the emoji's halves, so staging alone leaves the content unconfirmed, with no edit
             // made.
             p.sourceParticipantStageNativeChange({0, 3}, QStringLiteral("x"));
         }},
        {"AChangeNobodyAnnounced",
         [](MacSourceEditorContentParticipant& p, MarkdownPlatformTextView& v) {
             v.installReplacement({0, 0}, "x");
             p.sourceParticipantMarkMutation();
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        coordinator.open(QStringLiteral("ab\U0001F600cd"));
        scenario.act(participant(), view);
        EXPECT_TRUE(participant().hasUnconfirmedMutation());
        EXPECT_FALSE(participant().isContentConfirmed());
        EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::unconfirmedNativeText);
    }
}

TEST_F(MacSourceEditorContentParticipantTest, TypingNextToASurrogatePairIsVerified)
{
    // The emoji fills units 0 and 1, so 2 is just behind it. The insertions touch both its sides,
    // and neither half may be taken for changed text.
    coordinator.open(QStringLiteral("\U0001F600"), {2, 0});
    QTest::keyClicks(&view, "ab");
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_C);
    EXPECT_EQ(participant().confirmedSnapshot().text, QStringLiteral("c\U0001F600ab"));
}

TEST_F(MacSourceEditorContentParticipantTest, RefusalsSayWhatStandsInTheWay)
{
    coordinator.open("text");
    test::sendInputMethod(view, "ni", QString());
    ASSERT_TRUE(view.hasMarkedText());
    EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::inputInProgress);
    test::sendInputMethod(view, QString(), QString());
    ASSERT_FALSE(view.hasMarkedText());

    // While owner text is being put in, or between the two replay calls below, the view's text may
    // not be final, so a snapshot is refused until that state ends.
    coordinator.isApplyingExternalText = true;
    EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::workspaceChanged);
    coordinator.isApplyingExternalText = false;

    participant().handleUndoWillReplay();
    EXPECT_EQ(refusalOf([&] { participant().confirmedSnapshot(); }), Case::workspaceChanged);
    participant().handleUndoDidReplay();
    EXPECT_NO_THROW(participant().confirmedSnapshot());
}

TEST_F(MacSourceEditorContentParticipantTest, AViewThatHasGoneIsUnavailable)
{
    // On the heap so it can be deleted while the participant lives on through the shared pointer.
    auto* gone = new MarkdownPlatformTextView;
    FakeSourceCoordinator owner(*gone);
    owner.open("text");
    std::shared_ptr<MacSourceEditorContentParticipant> participant = owner.participant;
    delete gone;
    EXPECT_EQ(refusalOf([&] { participant->confirmedSnapshot(); }), Case::editorUnavailable);
    MarkdownEditorContentSnapshot ofThisDocument;
    // Even the right document id is refused here, as there is no view left whose text could match.
    ofThisDocument.documentID = owner.documentID();
    EXPECT_EQ(refusalOf([&] { participant->acknowledge(ofThisDocument); }), Case::wrongDocument);
    EXPECT_FALSE(participant->detachedInputSnapshot().has_value());
    EXPECT_FALSE(participant->isContentConfirmed());
}

TEST_F(MacSourceEditorContentParticipantTest, ACaretGivesItsLineAndColumn)
{
    struct Case {
        QString text;
        qsizetype caret;
        qint64 line;
        qint64 column;
    };
    const QList<Case> cases = {
        {"ab\ncd", 5, 2, 3}, {"ab\ncd", 0, 1, 1}, {"ab\ncd", 3, 2, 1}, {"\n\n", 2, 3, 1}, {"", 0, 1, 1},
    };
    for (const Case& c : cases) {
        coordinator.open(c.text, {c.caret, 0});
        const MarkdownEditorContentSnapshot snapshot = participant().confirmedSnapshot();
        EXPECT_EQ(snapshot.line, c.line) << c.text.toStdString() << " @" << c.caret;
        EXPECT_EQ(snapshot.column, c.column) << c.text.toStdString() << " @" << c.caret;
        const MarkdownEditorContentSnapshot plain = participant().sourceParticipantContentSnapshot(false);
        EXPECT_EQ(std::pair(plain.line, plain.column), std::pair(qint64(1), qint64(1)));
    }
}

TEST_F(MacSourceEditorContentParticipantTest, FocusIsTheWindowsFocusWidgetEvenWhileTheWindowIsInactive)
{
    QMainWindow window;
    QWidget central;
    auto* other = new QLineEdit(&central);
    MarkdownPlatformTextView inWindow(&central);
    window.setCentralWidget(&central);
    FakeSourceCoordinator owner(inWindow);
    owner.open("text");
    window.show();
    inWindow.setFocus();
    EXPECT_TRUE(owner.participant->confirmedSnapshot().isFocused);
    other->setFocus();
    EXPECT_FALSE(owner.participant->confirmedSnapshot().isFocused);
    inWindow.setFocus();
    window.hide(); // no longer active; the focus stays where it was
    EXPECT_TRUE(owner.participant->confirmedSnapshot().isFocused);
    // setCentralWidget gave the window ownership of a stack object; taking it back leaves its end
    // to the scope.
    window.takeCentralWidget();
}

TEST_F(MacSourceEditorContentParticipantTest, AcknowledgementsEndThePendingStateOnlyForTheShownText)
{
    coordinator.open("one");
    QTest::keyClick(&view, Qt::Key_S);
    MarkdownEditorContentSnapshot snapshot = participant().confirmedSnapshot();

    MarkdownEditorContentSnapshot other = snapshot;
    other.documentID = QUuid::createUuid();
    // A foreign document is turned away before the coordinator hears of it, hence the empty list.
    EXPECT_EQ(refusalOf([&] { participant().acknowledge(other); }), Case::wrongDocument);
    EXPECT_TRUE(coordinator.acknowledgements.isEmpty());

    MarkdownEditorContentSnapshot stale = snapshot;
    // The right document with an outdated text does reach the coordinator, recorded as false, and
    // the pending edit stays.
    stale.text = "one";
    EXPECT_EQ(refusalOf([&] { participant().acknowledge(stale); }), Case::unconfirmedNativeText);
    ASSERT_EQ(coordinator.acknowledgements.size(), 1);
    EXPECT_FALSE(coordinator.acknowledgements.last().second);
    EXPECT_TRUE(coordinator.hasPendingLocalTextEdit);

    participant().acknowledge(snapshot);
    EXPECT_TRUE(coordinator.acknowledgements.last().second);
    EXPECT_FALSE(coordinator.hasPendingLocalTextEdit);
    EXPECT_EQ(coordinator.lastKnownText, "sone");
    EXPECT_TRUE(participant().sourceParticipantSnapshotState());
}

TEST_F(MacSourceEditorContentParticipantTest, ReplacementsAreInstalledOnlyOverTheAcknowledgedText)
{
    coordinator.open("old");
    participant().applyReplacement(coordinator.documentID(), "old", "new text", {3, 0});
    EXPECT_EQ(view.rawText(), "new text");
    EXPECT_EQ(view.selectedRange(), (TextRange{3, 0}));
    EXPECT_TRUE(participant().sourceParticipantSnapshotState());

    EXPECT_EQ(refusalOf([&] { participant().applyReplacement(QUuid::createUuid(), "new text", "x", {}); }),
              Case::wrongDocument);
    EXPECT_EQ(refusalOf([&] { participant().applyReplacement(coordinator.documentID(), "stale", "x", {}); }),
              Case::unconfirmedNativeText);
    // The caret stands at 3 after the replacement, so s makes "news text". The expected text still
    // equals the acknowledged one, yet installing over it would lose the typed letter.
    QTest::keyClick(&view, Qt::Key_S); // typed and not yet taken: not in sync
    EXPECT_EQ(refusalOf([&] { participant().applyReplacement(coordinator.documentID(), "new text", "x", {}); }),
              Case::unconfirmedNativeText);
    EXPECT_EQ(view.rawText(), "news text");
}

TEST_F(MacSourceEditorContentParticipantTest, AReplayOfTheViewsOwnHistoryIsPendingUntilAcknowledged)
{
    coordinator.open("abc");
    participant().handleUndoWillReplay();
    coordinator.isApplyingExternalText = false;
    // Nothing was staged, yet the content stays confirmed, because the edit falls between the two
    // replay calls; it counts as pending history until acknowledged.
    view.installReplacement({3, 0}, "d"); // the replay's edit
    participant().handleUndoDidReplay();
    EXPECT_EQ(coordinator.nativeHistoryChanges, 1);
    EXPECT_TRUE(participant().hasPendingNativeHistory());
    EXPECT_TRUE(participant().isContentConfirmed());
    const MarkdownEditorContentSnapshot snapshot = participant().confirmedSnapshot();
    EXPECT_TRUE(snapshot.hasPendingChanges);
    EXPECT_FALSE(participant().sourceParticipantSnapshotState());
    participant().acknowledge(snapshot);
    EXPECT_FALSE(participant().hasPendingNativeHistory());

    // A replay that begins over unconfirmed content is itself unexplained.
    view.installReplacement({0, 0}, "x");
    participant().handleUndoWillReplay();
    EXPECT_TRUE(participant().hasUnconfirmedMutation());
}

TEST_F(MacSourceEditorContentParticipantTest, AParticipantMadeOverTextTheOwnerNeverAcknowledgedStartsUnconfirmed)
{
    coordinator.open("shown");
    // The view still shows "shown", so a new participant finds text the owner does not know and
    // cannot confirm it.
    coordinator.lastKnownText = "acknowledged";
    auto fresh = makeSourceParticipant(coordinator.documentID(), &view, coordinator.owner());
    EXPECT_TRUE(fresh->hasUnconfirmedMutation());
    // Here the owner's text equals the shown one, so it starts confirmed. The last three callbacks
    // stay empty; a snapshot gets by without them.
    auto surface = makeSurfaceSourceParticipant(
        coordinator.documentID(), &view,
        MacSourceEditorContentParticipant::Owner{
            [] { return QStringLiteral("shown"); }, [] { return false; }, [] { return false; }, {}, {}, {}});
    EXPECT_FALSE(surface->hasUnconfirmedMutation());
    EXPECT_NO_THROW(surface->confirmedSnapshot());
}

TEST_F(MacSourceEditorContentParticipantTest, TheBoundaryTakesTypedTextAndKeepsUnexplainedTextAsDetachedInput)
{
    MarkdownEditorContentBoundary boundary;
    coordinator.open("draft");
    const MarkdownEditorContentBoundary::Registration registration =
        boundary.registerParticipant(coordinator.participant, coordinator.documentID());
    QTest::keyClick(&view, Qt::Key_S);

    // Stands for the owner's copy. The callback takes the snapshot's text and returns true, after
    // which the boundary acknowledges it, so the pending flag falls with no acknowledge in the
    // test.
    QString session = "draft";
    const std::optional<MarkdownEditorContentSnapshot> taken =
        boundary.confirmedSnapshot(coordinator.documentID(), session, {}, [&](const MarkdownEditorContentSnapshot& s) {
            session = s.text;
            return true;
        });
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(session, "sdraft");
    EXPECT_FALSE(coordinator.hasPendingLocalTextEdit);
    EXPECT_TRUE(participant().sourceParticipantSnapshotState());

    static_cast<QTextEdit&>(view).insertPlainText("??");
    EXPECT_THROW(boundary.confirmedSnapshot(coordinator.documentID(), session, {},
                                            [](const MarkdownEditorContentSnapshot&) { return true; }),
                 MarkdownEditorContentBoundaryError);
    // Unregistering must not drop the unexplained text: it is kept under the document's id as the
    // one detached entry.
    boundary.unregisterParticipant(registration, false);
    ASSERT_EQ(boundary.detachedInput().value(coordinator.documentID()).size(), 1);
    EXPECT_EQ(boundary.detachedInput().value(coordinator.documentID()).first().text, view.rawText());
}

} // namespace
} // namespace lumaroo
