// Which source-editor input the workspace keeps for recovery: only text that neither the editor's confirmed text
// nor the document already holds. A pre-edit left open or typing undone back to the confirmed text is no input.

#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {
namespace {

TEST(SourceInputRetention, OnlyTextNeitherConfirmedNorInTheDocumentIsKept)
{
    struct Case {
        const char* name;
        QString acknowledged;
        QString text;
        bool kept;
    };
    const QString document = QStringLiteral("One\n");
    const std::vector<Case> cases{
        {"a pre-edit open over the confirmed text", document, document, false},
        {"typing undone back to the confirmed text", QStringLiteral("One\nx"), QStringLiteral("One\nx"), false},
        {"the editor behind the document, showing the document's text", QStringLiteral("old"), document, false},
        {"typing the document lacks", document, QStringLiteral("One\n中文"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const DocumentSession tab(document);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        MarkdownEditorContentSnapshot snapshot;
        snapshot.documentID = tab.id;
        snapshot.acknowledgedText = c.acknowledged;
        snapshot.text = c.text;
        snapshot.hasPendingChanges = true;

        w.editorContent().retainSourceInput({QUuid::createUuid(), tab.id}, snapshot);
        EXPECT_EQ(w.editorContent().retainedSourceInputs().size(), c.kept ? 1 : 0);
        EXPECT_EQ(w.projectedRecovery().hasPendingRecoveryInput(), c.kept)
            << "the bar offers only input worth keeping";
    }
}

// Kept while the document lacked it (a composition's commit not yet confirmed), the input is no longer offered once
// the document holds the same text; input the document still lacks stays.
TEST(SourceInputRetention, InputTheDocumentTookIsNoLongerOffered)
{
    test::WorkspaceFixture w;
    const DocumentSession tab(QStringLiteral("One\n"));
    const DocumentSession other(QStringLiteral("Two\n"));
    w.tabs().setSessions({tab, other});
    w.tabs().setActiveSessionID(tab.id);
    const auto kept = [&](const DocumentSession& of, const QString& text) {
        MarkdownEditorContentSnapshot snapshot;
        snapshot.documentID = of.id;
        snapshot.acknowledgedText = of.text();
        snapshot.text = text;
        snapshot.hasPendingChanges = true;
        w.editorContent().retainSourceInput({QUuid::createUuid(), of.id}, snapshot);
    };
    kept(tab, QStringLiteral("One\n中文"));
    kept(other, QStringLiteral("Two\n中文"));
    ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 2);

    ASSERT_TRUE(w.editing().updateSessionCursor(QStringLiteral("One\n中文"), {6, 0}, tab.id));
    EXPECT_TRUE(w.editorContent().confirmEditorContent(tab.id, false));
    ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 1);
    EXPECT_EQ(w.editorContent().retainedSourceInputs().front().snapshot.documentID, other.id);
    EXPECT_TRUE(w.projectedRecovery().hasPendingRecoveryInput());

    ASSERT_TRUE(w.editing().updateSessionCursor(QStringLiteral("Two\n中文"), {6, 0}, other.id));
    EXPECT_TRUE(w.editorContent().confirmEditorContent(other.id, false));
    EXPECT_TRUE(w.editorContent().retainedSourceInputs().isEmpty());
    EXPECT_FALSE(w.projectedRecovery().hasPendingRecoveryInput());
}

} // namespace
} // namespace lumaroo
