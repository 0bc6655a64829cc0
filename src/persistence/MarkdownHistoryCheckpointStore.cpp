/*
 * Fits MarkdownEditingCheckpoint to the generic history checkpoint store, which is instantiated
 * here for that type. The traits convert a checkpoint to and from JSON, try out whether it
 * restores, add its contents to a size budget and tell whether it holds unfinished work. The
 * default history folder is chosen here as well.
 */
#include "persistence/MarkdownHistoryCheckpointStore.h"

#include "persistence/JsonValueQtBridge.h"

#include <QStandardPaths>

namespace lumaroo {

template class BasicHistoryCheckpointStore<MarkdownEditingCheckpoint>;

namespace {

void addPatchTexts(const DocumentTextPatch& patch, historyRecord::Budget& budget)
{
    budget.addUTF8(patch.expectedText);
    budget.addUTF8(patch.replacementText);
}

// An edit keeps both its patch and the inverse, each with an expected and a replacement text, so
// four strings are counted for it.
void addGroups(const QList<DocumentTransactionHistoryCheckpoint::Group>& groups, historyRecord::Budget& budget)
{
    for (const DocumentTransactionHistoryCheckpoint::Group& group : groups) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            addPatchTexts(edit.transaction.patch, budget);
            addPatchTexts(edit.inversePatch, budget);
        }
    }
}

} // namespace

JsonValue HistoryCheckpointTraits<MarkdownEditingCheckpoint>::encode(const MarkdownEditingCheckpoint& checkpoint)
{
    return jsonValueFromQt(checkpoint.toJson());
}

MarkdownEditingCheckpoint HistoryCheckpointTraits<MarkdownEditingCheckpoint>::decode(const JsonValue& value)
{
    return MarkdownEditingCheckpoint::fromJson(qtJsonObjectFromJsonValue(value));
}

void HistoryCheckpointTraits<MarkdownEditingCheckpoint>::verifyRestores(const MarkdownEditingCheckpoint& checkpoint)
{
    // Nothing returned is kept, so a checkpoint that cannot be restored shows only through an
    // exception.
    restoreSession(checkpoint, std::nullopt, QUuid::createUuid(), std::nullopt);
}

void HistoryCheckpointTraits<MarkdownEditingCheckpoint>::addToBudget(const MarkdownEditingCheckpoint& checkpoint,
                                                                     historyRecord::Budget& budget)
{
    budget.add(checkpoint.current.data.size());
    budget.add(checkpoint.saved.data.size());
    // A checkpoint without baseline data adds nothing here.
    budget.add(checkpoint.sourceBaselineData ? checkpoint.sourceBaselineData->size() : 0);
    budget.addUTF8(checkpoint.history.text);
    for (const MarkdownEditingCheckpoint::RawEdit& edit : checkpoint.rawEdits) {
        budget.add(edit.patch.expectedBytes.size());
        budget.add(edit.patch.replacementBytes.size());
    }
    addGroups(checkpoint.history.undo, budget);
    addGroups(checkpoint.history.redo, budget);
}

bool HistoryCheckpointTraits<MarkdownEditingCheckpoint>::isClean(const MarkdownEditingCheckpoint& checkpoint)
{
    // Equal contents are not enough: with a save pending or the disk not yet reconciled, the file
    // may still differ from what `saved` holds.
    return !checkpoint.hadPendingSave && !checkpoint.needsDiskReconciliation && checkpoint.current == checkpoint.saved;
}

QUrl historyRecord::defaultDocumentHistoryDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this test the path would start at the file system's root; callers have to expect an
    // empty URL.
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown/DocumentHistory"));
}

} // namespace lumaroo
