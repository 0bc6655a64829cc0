#pragma once

// Editors written for the tests, behaving as the source editor, the visual editor and the workspace
// behave towards the editor content boundary: the source editor's text view with its acknowledged
// text, pending input, compositions and unverified changes; the visual editor's projection with a
// prepared edit and projected-input evidence; and the workspace's flush of a confirmed snapshot.

#include "document/editing/MarkdownEditorContentBoundary.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo::test {

using BoundaryError = MarkdownEditorContentBoundaryError;
using BoundaryCase = MarkdownEditorContentBoundaryError::Case;
using ContentSnapshot = MarkdownEditorContentSnapshot;

[[noreturn]] inline void refuse(BoundaryCase errorCase)
{
    throw BoundaryError(errorCase);
}

// Every call the boundary makes, in order, shared by all the editors of a test.
struct CallLog {
    QStringList calls;
    void add(const QString& editor, const char* call) { calls.append(editor + QLatin1Char('.') + QLatin1String(call)); }
};

// The source editor: a text view with the text the workspace last confirmed to it.
class FakeSourceEditor final : public MarkdownEditorContentParticipant {
public:
    FakeSourceEditor(QString name, const QUuid& documentID, const QString& text, CallLog* log = nullptr)
        : name(std::move(name)), documentID(documentID), viewText(text), acknowledgedText(text), log(log)
    {
    }

    QString name;
    QUuid documentID;
    QString viewText;
    QString acknowledgedText;
    DocumentTextRange selection;
    bool viewExists = true;
    bool hasMarkedText = false;
    bool installingExternalText = false;
    bool unverifiedMutation = false;
    bool pendingChanges = false;
    bool isFocused = false;
    bool refusesInstall = false;
    std::optional<BoundaryCase> refusesAcknowledgement;
    int acknowledgements = 0;
    int failedAcknowledgements = 0;
    CallLog* log = nullptr;
    // Runs at the start of confirmedSnapshot(), so that a test can act in the middle of an operation.
    std::function<void()> duringSnapshot;

    // The user types at the caret: the view changes and holds unconfirmed input.
    void type(const QString& text)
    {
        viewText.replace(selection.location, selection.length, text);
        selection = {selection.location + text.size(), 0};
        pendingChanges = true;
    }

    ContentSnapshot confirmedSnapshot() override
    {
        record("confirmedSnapshot");
        if (duringSnapshot) {
            // A copy, so that the hook may clear itself.
            const std::function<void()> hook = duringSnapshot;
            hook();
        }
        return checkedSnapshot();
    }

    ContentSnapshot snapshotBeforeReplacement(const QUuid&, const QString&, const QString&, DocumentTextRange) override
    {
        record("snapshotBeforeReplacement");
        return checkedSnapshot();
    }

    ContentSnapshot snapshotBeforeRestore(const QUuid&, const QString&, DocumentTextRange) override
    {
        record("snapshotBeforeRestore");
        return checkedSnapshot();
    }

    void acknowledge(const ContentSnapshot& snapshot) override
    {
        record("acknowledge");
        ++acknowledgements;
        if (refusesAcknowledgement)
            refuse(*refusesAcknowledgement);
        if (snapshot.documentID != documentID || !viewExists)
            refuse(BoundaryCase::wrongDocument);
        if (hasMarkedText || unverifiedMutation) {
            ++failedAcknowledgements;
            refuse(BoundaryCase::unconfirmedNativeText);
        }
        if (viewText != snapshot.text) {
            ++failedAcknowledgements;
            refuse(BoundaryCase::unconfirmedNativeText);
        }
        acknowledgedText = snapshot.text;
        pendingChanges = false;
    }

    void applyReplacement(const QUuid& document, const QString& expectedText, const QString& newText,
                          DocumentTextRange newSelection) override
    {
        record("applyReplacement");
        if (document != documentID)
            refuse(BoundaryCase::wrongDocument);
        if (!isConfirmed() || acknowledgedText != expectedText || refusesInstall)
            refuse(BoundaryCase::unconfirmedNativeText);
        viewText = newText;
        acknowledgedText = newText;
        selection = newSelection;
        pendingChanges = false;
    }
    using MarkdownEditorContentParticipant::applyReplacement;

    std::optional<ContentSnapshot> detachedInputSnapshot() override
    {
        record("detachedInputSnapshot");
        if (!viewExists)
            return std::nullopt;
        return snapshot();
    }

    // What the view's coordinator passes when the view is torn down: discard only when nothing
    // unconfirmed would be lost.
    bool discardsOnTeardown()
    {
        try {
            const ContentSnapshot current = checkedSnapshot();
            return !current.hasPendingChanges && current.text == current.acknowledgedText;
        } catch (const BoundaryError&) {
            return false;
        }
    }

