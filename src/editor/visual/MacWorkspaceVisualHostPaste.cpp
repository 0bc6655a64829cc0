// What the visual host does with text and images from outside the keyboard: the clipboard read once into
// Markdown or one image, images stored in the document's asset folder, and everything inserted as Markdown source
// that the participant checks and the document commits like a typed edit.

#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"

#include "document/buffer/LineBreaks.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualPasteboard.h"
#include "editor/visual/MacVisualPasteboardPayload.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualSourceEditRefusal.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace lumaroo {

namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ProjectionError = MarkdownVisualProjection::ProjectionError;

} // namespace

void MacWorkspaceVisualHostCoordinator::installPasteCallbacks()
{
    // The surface must exist by now, as it is used without a check. After the host is gone, a
    // paste does nothing and a text insertion answers false, while the two staging callbacks
    // throw, so that their caller cannot take an empty list for a success.
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    m_surface->onPasteCommand = [weak] {
        if (const auto self = weak.lock())
            self->pasteFromClipboard();
    };
    m_surface->onServiceTextInsertion = [weak](const QString& text) {
        const auto self = weak.lock();
        return self && self->insertServiceText(text);
    };
    m_surface->stageVisualPastedImages = [weak](const QList<QImage>& images) {
        const auto self = weak.lock();
        if (!self)
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
        return self->stageVisualPastedImages(images);
    };
    m_surface->stageVisualImageFiles = [weak](const QList<QUrl>& urls) {
        const auto self = weak.lock();
        if (!self)
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
        return self->stageVisualImageFiles(urls);
    };
    // The clipboard's change counter: a read that spins the event loop (as an X11 read may) can see it move.
    if (MacVisualWorkspaceTextView* view = textView())
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, view, [weak] {
            if (const auto self = weak.lock())
                ++self->m_clipboardChangeCount;
        });
}

bool MacWorkspaceVisualHostCoordinator::holdsInputAtRisk() const
{
    // Two places can hold input the document lacks: the participant, as evidence it kept, and the
    // view, as a change it cannot account for. Either is enough to turn a failed paste from a
    // status message into a surface error.
    return (m_participant && m_participant->holdsRecoveryEvidence()) ||
           (m_surface && m_surface->makeSurfaceContentSnapshot().hasUnknownMutation);
}

void MacWorkspaceVisualHostCoordinator::pasteFromClipboard()
{
    if (!acceptsVisualCommands() || !m_surface || !m_participant)
        return;
    // Pasting over unsettled text would mix two edits. An unknown change is passed on as an error,
    // a composition or running mutation only sets the status message, and in both cases the
    // clipboard is not read.
    const MarkdownVisualNativeObservation native = m_surface->makeSurfaceContentSnapshot();
    if (native.hasUnknownMutation) {
        handleSurfaceError(std::make_exception_ptr(ParticipantError(ParticipantError::Case::unconfirmedInput)));
        return;
    }
    if (native.hasMarkedText || native.mutationDepth > 0) {
        if (m_parent.workspace)
            m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("editor.content.inputInProgress")));
        return;
    }
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // Runs when the surface inserts, which can be well after the checks above: reading the
    // clipboard or storing images may let other events in, and the editor may have lost its input
    // or its host by then.
    const auto textGuard = [weak] {
        const auto self = weak.lock();
        if (!self || !self->acceptsVisualCommands())
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
    };
    try {
        // Made before the clipboard is read, so it records the place the writer pasted at. If the
        // document or selection moves during the read, the review no longer fits and the insertion
        // can be refused instead of landing elsewhere.
        const MarkdownVisualEditorContentParticipant::SourceInsertionReview review =
            m_participant->makeSourceInsertionReview();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        // Formats are checked before any data is fetched; a clipboard with nothing usable ends the
        // paste without a message.
        if (!data || !MacVisualPasteboard::pasteboardTypesIncludePasteableContent(data->formats()))
            return;
        std::optional<MacVisualPasteAssetLocationReview> location;
        try {
            if (m_parent.workspace)
                location = m_parent.workspace->assets.visualPasteAssetLocationReview(m_parent.documentID);
        } catch (...) {
            // Without a location, a text paste still goes in; an image paste is refused below.
            location.reset();
        }
        const std::optional<MacVisualPasteboardPayload> payload =
            MacVisualPasteboardPayload::read(*data, [weak] {
                const auto self = weak.lock();
                return self ? self->m_clipboardChangeCount : quint64(0);
            });
        if (!payload)
            return;
        // The normalized form serves only for the emptiness test; the text is handed on as it was
        // read. A lone line break is not empty and goes in.
        if (const auto* text = std::get_if<MacVisualPasteboardPayload::Text>(&payload->content)) {
            // Text that is empty once its line ends are made LF is nothing to paste: nothing happens.
            if (normalizedLineBreaks(text->markdown).isEmpty())
                return;
            m_surface->insertMarkdownSource(review, text->markdown, textGuard);
            return;
        }
        const auto& images = std::get<MacVisualPasteboardPayload::Images>(payload->content);
        if (!location || !m_parent.workspace)
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
        // The validation below owns its participant and reaches everything else through the weak
        // pointer, so it can be called while the host is going away and then throws.
        const WeakComponents workspace = m_parent.workspace;
        const std::shared_ptr<MarkdownVisualEditorContentParticipant> participant = m_participant;
        const MacVisualPasteAssetLocationReview reviewedLocation = *location;
        const auto validation = [weak, participant, review, reviewedLocation] {
            const auto self = weak.lock();
            if (!self || !self->acceptsVisualCommands() || !self->m_parent.workspace)
                throw ParticipantError(ParticipantError::Case::unconfirmedInput);
            participant->validateSourceInsertionReview(review);
            self->m_parent.workspace->assets.verifyVisualPasteAssetLocation(reviewedLocation);
        };
        // Storing takes the revision the review was made for and the validation, which covers the
        // host, the insertion place and the asset folder. All of this comes before the insertion,
        // so the references inserted name assets that were already stored.
        const QList<MacVisualStagedPasteAsset> staged = workspace->assets.stageVisualPasteImageAssets(
            images.png, localizedString(QStringLiteral("image.alt")), m_parent.documentID, review.sourceOwner.revision,
            validation);
        // Asked again once storing is done, because the folder or the document may have changed
        // since the last validation and the references are only right for the reviewed ones.
        workspace->assets.verifyVisualPasteAssetLocation(reviewedLocation);
        m_participant->validateSourceInsertionReview(review);
        QStringList references;
        for (const MacVisualStagedPasteAsset& asset : staged)
            references.append(asset.markdown);
        if (references.isEmpty())
            return;
        // The text guard comes first, so an editor that no longer takes commands is refused before
        // the folder is looked at.
        const auto imageGuard = [weak, textGuard, reviewedLocation] {
            textGuard();
            const auto self = weak.lock();
            if (!self || !self->m_parent.workspace)
                throw ParticipantError(ParticipantError::Case::unconfirmedInput);
            self->m_parent.workspace->assets.verifyVisualPasteAssetLocation(reviewedLocation);
        };
        // One reference per line and no break after the last: A and B become A, a line feed, then
        // B, while a single image goes in without any. They form one insertion, not one edit for
        // each image.
        m_surface->insertMarkdownSource(review, references.join(u'\n'), imageGuard);
    } catch (...) {
        handlePasteError(std::current_exception());
    }
}

