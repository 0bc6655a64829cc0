/*
 * Drives a MarkdownPlatformTextView and a real content participant without the full coordinator.
 * open() writes the owner's text into the view and then makes a participant whose owner callbacks
 * read and write this object's fields. From then on an edit passes through shouldChangeText(),
 * which stages it, and didChangeText(), which marks it and sets the pending flag; an
 * acknowledgement that matches clears the flag. The free functions send composed text and fill the
 * clipboard.
 */
#pragma once

#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/source/MacSourceEditorContentParticipant.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>

#include <memory>

namespace lumaroo::test {

// Stands in for the source editor's coordinator: it announces every change the view asks about, settles it when
// the view reports it, and installs owner text the way the coordinator does (flag up, write, adopt).
class FakeSourceCoordinator final : public MarkdownPlatformTextView::Delegate {
public:
    // Only a reference to the view is kept, so the view must outlive this object.
    explicit FakeSourceCoordinator(MarkdownPlatformTextView& view, const QUuid& documentID = QUuid::createUuid())
        : m_view(view), m_documentID(documentID)
    {
        m_view.setDelegate(this);
    }

    QString lastKnownText;
    // Set by a reported edit and cleared only by a matching acknowledgement; install() leaves it
    // as it is.
    bool hasPendingLocalTextEdit = false;
    bool isApplyingExternalText = false;
    bool routeInputEnabled = true;
    QList<std::pair<MarkdownEditorContentSnapshot, bool>> acknowledgements;
    int nativeHistoryChanges = 0;
    std::shared_ptr<MacSourceEditorContentParticipant> participant;

    const QUuid& documentID() const { return m_documentID; }

    // Loads owner text as the acknowledged text, then registers a fresh participant over it.
    void open(const QString& text, TextRange selection = {})
    {
        // The text goes in first, so the new participant starts over a view that already holds it
        // and over a lastKnownText that agrees.
        install(text, selection);
        participant = makeSourceParticipant(m_documentID, &m_view, owner());
    }

    MacSourceEditorContentParticipant::Owner owner()
    {
        // The callbacks capture this object, so it has to stay alive as long as the participant
        // may call them.
        MacSourceEditorContentParticipant::Owner owner;
        owner.acknowledgedText = [this] { return lastKnownText; };
        owner.hasPendingChanges = [this] { return hasPendingLocalTextEdit; };
        owner.isApplyingExternalText = [this] { return isApplyingExternalText; };
        owner.didAcknowledge = [this](const MarkdownEditorContentSnapshot& snapshot, bool matched) {
            acknowledgements.append({snapshot, matched});
            // The snapshot's text is adopted even when it did not match, but the edit then stays
            // pending because newer input is still to be acknowledged.
            lastKnownText = snapshot.text;
            if (matched)
                hasPendingLocalTextEdit = false;
        };
        owner.onNativeHistoryChange = [this] { ++nativeHistoryChanges; };
        owner.installContent = [this](const QString& text, DocumentTextRange selection) {
            install(text, TextRange{selection.location, selection.length});
            // The result depends on the participant's state after the write, not on what install()
            // returned; with no participant it is false.
            return participant && participant->sourceParticipantSnapshotState();
        };
        return owner;
    }

    bool install(const QString& text, TextRange selection)
    {
        // The flag is up only during the write, so that didChangeText() does not take the owner's
        // text for something the user typed.
        isApplyingExternalText = true;
        const bool installed = m_view.setRawText(text, selection);
        isApplyingExternalText = false;
        // A refused write leaves lastKnownText alone, so it does not claim text the view never
        // took.
        if (installed) {
            lastKnownText = text;
            // During the first open() there is no participant yet. On later installs the existing
            // one checks its storage against the new text.
            if (participant)
                participant->sourceParticipantVerifyStorage();
        }
        return installed;
    }

    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange& change) override
    {
        // Returning false vetoes the change, and nothing is staged for it.
        if (!routeInputEnabled)
            return false;
        // Staged before the view changes, so the range still refers to the old text.
        if (participant)
            participant->sourceParticipantStageNativeChange(change.range, change.replacement);
        return true;
    }

    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override
    {
        // Owner text being installed is not a local edit, so it neither marks a mutation nor
        // becomes pending.
        if (!routeInputEnabled || isApplyingExternalText)
            return;
        if (participant)
            participant->sourceParticipantMarkMutation();
        hasPendingLocalTextEdit = true;
    }

private:
    MarkdownPlatformTextView& m_view;
    QUuid m_documentID;
};

inline void sendInputMethod(QWidget& view, const QString& preedit, const QString& commit)
{
    // A preedit string with an empty commit shows a composition in progress; an empty preedit with
    // a commit string ends it and inserts the text. sendEvent() delivers at once, so the result
    // can be checked on return.
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

inline void setClipboard(QMimeData* data)
{
    // The clipboard takes ownership of the data, so the caller must allocate it with new and not
    // delete it.
    QApplication::clipboard()->setMimeData(data);
}

inline void setClipboardText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    setClipboard(data);
}

} // namespace lumaroo::test
