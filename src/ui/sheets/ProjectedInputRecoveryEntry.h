#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "workspace/tabs/EditorInputRecords.h"

#include <QString>
#include <QUuid>

#include <variant>

namespace lumaroo {

// One entry of the projected-input recovery sheet as the workspace listed it when the sheet was drawn; the
// row's actions act on this value, and the workspace checks it again when they run.
struct ProjectedInputRecoveryEntry {
    // Input retained from a source editor.
    struct Source {
        MacSourceRecoveryObservation observation;
    };
    // Unconfirmed input a visual editor still holds, under its provider.
    struct Live {
        QUuid providerID;
        MarkdownEditorContentSnapshot snapshot;
    };
    // Input left by a visual editor that went away.
    struct Detached {
        MarkdownEditorContentBoundary::DetachedInputReview review;
    };
    // An earlier observation of visual input that nothing shows any more.
    struct Earlier {
        MacRetainedProjectedInput input;
    };
    // A record of the recovery store.
    struct Saved {
        MarkdownProjectedInputRecoveryStore::Record record;
    };
    // A store file that could not be read, by its place in the issue list.
    struct Issue {
        qsizetype position = 0;
        HistoryRecordIssue issue;
    };

    std::variant<Source, Live, Detached, Earlier, Saved, Issue> value;

    // Every field equal, texts unit for unit.
    bool operator==(const ProjectedInputRecoveryEntry& other) const;

    // The text the document holds; for a source entry the only text.
    QString confirmedText() const;
    // The text the editor showed beyond it; empty when the entry carries no visual input.
    QString candidateText() const;
};

} // namespace lumaroo
