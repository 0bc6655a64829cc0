/*
 * Exercises how the workspace keeps visual editor input that could not be confirmed, so that it
 * can be recovered. Snapshots carrying projected input enter the launch restore's list either
 * directly through retainProjectedInput, or from registered providers when a confirmation fails or
 * unconfirmed input is collected. Merely reading the live snapshots keeps nothing. Source editor
 * input has a list of its own, and kept projected input makes later confirmations of its document
 * fail.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Fixed ids let two snapshots from projected() agree on their document, which the duplicate checks
// depend on.
const QUuid firstDocument = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000001}"));
const QUuid secondDocument = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000002}"));

// A snapshot with pending projected input. Text and acknowledged text are equal, so the typing
// shows only in the projected evidence.
MarkdownEditorContentSnapshot projected(const QString& text = QStringLiteral("caf\u00E9\n"))
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = firstDocument;
    snapshot.acknowledgedText = text;
    snapshot.text = text;
    snapshot.hasPendingChanges = true;
    snapshot.projectedInput = MarkdownProjectedInputEvidence{QStringLiteral("caf\u00E9 typed\n"), {10, 0}, 3, {}};
    return snapshot;
}

const QList<MacRetainedProjectedInput>& retained(test::WorkspaceFixture& w)
{
    return w.launchRestore().retainedProjectedInputs();
}

TEST(RetainedProjectedInput, EachDistinctSnapshotIsKeptOnceComparedExactly)
{
    struct Case {
        const char* name;
        std::function<void(MarkdownEditorContentSnapshot&)> vary;
        qsizetype kept; // after retaining the base snapshot and then the varied one
    };
    // The accent case changes both texts together, so that only the code units differ: the
    // precomposed word with its line feed has five, the decomposed one six. A comparison that
    // normalized Unicode would take them for the same and lose one.
    const QList<Case> cases = {
        {"the same snapshot again", [](MarkdownEditorContentSnapshot&) {}, 1},
        {"focus differs", [](MarkdownEditorContentSnapshot& s) { s.isFocused = true; }, 2},
        {"the cursor line differs", [](MarkdownEditorContentSnapshot& s) { s.line = 2; }, 2},
        {"a decomposed accent instead of a precomposed one",
         [](MarkdownEditorContentSnapshot& s) { s.text = s.acknowledgedText = QStringLiteral("cafe\u0301\n"); }, 2},
        {"another document", [](MarkdownEditorContentSnapshot& s) { s.documentID = secondDocument; }, 2},
        {"another display text", [](MarkdownEditorContentSnapshot& s) { s.projectedInput->displayText += u'!'; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const MarkdownEditorContentSnapshot base = projected();
        MarkdownEditorContentSnapshot varied = base;
        c.vary(varied);
        w.editorContent().retainProjectedInput(base);

        // Attached after the base was retained, so it counts only what the second call announces.
        QSignalSpy announced(&w.announcements(), &WorkspaceAnnouncements::recoveryChanged);
        w.editorContent().retainProjectedInput(varied);
        EXPECT_GE(announced.count(), 1) << "observers re-read even when nothing was added";

        ASSERT_EQ(retained(w).size(), c.kept);
        // New input goes to the end of the list. When one entry is kept, first and last are the
        // same entry, which must then match both snapshots.
        EXPECT_TRUE(retained(w).first().snapshot.matchesExactly(base));
        EXPECT_TRUE(retained(w).last().snapshot.matchesExactly(varied));
        if (c.kept == 2) {
            EXPECT_NE(retained(w).first().id, retained(w).last().id);
        }
    }
}

TEST(RetainedProjectedInput, SnapshotsWithoutProjectedInputAreIgnoredSilently)
{
    test::WorkspaceFixture w;
    MarkdownEditorContentSnapshot plain = projected();
    // The snapshot still has pending changes, so it is the absence of projected evidence alone
    // that keeps it out of the list.
    plain.projectedInput.reset();
    QSignalSpy announced(&w.announcements(), &WorkspaceAnnouncements::recoveryChanged);
    w.editorContent().retainProjectedInput(plain);
    EXPECT_TRUE(retained(w).isEmpty());
    EXPECT_EQ(announced.count(), 0);
}

TEST(RetainedProjectedInput, ReleasedInputIsKeptAgainUnderANewID)
{
    test::WorkspaceFixture w;
    w.editorContent().retainProjectedInput(projected());
    // Copied by value, because the entry it comes from goes away when the list is emptied below.
    const QUuid first = retained(w).first().id;
    // Duplicates are looked for among the entries held now, not among those held earlier, so the
    // same snapshot counts as new once the list is empty.
    w.launchRestore().setRetainedProjectedInputs({});
    w.editorContent().retainProjectedInput(projected());
    ASSERT_EQ(retained(w).size(), 1);
    EXPECT_NE(retained(w).first().id, first);
    EXPECT_FALSE(retained(w).first().id.isNull());
}

// A provider as a mounted visual editor registers it, answering a fixed observation (or none).
MacProjectedInputRecoveryAccess providerShowing(std::optional<MarkdownEditorContentSnapshot> snapshot, int* asked)
{
    MacProjectedInputRecoveryAccess access;
    // The snapshot is captured by value and outlives the call, but the counter is a bare pointer:
    // the caller's int must exist for as long as the provider can be asked.
    access.observe = [snapshot, asked]() -> std::optional<MacProjectedRecoveryObservation> {
        // Counted before the empty answer is considered, so a provider with nothing to show still
        // counts as asked.
        ++*asked;
        if (!snapshot)
            return std::nullopt;
        MacProjectedRecoveryObservation observation;
        // Each observation gets a new registration id. Collecting the same snapshot twice still
        // keeps one entry, so the registration plays no part in spotting duplicates.
        observation.registration = {QUuid::createUuid(), snapshot->documentID};
        observation.snapshot = *snapshot;
        return observation;
    };
    return access;
}

TEST(RetainedProjectedInput, LiveSnapshotsComeFromTheRegisteredProvidersInOrder)
{
    test::WorkspaceFixture w;
    int asked = 0;
    const MarkdownEditorContentSnapshot first = projected(QStringLiteral("first\n"));
    const MarkdownEditorContentSnapshot second = projected(QStringLiteral("second\n"));
    const QUuid a = w.editorContent().registerProjectedInputProvider(providerShowing(first, &asked));
    w.editorContent().registerProjectedInputProvider(providerShowing(std::nullopt, &asked));
    const QUuid c = w.editorContent().registerProjectedInputProvider(providerShowing(second, &asked));
    w.editorContent().registerProjectedInputProvider(
        MacProjectedInputRecoveryAccess{}); // a host that never set observe
    EXPECT_NE(a, c);

    QList<MarkdownEditorContentSnapshot> live = w.editorContent().liveProjectedInputSnapshots();
    // Four providers are registered, but the last has no observe to call. Of the three asked, one
    // answers with nothing, which leaves two snapshots.
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0].text, QStringLiteral("first\n"));
    EXPECT_EQ(live[1].text, QStringLiteral("second\n"));

    w.editorContent().removeProjectedInputProvider(a);
    w.editorContent().removeProjectedInputProvider(QUuid::createUuid()); // unknown: nothing happens
    live = w.editorContent().liveProjectedInputSnapshots();
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0].text, QStringLiteral("second\n"));
    // Four registered less the one removed; the unknown id took none away, and providers without
    // an answer stay registered.
    EXPECT_EQ(w.launchRestore().projectedInputProviders().size(), 3);
    EXPECT_TRUE(retained(w).isEmpty()) << "looking retains nothing";
}

TEST(RetainedProjectedInput, AFailedConfirmationKeepsLiveVisualInputUnlessInputIsStillComposed)
{
    struct Case {
        const char* name;
        std::function<void(test::FakeSourceEditor&)> fail;
        qsizetype keptProjected;
        QString status;
    };
    const QList<Case> cases = {
        {"an unverified change", [](test::FakeSourceEditor& e) { e.unverifiedMutation = true; }, 1,
         QStringLiteral("editor.content.unconfirmed")},
        {"a composition", [](test::FakeSourceEditor& e) { e.hasMarkedText = true; }, 0,
         QStringLiteral("editor.content.inputInProgress")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const DocumentSession tab(QStringLiteral("abc\n"));
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        auto editor = std::make_shared<test::FakeSourceEditor>("source", tab.id, tab.text());
        w.editorContentBoundary().registerParticipant(editor, tab.id);
        int asked = 0;
        MarkdownEditorContentSnapshot shown = projected();
        // The helper names a fixed document, while this tab has an id of its own. The shown input
        // has to belong to the tab being confirmed.
        shown.documentID = tab.id;
        w.editorContent().registerProjectedInputProvider(providerShowing(shown, &asked));

        c.fail(*editor);
        EXPECT_FALSE(w.editorContent().confirmEditorContent(tab.id, true));
        EXPECT_EQ(asked, 1) << "the live editors are asked in both cases";
        ASSERT_EQ(retained(w).size(), c.keptProjected);
        if (c.keptProjected > 0) {
            EXPECT_TRUE(retained(w).first().snapshot.matchesExactly(shown));
        }
        EXPECT_EQ(w.status().statusMessage(), c.status);

        // Kept input blocks the document until the user settles it; without any the editor's fix is enough.
        editor->unverifiedMutation = false;
        // Both flags are cleared whichever one the case set, so the editor itself no longer gives
        // a reason to refuse.
        editor->hasMarkedText = false;
        // With one entry kept, 1 == 0 is false and the confirmation must fail again; with none
        // kept it must now succeed.
        EXPECT_EQ(w.editorContent().confirmEditorContent(tab.id, false), c.keptProjected == 0);
    }
}

TEST(RetainedProjectedInput, CollectingWithoutRetentionStillKeepsSourceInput)
{
    for (bool retainsProjected : {true, false}) {
        SCOPED_TRACE(retainsProjected);
        test::WorkspaceFixture w;
        const DocumentSession tab(QStringLiteral("abc\n"));
        w.tabs().setSessions({tab});
        auto leaving = std::make_shared<test::FakeSourceEditor>("leaving", tab.id, tab.text());
        const auto registration = w.editorContentBoundary().registerParticipant(leaving, tab.id);
        leaving->type(QStringLiteral("left "));
        // The editor leaves with typing the tab has not taken over: the tab still holds "abc\n"
        // while the editor holds "left abc\n". Only the collected source input can preserve the
        // difference.
        w.editorContentBoundary().unregisterParticipant(registration, false);
        int asked = 0;
        w.editorContent().registerProjectedInputProvider(providerShowing(projected(), &asked));

        w.editorContent().collectUnconfirmedEditorInput(retainsProjected);
        w.editorContent().collectUnconfirmedEditorInput(retainsProjected);
        // One question per collection in both modes: the argument decides whether the answers are
        // kept, not whether providers are asked.
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(retained(w).size(), retainsProjected ? 1 : 0) << "collecting twice keeps one";
        // Source input is kept whatever the argument says, and the second collection adds no
        // duplicate.
        ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 1);
        EXPECT_EQ(w.editorContent().retainedSourceInputs().first().snapshot.text, QStringLiteral("left abc\n"));
    }
}

} // namespace
} // namespace lumaroo
