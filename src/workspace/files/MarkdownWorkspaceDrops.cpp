// Files dropped on the window and links clicked in the preview: documents and folders open inside
// the editor, other safe targets go to the desktop's opener, and everything else is refused.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/RunnableFile.h"
#include "workspace/projects/ExternalLinkSchemes.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDesktopServices>

namespace lumaroo {

void MarkdownWorkspace::handleDroppedFile(const QUrl& url)
{
    // The folder test must come first: the extension helper ignores a trailing slash, so a folder
    // named "notes.md/" would otherwise pass for a Markdown document.
    if (urlIsDirectory(url)) {
        openProject(url);
        return;
    }
    if (hasMarkdownFileExtension(url)) {
        openProjectOrFile(url);
        return;
    }
    if (hasDroppableMediaExtension(url)) {
        // The active tab's id goes along with the file, so the insertion is tied to the tab that
        // was active at the drop.
        m_assets->insertDroppedMediaFile(url, m_tabs->activeSessionID());
        return;
    }
    m_status->setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

void MarkdownWorkspace::openLink(const QUrl& url)
{
    // Captures the URL by reference, which holds because the lambda is only called before openLink
    // returns. The short name appears on success; a failure shows the complete URL.
    const auto openOutside = [this, &url](const QString& shownName) {
        // An opener set in the services replaces the desktop's entirely; its false is reported as
        // a failure, with no second try through QDesktopServices.
        const bool opened = m_services.systemURLOpener ? m_services.systemURLOpener(url) : QDesktopServices::openUrl(url);
        if (opened)
            m_status->setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.openedLink"), {shownName}));
        else
            m_status->setStatusMessage(
                m_services.localization.localizedFormat(QStringLiteral("status.openLinkFailed"), {url.toString()}));
    };

    if (url.isLocalFile()) {
        // Documents and folders are taken out first, so the runnable test below only sees files
        // that would leave the editor.
        if (hasMarkdownFileExtension(url) || urlIsDirectory(url)) {
            openProjectOrFile(url);
            return;
        }
        // Handing a runnable file to the desktop's opener could start it, so a click on such a
        // link ends here with the failure message and nothing is opened.
        if (isRunnableFile(url.toLocalFile())) {
            m_status->setStatusMessage(
                m_services.localization.localizedFormat(QStringLiteral("status.openLinkFailed"), {url.toString()}));
            return;
        }
        openOutside(lastPathComponent(url));
        return;
    }
    if (isExternalLinkScheme(url)) {
        openOutside(url.host().isEmpty() ? url.toString() : url.host());
        return;
    }
    m_status->setStatusMessage(localizedString(QStringLiteral("status.unsupportedLink")));
}

} // namespace lumaroo
