#pragma once

#include "workspace/visual/MacEditorLinkTargetSurface.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo::test {

using Route = MacExperimentalEditorRoute;
using RouteCase = MacEditorRouteError::Case;

// An editor surface that shows what it is told and records how the controller drives it.
template <class Base> class ScriptedRouteSurface : public Base {
public:
    QUuid documentID;
    // The text the owner has confirmed. It differs from text while typing is pending, and a flush
    // brings the two together again for the source surface.
    QString acknowledged;
    QString text;
    DocumentTextRange selection;
    bool pending = false;
    // Counts as pending input by itself, even while the pending flag is false.
    std::optional<MarkdownProjectedInputEvidence> projected;
    // Emptied by a detach. A test can reset or replace it to act as an editor that has left or
    // been exchanged.
    std::optional<MarkdownEditorContentBoundary::Registration> registration;
    // When set, confirmedSnapshot throws it; installRefusal does the same for installOwnerRead.
    std::optional<MacEditorRouteError> confirmRefusal;
    std::optional<MacEditorRouteError> installRefusal;
    std::optional<qint64> anchor;
    std::function<void()> onConfirm; // runs inside confirmedSnapshot, before it answers

    bool inputOn = true;
    int focusCount = 0;
    int detachCount = 0;
    QList<qint64> heldPositions;
    // Holds repeated calls with the same value too, so a test can tell an untouched surface from
    // one set again to the state it was in.
    QList<bool> activations;

    ScriptedRouteSurface(const QUuid& document, const QString& shown)
        : documentID(document), acknowledged(shown), text(shown),
          registration(MarkdownEditorContentBoundary::Registration{QUuid::createUuid(), document})
    {
    }

    std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const override
    {
        return registration;
    }
    std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() override
    {
        if (!pending && !projected)
            return std::nullopt;
        return snapshot();
    }
    MarkdownEditorContentSnapshot confirmedSnapshot() override
    {
        // The hook goes first, so typing or a new registration made in it is already part of the
        // snapshot returned below.
        if (onConfirm)
            onConfirm();
        if (confirmRefusal)
            throw *confirmRefusal;
        return snapshot();
    }
    void installOwnerRead(const MarkdownVisualOwnerRead& owner) override
    {
        if (installRefusal)
            throw *installRefusal;
        // The surface does not take over the owner's text, it only accepts a matching one. A test
        // must therefore give it the owner's text before it is mounted, as showVisual does.
        if (text != owner.source)
            throw MacEditorRouteError(RouteCase::unconfirmedInput);
        selection = owner.selection;
    }
    void setRouteInputEnabled(bool enabled) override
    {
        // Both the latest state and the whole history are kept, since the state alone hides a
        // switch off and on again.
        inputOn = enabled;
        activations.append(enabled);
    }
    void focusEditor() override { ++focusCount; }
    void detachFromContentBoundary() override
    {
        ++detachCount;
        // Without a registration the surface no longer counts as a participant in the document's
        // content.
        registration.reset();
    }
    std::optional<qint64> readingAnchor() const override { return anchor; }
    void holdReadingPosition(qint64 offset) override { heldPositions.append(offset); }

    MarkdownEditorContentSnapshot snapshot() const
    {
        MarkdownEditorContentSnapshot s;
        s.documentID = documentID;
        s.acknowledgedText = acknowledged;
        s.text = text;
        s.selection = selection;
        s.hasPendingChanges = pending;
        s.projectedInput = projected;
        return s;
    }
    // Typing the owner has not confirmed yet.
    void type(const QString& typed)
    {
        // The acknowledged text is left behind on purpose: the gap between the two is what makes
        // the input unconfirmed.
        text += typed;
        pending = true;
    }
};

using FakeSourceSurface = ScriptedRouteSurface<MacEditorRouteSurface>;

// Adds link editing to the scripted surface. The source surface lacks it, which lets a test mount
// one in the visual place to see the link command refused.
class FakeVisualSurface final : public ScriptedRouteSurface<MacEditorLinkTargetSurface> {
public:
    using ScriptedRouteSurface::ScriptedRouteSurface;
    int linkEdits = 0;
    std::function<void()> onLinkEdit;
    void editLinkTarget() override
    {
        // Counted before the hook runs, so a command nested in the hook that got through would
        // show as a second edit.
        ++linkEdits;
        if (onLinkEdit)
            onLinkEdit();
    }
};

// The workspace's side of one document: its revision, text and selection, and what the callbacks were asked.
struct ScriptedOwner {
    MarkdownWorkspaceEditingState::EditorRevision revision;
    QString source;
    DocumentTextRange selection;
    QStringList calls;
    QStringList reports;
    // False makes the flush fail before it commits anything.
    bool flushSucceeds = true;
    bool ready = true;
    std::optional<MacEditorRouteError> endGroupRefusal;
    std::optional<MacEditorRouteError> readRefusal;
    std::function<void()> onFlush;    // runs inside the flush, before it answers
    std::function<void()> onEndGroup; // runs inside endGroup, before it answers
    std::function<void()> onRead;     // runs before every owner read

    // Returns copies, so a read that the controller holds stays as it was when the owner later
    // moves on.
    MarkdownVisualOwnerRead read() const { return {revision, source, selection, {}}; }
    void advance()
    {
        // Number and context both change, so a revision taken earlier no longer compares equal to
        // this one.
        ++revision.revision;
        revision.contextID = QUuid::createUuid();
    }
};

struct RouteControllerFixture {
    QUuid documentID = QUuid::createUuid();
    ScriptedOwner owner;
    std::shared_ptr<MacEditorRouteController> controller;
    std::shared_ptr<FakeSourceSurface> sourceSurface;
    std::shared_ptr<FakeVisualSurface> visualSurface;
    // How often the closure handed over with a visual mount was called.
    int dismantles = 0;