void MacWorkspaceVisualHostCoordinator::handlePasteError(const std::exception_ptr& error)
{
    // The order matters. A refused edit goes to the source editor, where it can be made, whatever
    // else is true. After that, a failure that left no input behind, such as an asset folder that
    // changed, needs only the status message; the rest is handled as a surface error.
    if (isSourceEditRefusal(error)) {
        fallBackToSource(QStringLiteral("visual.edit.useSource"));
        return;
    }
    if (!holdsInputAtRisk()) {
        if (m_parent.workspace)
            m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return;
    }
    handleSurfaceError(error);
}

bool MacWorkspaceVisualHostCoordinator::insertServiceText(const QString& text)
{
    if (!acceptsVisualCommands() || !m_surface || !m_participant)
        return false;
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // The caller learns of a failure from the false answer alone, and no status message is set. An
    // error goes further only when input is at risk, since that must be kept for recovery.
    try {
        const MarkdownVisualEditorContentParticipant::SourceInsertionReview review =
            m_participant->makeSourceInsertionReview();
        return m_surface->insertMarkdownSource(review, text, [weak] {
            const auto self = weak.lock();
            if (!self || !self->acceptsVisualCommands())
                throw ParticipantError(ParticipantError::Case::unconfirmedInput);
        });
    } catch (...) {
        if (holdsInputAtRisk())
            handleSurfaceError(std::current_exception());
        return false;
    }
}

QStringList MacWorkspaceVisualHostCoordinator::stageVisualPastedImages(const QList<QImage>& images)
{
    const WeakComponents workspace = m_parent.workspace;
    if (!workspace)
        throw ParticipantError(ParticipantError::Case::unconfirmedInput);
    QStringList references;
    // References come back in the order of the images, one for each, and an empty list gives an
    // empty list. An import that throws ends the loop, so the caller gets either the full list or
    // the error, not a shorter list.
    for (const QImage& image : images)
        references.append(workspace->assets.importVisualPastedImage(image, m_parent.documentID));
    return references;
}

QStringList MacWorkspaceVisualHostCoordinator::stageVisualImageFiles(const QList<QUrl>& urls)
{
    // As with pasted images, a missing workspace throws here before the first file is imported.
    const WeakComponents workspace = m_parent.workspace;
    if (!workspace)
        throw ParticipantError(ParticipantError::Case::unconfirmedInput);
    QStringList references;
    for (const QUrl& url : urls)
        references.append(workspace->assets.importVisualImageFile(url, m_parent.documentID, std::nullopt));
    return references;
}

} // namespace lumaroo
