#include "ui/content/MainToolbar.h"

#include "markdown/page/ExportFormat.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QMenu>

namespace lumaroo {

namespace {

const QString checkmarkSymbol = QStringLiteral("checkmark.circle.fill");

// The symbol name stays on the item, so the mark a row carries can be read back without drawing it.
QAction* addSymbolItem(QMenu& menu, const QString& title, const QString& symbol)
{
    QAction* item = menu.addAction(symbolIcon(symbol, menu.palette().color(QPalette::Text)), title);
    item->setProperty("symbol", symbol);
    return item;
}

} // namespace

QMenu* MainToolbar::publishMenu() const
{
    QAction* item = action(QStringLiteral("toolbar.publish"));
    return item ? item->menu() : nullptr;
}

QMenu* MainToolbar::exportMenu() const
{
    QAction* item = action(QStringLiteral("rightPane.export"));
    return item ? item->menu() : nullptr;
}

void MainToolbar::refillMenus()
{
    for (QMenu* menu : {publishMenu(), exportMenu()}) {
        if (menu)
            Q_EMIT menu->aboutToShow();
    }
}

void MainToolbar::fillPublishMenu(QMenu& menu)
{
    const PreviewPlatform effective = m_workspace.publishing().effectivePublishingPlatform();
    menu.addSection(localizedString(QStringLiteral("section.previewPlatform")));
    for (PreviewPlatform platform : visiblePreviewPlatforms(m_workspace.writingPreferences().showsChinesePlatforms())) {
        QAction* item = addSymbolItem(menu, previewPlatformTitle(platform),
                                      platform == effective ? checkmarkSymbol : WorkspaceCommand::platform(platform).systemImageName());
        item->setData(previewPlatformRawValue(platform));
        connect(item, &QAction::triggered, this, [this, platform] { selectPlatform(platform); });
    }
    if (effective == PreviewPlatform::wechat) {
        menu.addSection(localizedString(QStringLiteral("section.publishingTheme")));
        for (PublishingTheme theme : publishingThemeAllCases) {
            QAction* item = addSymbolItem(
                menu, publishingThemeTitle(theme),
                theme == m_workspace.publishing().selectedTheme() ? checkmarkSymbol : QStringLiteral("paintpalette"));
            item->setData(publishingThemeRawValue(theme));
            connect(item, &QAction::triggered, this, [this, theme] { selectTheme(theme); });
        }
    } else {
        menu.addSection(localizedString(QStringLiteral("section.platformStyle")));
        addSymbolItem(menu, localizedString(QStringLiteral("preview.platformDefaultStyle")),
                      QStringLiteral("checkmark.seal"))
            ->setEnabled(false);
    }
    menu.addSeparator();
    connect(addSymbolItem(menu, localizedString(QStringLiteral("command.preflight")), QStringLiteral("checkmark.seal")),
            &QAction::triggered, &m_workspace, [this] { m_workspace.commands().runPreflight(); });
    QAction* copy = addSymbolItem(menu, previewPlatformCopyTitle(effective), QStringLiteral("doc.on.doc"));
    copy->setToolTip(previewPlatformCopyHelp(effective));
    connect(copy, &QAction::triggered, &m_workspace, [this] { m_workspace.copies().copyPlatformContent(); });
    menu.addSeparator();
    for (ExportFormat format : exportFormatAllCases) {
        const QString title = m_workspace.services().localization.localizedFormat(
            QStringLiteral("publishing.exportForPlatform"),
            {exportFormatTitle(format), previewPlatformTitle(effective)});
        QAction* item = addSymbolItem(menu, title, exportFormatSymbolName(format));
        item->setData(exportFormatRawValue(format));
        connect(item, &QAction::triggered, this, [this, format] { exportForPlatform(format); });
    }
}

void MainToolbar::fillExportMenu(QMenu& menu)
{
    connect(menu.addAction(localizedString(QStringLiteral("command.copyStandardMarkdown"))), &QAction::triggered, this,
            [this] {
                if (prepareCopy())
                    m_workspace.copies().copyStandardMarkdown(
                        localizedString(QStringLiteral("status.copiedStandardMarkdown")));
            });
    connect(menu.addAction(localizedString(QStringLiteral("command.copyRichText"))), &QAction::triggered, this, [this] {
        if (prepareCopy())
            m_workspace.copies().copyRichText(PreviewPlatform::standard);
    });
    menu.addSeparator();
    for (ExportFormat format : exportFormatAllCases) {
        QAction* item = menu.addAction(exportFormatTitle(format));
        item->setData(exportFormatRawValue(format));
        connect(item, &QAction::triggered, &m_workspace, [this, format] {
            m_workspace.exporting().exportDocument(format, PreviewPlatform::standard, PublishingTheme::qingyu);
        });
    }
}

void MainToolbar::selectPlatform(PreviewPlatform platform)
{
    if (!m_workspace.publishing().ensurePublishingEnabled() ||
        !m_workspace.publishing().isPreviewPlatformVisible(platform))
        return;
    m_workspace.publishing().setSelectedPlatform(platform);
}

void MainToolbar::selectTheme(PublishingTheme theme)
{
    if (!m_workspace.publishing().ensurePublishingEnabled() ||
        m_workspace.publishing().effectivePublishingPlatform() != PreviewPlatform::wechat)
        return;
    m_workspace.publishing().setSelectedTheme(theme);
    m_workspace.writingPreferences().setSelectedPublishingTheme(
        publishingThemeRawValue(m_workspace.publishing().selectedTheme()));
}

void MainToolbar::exportForPlatform(ExportFormat format)
{
    if (!m_workspace.publishing().ensurePublishingEnabled())
        return;
    m_workspace.exporting().exportDocument(format, m_workspace.publishing().effectivePublishingPlatform(),
                                           m_workspace.publishing().effectivePublishingTheme());
}

bool MainToolbar::prepareCopy()
{
    if (!m_workspace.formattedEdits().requireOpenDocument())
        return false;
    if (const auto& id = m_workspace.tabs().activeSessionID())
        return m_workspace.editorContent().confirmEditorContent(*id, true);
    return true;
}

} // namespace lumaroo
