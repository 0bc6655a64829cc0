// Undo and redo on the web visual editor's real page: the page's own keys and the view's undo action start a
// history step; a step of one patch updates the page in place and is audited by its length, a group of two patches
// is audited by its whole text, and a step whose projection must be rebuilt (a front matter's extent changes)
// reloads the page. After each step the source equals the same step on a copy of the session, and page,
// projection and session agree.

#include "editor/alternate/web/WebVisualRealPageHarness.h"

#include "editor/alternate/WebVisualProbePage.h"

#include <functional>

namespace lumaroo {
namespace {

using test::WebVisualRealPage;

// Runs one history step through `act` and checks it against the same step on a copy of the session.
void historyStep(WebVisualRealPage& h, bool undo, const std::function<void()>& act)
{
    MarkdownEditingSession shadowSession = h.controller().session();
    const DocumentTransactionHistory::ReplayResult replay = shadowSession.undoRedoSession(undo);
    const quint64 revision = h.revision();
    act();
    ASSERT_TRUE(test::waitFor([&] { return h.revision() != revision && !h.controller().historyOperation(); }, 60000))
        << h.describeError();
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    EXPECT_EQ(h.source(), shadowSession.buffer.documentBufferText());
    EXPECT_EQ(h.revision(), replay.revision);
    for (const DocumentTextPatch& patch : replay.patches) {
        h.shadowSource.replace(patch.range.location, patch.range.length, patch.replacementText);
        h.shadow = h.shadow.applying(patch).projection;
    }
    EXPECT_FALSE(h.controller().hasUnconfirmedInput()) << h.describeError();
    EXPECT_FALSE(h.controller().lastError().has_value()) << h.describeError();
}

void typeAndSettle(WebVisualRealPage& h, const QString& after, const QString& text)
{
    h.caretAfter(after);
    h.type(text);
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    h.replay(h.takeEdits());
    h.expectAgreement("after typing");
}

TEST(WebVisualRealPageUndoTest, OnePatchStepUpdatesThePageInPlaceAndIsAuditedByLength)
{
    const QString text = QStringLiteral("# Title\nFirst paragraph\nSecond **bold** paragraph\n");
    WebVisualRealPage h(text);
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    typeAndSettle(h, QStringLiteral("bo"), QStringLiteral("x"));
    ASSERT_EQ(h.controller().session().history.undoGroups().last()->value.edits.count(), 1);

    historyStep(h, true, [&] { h.key(Qt::Key_Z, Qt::ControlModifier); });
    EXPECT_EQ(h.source(), text);
    QList<QJsonObject> updates = h.takeHistoryUpdates();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates.first()[QStringLiteral("compact")].toBool());
    EXPECT_EQ(updates.first()[QStringLiteral("updates")].toArray().size(), 1);
    ASSERT_TRUE(h.controller().lastProjectionUpdate().has_value());
    EXPECT_TRUE(h.controller().lastProjectionUpdate()->usedLocalProjection);
    h.expectAgreement("after the undo");

    historyStep(h, false, [&] { h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
    EXPECT_TRUE(h.source().contains(QStringLiteral("**boxld**")));
    h.expectAgreement("after Ctrl+Shift+Z");

    historyStep(h, true, [&] { h.harness.probe().page()->triggerAction(QWebEnginePage::Undo); });
    EXPECT_EQ(h.source(), text);
    h.expectAgreement("after the view's undo action");

    historyStep(h, false, [&] { h.key(Qt::Key_Y, Qt::ControlModifier); });
    EXPECT_TRUE(h.source().contains(QStringLiteral("**boxld**")));
    h.expectAgreement("after Ctrl+Y");

    // Typing after a step carries the step's new generation and revision.
    typeAndSettle(h, QStringLiteral("Second"), QStringLiteral("!"));
    EXPECT_TRUE(h.source().contains(QStringLiteral("Second! **boxld**")));
}

// Ctrl+Z right after a key undoes that key: its edit is committed before the step freezes the page, and the step
// finds no input pending.
TEST(WebVisualRealPageUndoTest, UndoRightAfterTypingUndoesTheTypedText)
{
    const QString text = QStringLiteral("First paragraph\n");
    WebVisualRealPage h(text);
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    const quint64 revision = h.revision();
    h.caretAfter(QStringLiteral("First"));
    h.type(QStringLiteral("x"));
    h.key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return h.revision() == revision + 2 && !h.controller().historyOperation(); },
                              60000))
        << h.describeError();
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    EXPECT_EQ(h.source(), text);
    EXPECT_FALSE(h.controller().lastError().has_value()) << h.describeError();
    EXPECT_EQ(h.modelText(), h.displayText());
    EXPECT_EQ(h.domText(), h.displayText());
}

TEST(WebVisualRealPageUndoTest, GroupOfSeveralPatchesIsAuditedByItsWholeText)
{
    const QString text = QStringLiteral("First paragraph\nSecond paragraph\n");
    WebVisualRealPage h(text);
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    // Typing without a pause groups its edits; each edit is one patch of the group.
    typeAndSettle(h, QStringLiteral("First"), QStringLiteral("abcdef"));
    const qsizetype patches = h.controller().session().history.undoGroups().last()->value.edits.count();
    ASSERT_GE(patches, 2);

    historyStep(h, true, [&] { h.key(Qt::Key_Z, Qt::ControlModifier); });
    const QList<QJsonObject> updates = h.takeHistoryUpdates();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_FALSE(updates.first()[QStringLiteral("compact")].toBool());
    EXPECT_EQ(updates.first()[QStringLiteral("updates")].toArray().size(), patches);
    EXPECT_TRUE(h.controller().lastProjectionUpdate()->usedLocalProjection);
    h.expectAgreement("after the undo");
}

TEST(WebVisualRealPageUndoTest, FrontMatterChangeReloadsThePage)
{
    const QString text = QStringLiteral("---\ntitle: a\n---\nBody paragraph\n");
    WebVisualRealPage h(text);
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    typeAndSettle(h, QStringLiteral("title: a"), QStringLiteral("b"));
    ASSERT_EQ(h.source(), QStringLiteral("---\ntitle: ab\n---\nBody paragraph\n"));
    ASSERT_TRUE(h.controller().lastProjectionUpdate().has_value());
    ASSERT_FALSE(h.controller().lastProjectionUpdate()->usedLocalProjection);

    const QString generation = h.controller().generation();
    historyStep(h, true, [&] { h.key(Qt::Key_Z, Qt::ControlModifier); });
    EXPECT_EQ(h.source(), text);
    EXPECT_TRUE(h.takeHistoryUpdates().isEmpty());
    EXPECT_NE(h.controller().generation(), generation);
    ASSERT_TRUE(h.controller().lastProjectionUpdate().has_value());
    EXPECT_FALSE(h.controller().lastProjectionUpdate()->usedLocalProjection);
    EXPECT_EQ(h.controller().lastProjectionUpdate()->fullRebuildReason,
              std::optional<QString>(QStringLiteral("front-matter-detection-changed")));
    h.expectAgreement("after the reload");
}

} // namespace
} // namespace lumaroo