    ContentSnapshot snapshot() const
    {
        ContentSnapshot result;
        result.documentID = documentID;
        result.acknowledgedText = acknowledgedText;
        result.text = viewText;
        result.selection = selection;
        const QStringView before =
            QStringView(viewText).left(std::clamp<qint64>(selection.location, 0, viewText.size()));
        result.line = 1 + before.count(QLatin1Char('\n'));
        result.column = before.size() - (before.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
        result.hasPendingChanges = pendingChanges;
        result.isFocused = isFocused;
        return result;
    }

private:
    bool isConfirmed() const { return viewExists && !hasMarkedText && !unverifiedMutation && !pendingChanges; }

    ContentSnapshot checkedSnapshot() const
    {
        if (!viewExists)
            refuse(BoundaryCase::editorUnavailable);
        if (hasMarkedText)
            refuse(BoundaryCase::inputInProgress);
        if (installingExternalText)
            refuse(BoundaryCase::workspaceChanged);
        if (unverifiedMutation || viewText.contains(QLatin1Char('\r')))
            refuse(BoundaryCase::unconfirmedNativeText);
        return snapshot();
    }

    void record(const char* call)
    {
        if (log)
            log->add(name, call);
    }
};

// The visual editor: a projection of the source, an edit it prepared and submits, the patches it was
// given, and the evidence of input still in display form.
class FakeVisualEditor final : public MarkdownEditorContentParticipant {
public:
    FakeVisualEditor(QString name, const QUuid& documentID, const QString& source, CallLog* log = nullptr)
        : name(std::move(name)), documentID(documentID), projectionSource(source), log(log)
    {
    }

    struct PreparedEdit {
        QString newSource;
        DocumentTextRange selectionAfter;
        bool isSubmitting = false;
    };

    QString name;
    QUuid documentID;
    QString projectionSource;
    DocumentTextRange selection;
    bool surfaceExists = true;
    bool compositionOpen = false;
    bool isFocused = false;
    std::optional<PreparedEdit> prepared;
    std::optional<MarkdownProjectedInputEvidence> evidence;
    QList<QList<DocumentTextPatch>> receivedPatches;
    CallLog* log = nullptr;

    // Prepares an edit of the source and starts submitting it; returns the submitted snapshot.
    ContentSnapshot submit(const QString& newSource, DocumentTextRange selectionAfter)
    {
        prepared = PreparedEdit{newSource, selectionAfter, true};
        return confirmedSnapshot();
    }

    ContentSnapshot confirmedSnapshot() override
    {
        record("confirmedSnapshot");
        if (compositionOpen)
            refuse(BoundaryCase::inputInProgress);
        if (!surfaceExists)
            refuse(BoundaryCase::editorUnavailable);
        // Input still in display form (a prepared edit not being submitted, or recovery evidence) is
        // not confirmed.
        if ((prepared && !prepared->isSubmitting) || evidence)
            refuse(BoundaryCase::unconfirmedNativeText);
        ContentSnapshot result;
        result.documentID = documentID;
        result.acknowledgedText = projectionSource;
        result.text = prepared ? prepared->newSource : projectionSource;
        result.selection = prepared ? prepared->selectionAfter : selection;
        result.hasPendingChanges = prepared.has_value();
        result.isFocused = isFocused;
        return result;
    }

    ContentSnapshot snapshotBeforeReplacement(const QUuid&, const QString& expectedText, const QString&,
                                              DocumentTextRange) override
    {
        record("snapshotBeforeReplacement");
        if (projectionSource != expectedText)
            refuse(BoundaryCase::unconfirmedNativeText);
        return confirmedSnapshot();
    }

    ContentSnapshot snapshotBeforeRestore(const QUuid&, const QString&, DocumentTextRange) override
    {
        record("snapshotBeforeRestore");
        return confirmedSnapshot();
    }

    void acknowledge(const ContentSnapshot& snapshot) override
    {
        record("acknowledge");
        projectionSource = snapshot.text;
        selection = snapshot.selection;
        prepared.reset();
    }

    void applyReplacement(const QUuid& document, const QString&, const QString& newText,
                          DocumentTextRange newSelection) override
    {
        record("applyReplacement");
        if (document != documentID)
            refuse(BoundaryCase::wrongDocument);
        projectionSource = newText;
        selection = newSelection;
    }

    void applyReplacement(const QUuid& document, const QString& expectedText, const QString& newText,
                          DocumentTextRange newSelection, const QList<DocumentTextPatch>& patches) override
    {
        receivedPatches.append(patches);
        applyReplacement(document, expectedText, newText, newSelection);
    }

    std::optional<ContentSnapshot> detachedInputSnapshot() override
    {
        record("detachedInputSnapshot");
        if (!evidence)
            return std::nullopt;
        ContentSnapshot result;
        result.documentID = documentID;
        result.acknowledgedText = projectionSource;
        result.text = projectionSource;
        result.hasPendingChanges = true;
        result.projectedInput = evidence;
        return result;
    }

    // Detaching discards only when its own snapshot succeeds with nothing pending.
    bool discardsOnDetach()
    {
        try {
            return !confirmedSnapshot().hasPendingChanges;
        } catch (const BoundaryError&) {
            return false;
        }
    }

private:
    void record(const char* call)
    {
        if (log)
            log->add(name, call);
    }
};

// The workspace's side of one document: its session text and selection, and the flush that applies a
// confirmed snapshot (line breaks normalised) and answers whether the session now holds its text.
struct FakeWorkspaceDocument {
    FakeWorkspaceDocument(const QUuid& documentID, const QString& text, DocumentTextRange selection = {})
        : documentID(documentID), text(text), selection(selection)
    {
    }

    QUuid documentID;
    QString text;
    DocumentTextRange selection;
    int flushes = 0;
    bool refuses = false;

    bool flushEditorSnapshot(const ContentSnapshot& snapshot)
    {
        ++flushes;
        if (refuses || snapshot.documentID != documentID)
            return false;
        QString normalised = snapshot.text;
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text = normalised;
        selection = snapshot.selection;
        return text == snapshot.text;
    }
};

// The case a call threw, as a boundary case, or nothing.
inline std::optional<BoundaryCase> boundaryError(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const BoundaryError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace lumaroo::test
