/*
 * Sets a visual editing participant between a real workspace tab and a scripted view, with an
 * owner endpoint that can be told to throw. A typed change goes to the participant as a proposal,
 * then into the view, and is then submitted with a later timestamp; a composition announces its
 * range instead of proposing text. Source text and revision are read back from the tab, so tests
 * see what reached the workspace. Errors become short strings through describe and refusal, and
 * named builds the string expected for an error case, so expectations compare plain text.
 */
#pragma once

#include "document/buffer/LineBreaks.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/ScriptedVisualSurface.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lumaroo::test {

using Participant = MarkdownVisualEditorContentParticipant;
using ParticipantCase = MarkdownVisualParticipantError::Case;
using BoundaryCase = MarkdownEditorContentBoundaryError::Case;
using ProjectionCase = MarkdownVisualProjection::ProjectionError::Case;

// What an action threw, as a comparable name: "participant:2", "boundary:0", "projection:3", another error's
// message, or "" when it threw nothing.
inline std::string describe(const std::exception_ptr& error)
{
    // Rethrowing a null exception pointer is undefined behaviour, so the empty case is answered
    // first.
    if (!error)
        return {};
    // Handlers are tried in order, so std::exception has to stay last; placed earlier, it would
    // catch any derived type and its case number would be lost. Something not derived from
    // std::exception passes through to the caller.
    try {
        std::rethrow_exception(error);
    } catch (const MarkdownVisualParticipantError& e) {
        return "participant:" + std::to_string(int(e.errorCase()));
    } catch (const MarkdownEditorContentBoundaryError& e) {
        return "boundary:" + std::to_string(int(e.errorCase()));
    } catch (const MarkdownVisualProjection::ProjectionError& e) {
        return "projection:" + std::to_string(int(e.errorCase()));
    } catch (const MarkdownEditingSessionError& e) {
        return "session:" + std::to_string(int(e.errorCase()));
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Runs the action and gives back its error as describe names it. An empty string means the action
// returned normally, so comparing with "" checks that nothing was refused.
template <typename Action> std::string refusal(Action&& action)
{
    try {
        action();
    } catch (...) {
        return describe(std::current_exception());
    }
    return {};
}

// The prefix and the number must match what describe writes for the same error type. The enum type
// picks the overload, so case 0 of two enums still gives different names, "boundary:0" and
// "projection:0".
inline std::string named(ParticipantCase c)
{
    return "participant:" + std::to_string(int(c));
}
inline std::string named(BoundaryCase c)
{
    return "boundary:" + std::to_string(int(c));
}
inline std::string named(ProjectionCase c)
{
    return "projection:" + std::to_string(int(c));
}

// The workspace's own endpoint for the tab, with a fault that can be armed at one of its call-outs and a hook on
// the committed read it hands back.
class FaultingOwnerEndpoint final : public MarkdownVisualEditorOwnerEndpoint {
public:
    // No method passes none to fault, so that value disarms the endpoint. Reading the document ID
    // and replacing source have no value here and go straight through.
    enum class Call { none, read, select, validate, commit };

    FaultingOwnerEndpoint(const MacWorkspaceVisualOwnerEndpoint::Components& components, const QUuid& documentID)
        : real(components, documentID)
    {
    }

    MacWorkspaceVisualOwnerEndpoint real;
    // Stays armed until a test resets it: each matching call throws, not just the first.
    Call failing = Call::none;
    std::function<void(MarkdownVisualOwnerRead&)> alterCommittedRead;

    QUuid documentID() const override { return real.documentID(); }
    MarkdownVisualOwnerRead visualOwnerRead() const override
    {
        fault(Call::read);
        return real.visualOwnerRead();
    }
    MarkdownVisualOwnerRead selectVisualSource(DocumentTextRange range, const EditorRevision& expected) override
    {
        fault(Call::select);
        return real.selectVisualSource(range, expected);
    }
    PreparedEditorEdit replaceVisualSource(const EditorRevision& expected, const QList<DocumentTextPatch>& patches,
                                           DocumentTextRange before, DocumentTextRange after,
                                           DocumentEditOrigin origin) override
    {
        return real.replaceVisualSource(expected, patches, before, after, origin);
    }
    void validateVisualEdit(const EditorRevision& expected, const DocumentEditTransaction& transaction) const override
    {
        fault(Call::validate);
        real.validateVisualEdit(expected, transaction);
    }
    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override
    {
        // The fault leaves as a thrown exception, not as the returned exception pointer, and the
        // real commit has not begun by then.
        fault(Call::commit);
        // The lambda refers to completion by reference, so it may be called only while this method
        // runs. The read arrives const, hence the copy that a test may alter before the
        // participant sees it.
        const auto forward = [&](const MarkdownVisualOwnerRead& read) {
            MarkdownVisualOwnerRead altered = read;
            if (alterCommittedRead)
                alterCommittedRead(altered);
            completion(altered);
        };
        return real.commitVisualEdit(edit, registration, snapshot, forward, check, timestamp);
    }

private:
    void fault(Call call) const
    {
        if (failing == call)
            throw std::runtime_error("owner fault");
    }
};

// One real tab of a real workspace, the workspace's endpoint for it, a scripted view that shows the projection of
// its text, and the participant between them, registered in the workspace's registry.
struct VisualParticipantFixture : SavingFixture {
    QUuid id;
    std::shared_ptr<FaultingOwnerEndpoint> owner;
    std::shared_ptr<ScriptedVisualSurface> surface;
    std::shared_ptr<Participant> participant;
    // Each submission adds 1 before passing it on, so the first carries 101 and the second 102.
    double uptime = 100;

    explicit VisualParticipantFixture(const QString& text, qint64 displayCaret = 0)
    {
        // The tab comes first because the endpoint needs its ID, and the participant last because
        // it takes both endpoint and surface. The caret is an offset in the projected display
        // text, which can differ from the offset in the source.
        id = openUntitled(text);
        owner = std::make_shared<FaultingOwnerEndpoint>(
            MacWorkspaceVisualOwnerEndpoint::Components{w.editorRoutes(), w.fileOperations(), w.tabs(),
                                                        w.announcements()},
            id);
        surface = std::make_shared<ScriptedVisualSurface>(MarkdownVisualProjection(text).displayText,
                                                          DocumentTextRange{displayCaret, 0});
        participant = Participant::make(owner, surface, w.editorContentBoundary());
    }

    QString source() { return tab(id).editingState.materializedText; }
    quint64 revision() { return tab(id).editingState.session.revision(); }
    MarkdownEditorContentBoundary& registry() { return w.editorContentBoundary(); }

    // Proposed from inside the view's change, as the view's delegate does.
    void propose(DocumentTextRange displayRange, const QString& text)
    {
        // The depth is raised just for the proposal and lowered on both ways out, so a refused
        // proposal leaves the view as it was. The error is rethrown for refusal to name.
        ++surface->view.mutationDepth;
        try {
            participant->proposeNativeReplacement(displayRange, text, DocumentEditOrigin::visual);
        } catch (...) {
            --surface->view.mutationDepth;
            throw;
        }
        --surface->view.mutationDepth;
    }

    // The whole typing route of one change: proposal, the view's change, submission.
    MarkdownVisualSubmission type(DocumentTextRange displayRange, const QString& text)
    {
        // If the proposal throws, the view keeps its text and nothing is submitted. The
        // participant gets the text as given, while the view receives it with normalized line
        // breaks.
        propose(displayRange, text);
        surface->type(displayRange, normalizedLineBreaks(text));
        return participant->submitPendingEdit(uptime += 1);
    }

    // An input method's run: begun over the range, the view then holds `composed` there with the caret after it.
    MarkdownVisualSubmission compose(DocumentTextRange displayRange, const QString& composed)
    {
        // The range is announced before the view changes, while it still describes the old text.
        // No proposal is made and the composed text enters the view unaltered.
        participant->beginComposition(displayRange);
        surface->type(displayRange, composed);
        return participant->submitPendingEdit(uptime += 1);
    }
};

} // namespace lumaroo::test
