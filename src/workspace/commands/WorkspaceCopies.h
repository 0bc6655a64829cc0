#pragma once
#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class Pasteboard;
class WorkspaceContext;

// Copying the active document for publishing: its Markdown as it is, or the page a platform's editor takes as
// rich text, with a status line that tells what was copied and what the platform will not show. Nothing is
// copied without a pasteboard; the status line says the same either way.
class WorkspaceCopies final {
public:
    // What copies ask of the workspace: the publishing choices and the steps several concerns share.
    struct Callbacks {
        // False, reported, when no document is open.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // False, reported, while the publishing tools are off.
        std::function<bool()> ensurePublishingEnabled;
        std::function<PreviewPlatform()> effectivePublishingPlatform;
        std::function<PublishingTheme()> selectedTheme;
        std::function<ExportTemplate()> selectedExportTemplate;
        std::function<QSet<QString>()> disabledPreflightRuleIDs;
        std::function<std::optional<QUrl>()> activeDocumentDirectoryURL;
        std::function<std::optional<QUrl>(const std::optional<QUrl>&)> assetFolderAccessURL;
        std::function<std::optional<QUrl>()> selectedProjectURL;
    };

    WorkspaceCopies(const WorkspaceContext& context, Callbacks callbacks);
    WorkspaceCopies(const WorkspaceCopies&) = delete;
    WorkspaceCopies& operator=(const WorkspaceCopies&) = delete;

    // Where copies go; the application sets the system clipboard once it has one.
    Pasteboard* pasteboard() const { return m_pasteboard; }
    void setPasteboard(Pasteboard* pasteboard) { m_pasteboard = pasteboard; }

    // The command targets.
    void copyMarkdown();
    void copyAsRichText();
    // The copy of the platform the publishing tools preview.
    void copyPlatformContent();

    void copyStandardMarkdown(const QString& statusText);
    void copyRichText(PreviewPlatform platform);

private:
    // Whether a document is open and the active tab's editors are folded into it.
    bool requireConfirmedActiveDocument();

    const WorkspaceContext& m_context;
    Callbacks m_callbacks;
    Pasteboard* m_pasteboard = nullptr;
};

} // namespace lumaroo
