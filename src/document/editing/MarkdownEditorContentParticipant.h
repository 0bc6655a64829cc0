#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// What an editor implements to take part in the editor content boundary. The boundary holds the
// editor weakly (it registers a std::shared_ptr and keeps a std::weak_ptr) and calls it only on the
// main thread. Any method but detachedInputSnapshot() may throw to refuse; the boundary passes the
// error on unchanged, usually a MarkdownEditorContentBoundaryError.
class MarkdownEditorContentParticipant {
public:
    virtual ~MarkdownEditorContentParticipant() = default;

    // The editor's current content, or a refusal: editorUnavailable when its view is gone,
    // inputInProgress during a composition, workspaceChanged while it installs text from the
    // workspace or replays its own history, unconfirmedNativeText for a change it has not verified
    // or text holding a carriage return.
    virtual MarkdownEditorContentSnapshot confirmedSnapshot() = 0;

    // Asked before a replacement is installed in any editor; refuses when the editor cannot take it.
    virtual MarkdownEditorContentSnapshot snapshotBeforeReplacement(const QUuid& documentID,
                                                                    const QString& expectedText, const QString& newText,
                                                                    DocumentTextRange selection) = 0;

    // Asked before detached input is restored into the editor.
    virtual MarkdownEditorContentSnapshot snapshotBeforeRestore(const QUuid& documentID, const QString& text,
                                                                DocumentTextRange selection) = 0;

    // The workspace now holds the snapshot's text: it becomes the acknowledged text and the pending
    // state is dropped.
    virtual void acknowledge(const MarkdownEditorContentSnapshot& snapshot) = 0;

    // Installs newText with the selection, provided the acknowledged text is expectedText; afterwards
    // the view and the acknowledged text are newText and the content is confirmed.
    virtual void applyReplacement(const QUuid& documentID, const QString& expectedText, const QString& newText,
                                  DocumentTextRange selection) = 0;

    // The same, with the verified patches that turn expectedText into newText, for editors that
    // apply a change piece by piece. By default the patches are ignored.
    virtual void applyReplacement(const QUuid& documentID, const QString& expectedText, const QString& newText,
                                  DocumentTextRange selection, const QList<DocumentTextPatch>& patches)
    {
        Q_UNUSED(patches);
        applyReplacement(documentID, expectedText, newText, selection);
    }

    // What the view shows now, without any check, or nothing when the editor cannot tell. Asked when
    // the editor goes away without declaring that it holds nothing unconfirmed.
    virtual std::optional<MarkdownEditorContentSnapshot> detachedInputSnapshot() = 0;
};

} // namespace lumaroo