    // The default caret, 8, lies inside the bold word, between its o and l, past the two opening
    // asterisks at 4 and 5.
    explicit RouteControllerFixture(const QString& text = QStringLiteral("Say **bold** now\n"),
                                    DocumentTextRange selection = {8, 0})
    {
        owner.revision = {documentID, 1, QUuid::createUuid(), QUuid::createUuid()};
        owner.source = text;
        owner.selection = selection;
        controller = std::make_shared<MacEditorRouteController>(documentID);
        sourceSurface = std::make_shared<FakeSourceSurface>(documentID, text);
        sourceSurface->selection = selection;
        visualSurface = std::make_shared<FakeVisualSurface>(documentID, text);
        // Only the source surface is attached here; the visual one has to come in through a
        // completed mount.
        controller->source = sourceSurface;
        wire();
    }

    // The callbacks keep references to this fixture and its owner, so the fixture must not be
    // copied or moved while its controller may still call them.
    void wire()
    {
        MacEditorRouteController& c = *controller;
        ScriptedOwner& o = owner;
        c.readOwner = [&o] {
            // Logged first, so a refused read still appears among the calls. The hook comes next,
            // and whatever it changes in the owner is part of the read returned.
            o.calls.append(QStringLiteral("read"));
            if (o.onRead)
                o.onRead();
            if (o.readRefusal)
                throw *o.readRefusal;
            return o.read();
        };
        c.flush = [this] {
            owner.calls.append(QStringLiteral("flush"));
            if (owner.onFlush)
                owner.onFlush();
            // A failed flush leaves the typing pending and the revision unchanged.
            if (!owner.flushSucceeds)
                return false;
            // Typing the source editor held is committed: the owner takes it and the revision moves on.
            if (sourceSurface && sourceSurface->pending) {
                // Only what the source surface holds is committed. Typing in the visual surface
                // stays pending however often the flush runs.
                owner.source = sourceSurface->text;
                sourceSurface->acknowledged = sourceSurface->text;
                sourceSurface->pending = false;
                owner.advance();
            }
            return true;
        };
        c.endGroup = [&o](const MarkdownWorkspaceEditingState::EditorRevision& revision) {
            o.calls.append(QStringLiteral("endGroup"));
            if (o.onEndGroup)
                o.onEndGroup();
            if (o.endGroupRefusal)
                throw *o.endGroupRefusal;
            // Checked after the hook, so a test can advance the owner inside endGroup and make the
            // controller's revision stale at that very moment.
            if (revision != o.revision)
                throw MacEditorRouteError(RouteCase::unconfirmedInput);
            // Ending the group renews the context but not the number, so the controller has to go
            // on with the revision returned here and not the one it passed in.
            o.revision.contextID = QUuid::createUuid();
            return o.read();
        };
        c.selectEntryCaret = [&o](const DocumentTextRange& range,
                                  const MarkdownWorkspaceEditingState::EditorRevision& revision) {
            o.calls.append(QStringLiteral("selectEntryCaret"));
            // A stale revision is refused before the selection is touched.
            if (revision != o.revision)
                throw MacEditorRouteError(RouteCase::ownerChanged);
            o.selection = range;
            return o.read();
        };
        c.navigationIsReady = [&o](const MarkdownVisualOwnerRead&) {
            o.calls.append(QStringLiteral("navigationIsReady"));
            return o.ready;
        };
        c.reportNavigationFallback = [&o] { o.reports.append(QStringLiteral("editor.navigation.sourceFallback")); };
        c.reportEntryCaretMapping = [&o] { o.reports.append(QStringLiteral("visual.entry.caretMoved")); };
        // An unsupported selection has its own report; any other case ends up as unconfirmed
        // content.
        c.reportFailure = [&o](const MacEditorRouteError& error) {
            o.reports.append(error.errorCase() == RouteCase::unsupportedSelection
                                 ? QStringLiteral("visual.entry.selectionUnavailable")
                                 : QStringLiteral("editor.content.unconfirmed"));
        };
    }

    bool complete(const std::shared_ptr<MacEditorRouteSurface>& surface, const QUuid& mountID)
    {
        // The closure captures this fixture and only counts; taking the surface down is left to
        // the controller.
        return controller->completeVisualMount(surface, documentID, mountID, [this] { ++dismantles; });
    }

    // Requests the visual route and completes its mount with the visual surface, showing what the owner has.
    bool showVisual()
    {
        // A transition that succeeds must also leave a mount ID, since the mount is completed
        // against that ID.
        if (!controller->routeTransition(Route::visual) || !controller->visualMountID())
            return false;
        // Brings the surface up to the owner's present text, which may have changed since
        // construction; otherwise installOwnerRead would refuse it.
        visualSurface->text = visualSurface->acknowledged = owner.source;
        return complete(visualSurface, *controller->visualMountID());
    }

    // What a refused operation must leave alone, gathered in one value so that a test can compare
    // before and after in a single step.
    struct State {
        Route route;
        std::optional<QUuid> mountID;
        std::optional<MarkdownWorkspaceEditingState::EditorRevision> prepared;
        bool invalidated;
        bool sourceInput;
        bool visualMounted;
        bool operator==(const State&) const = default;
    };
    State state() const
    {
        // The visual pointer is weak, so mounted means that it still refers to a living surface.
        return {controller->effectiveRoute(), controller->visualMountID(), controller->preparedRevision,
                controller->isInvalidated(),  sourceSurface->inputOn,      !controller->visual.expired()};
    }
};

} // namespace lumaroo::test
