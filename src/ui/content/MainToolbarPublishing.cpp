/*
 * Fills the toolbar's Publish and Export menus and runs what their rows choose. The Publish menu
 * is built around the effective publishing platform, which decides its mark, its style section and
 * its copy and export titles, so it shows a change of platform only after another fill. The Export
 * menu passes fixed standard settings instead. Choosing a platform or theme, or exporting for a
 * platform, first asks ensurePublishingEnabled and stops when that says no.
 */
#include "ui/content/MainToolbar.h"

#include "markdown/page/ExportFormat.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/AppLocalization.h"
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
    // The ink is the menu's text colour at this moment; a row made before a palette change needs
    // another fill to get the new one.
    QAction* item = menu.addAction(symbolIcon(symbol, menu.palette().color(QPalette::Text)), title);
    item->setProperty("symbol", symbol);
    return item;
}

} // namespace

// Null when the toolbar has no action under this key or the action carries no menu, so callers
// check before use.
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

// Emitting aboutToShow by hand runs the same fill as a real opening, without putting the menu on
// screen.
void MainToolbar::refillMenus()
{
    for (QMenu* menu : {publishMenu(), exportMenu()}) {
        if (menu)
            Q_EMIT menu->aboutToShow();
    }
}

// Only appends rows, so those of an earlier fill must be gone before it runs, or they would stand
// twice.
void MainToolbar::fillPublishMenu(QMenu& menu)
{
    // Read once, so that the mark, the style section, the copy title and the export titles of one
    // fill all agree.
    const PreviewPlatform effective = m_components.publishing.effectivePublishingPlatform();
    menu.addSection(localizedString(QStringLiteral("section.previewPlatform")));
    for (PreviewPlatform platform : visiblePreviewPlatforms(m_components.preferences.showsChinesePlatforms())) {
        // The checkmark takes the place of the platform's own symbol. With wechat effective, the
        // wechat row carries the checkmark and the other rows their command's image; if the
        // effective platform is not among the visible ones, no row is marked.
        QAction* item = addSymbolItem(menu, previewPlatformTitle(platform),
                                      platform == effective ? checkmarkSymbol : WorkspaceCommand::platform(platform).systemImageName());
        // The raw value tells the row apart without its title, which comes from a title function
        // and is meant for reading.
        item->setData(previewPlatformRawValue(platform));
        connect(item, &QAction::triggered, this, [this, platform] { selectPlatform(platform); });
    }
    // Themes can be chosen for wechat alone, the same condition selectTheme checks again. Other
    // platforms get one disabled row that only states their default style.
    if (effective == PreviewPlatform::wechat) {
        menu.addSection(localizedString(QStringLiteral("section.publishingTheme")));
        for (PublishingTheme theme : publishingThemeAllCases) {
            QAction* item = addSymbolItem(
                menu, publishingThemeTitle(theme),
                theme == m_components.publishing.selectedTheme() ? checkmarkSymbol : QStringLiteral("paintpalette"));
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
            &QAction::triggered, this, [this] { m_components.commands.runPreflight(); });
    QAction* copy = addSymbolItem(menu, previewPlatformCopyTitle(effective), QStringLiteral("doc.on.doc"));
    copy->setToolTip(previewPlatformCopyHelp(effective));
    connect(copy, &QAction::triggered, this, [this] { m_components.copies.copyPlatformContent(); });
    menu.addSeparator();
    for (ExportFormat format : exportFormatAllCases) {
        // The title names the platform effective at the fill, while exportForPlatform asks for the
        // platform again when the row is triggered.
        const QString title =
            m_components.localization.localizedFormat(QStringLiteral("publishing.exportForPlatform"),
                                                      {exportFormatTitle(format), previewPlatformTitle(effective)});
        QAction* item = addSymbolItem(menu, title, exportFormatSymbolName(format));
        item->setData(exportFormatRawValue(format));
        connect(item, &QAction::triggered, this, [this, format] { exportForPlatform(format); });
    }
}

void MainToolbar::fillExportMenu(QMenu& menu)
{
    // The copy runs only after prepareCopy succeeds, so a refused or failed confirmation leaves
    // the clipboard step out.
    connect(menu.addAction(localizedString(QStringLiteral("command.copyStandardMarkdown"))), &QAction::triggered, this,
            [this] {
                if (prepareCopy())
                    m_components.copies.copyStandardMarkdown(
                        localizedString(QStringLiteral("status.copiedStandardMarkdown")));
            });
    connect(menu.addAction(localizedString(QStringLiteral("command.copyRichText"))), &QAction::triggered, this, [this] {
        if (prepareCopy())
            m_components.copies.copyRichText(PreviewPlatform::standard);
    });
    menu.addSeparator();
    for (ExportFormat format : exportFormatAllCases) {
        QAction* item = menu.addAction(exportFormatTitle(format));
        item->setData(exportFormatRawValue(format));
        // Platform and theme are constants here and publishing need not be enabled, so the choices
        // made in the Publish menu do not alter these arguments.
        connect(item, &QAction::triggered, this, [this, format] {
            m_components.exporting.exportDocument(format, PreviewPlatform::standard, PublishingTheme::qingyu);
        });
    }
}

// Visibility is tested again because a row can outlast the preference that listed it. Either
// refusal leaves the selected platform as it was.
void MainToolbar::selectPlatform(PreviewPlatform platform)
{
    if (!m_components.publishing.ensurePublishingEnabled() ||
        !m_components.publishing.isPreviewPlatformVisible(platform))
        return;
    m_components.publishing.setSelectedPlatform(platform);
}

void MainToolbar::selectTheme(PublishingTheme theme)
{
    if (!m_components.publishing.ensurePublishingEnabled() ||
        m_components.publishing.effectivePublishingPlatform() != PreviewPlatform::wechat)
        return;
    m_components.publishing.setSelectedTheme(theme);
    // Stores the theme read back from publishing, not the argument, so the preference records what
    // publishing now holds.
    m_components.preferences.setSelectedPublishingTheme(
        publishingThemeRawValue(m_components.publishing.selectedTheme()));
}

// The platform and theme are read after the enabling step, so anything that step changes is
// already in the export.
void MainToolbar::exportForPlatform(ExportFormat format)
{
    if (!m_components.publishing.ensurePublishingEnabled())
        return;
    m_components.exporting.exportDocument(format, m_components.publishing.effectivePublishingPlatform(),
                                          m_components.publishing.effectivePublishingTheme());
}

// The open document is checked first. A false result from either step stops the copy.
bool MainToolbar::prepareCopy()
{
    if (!m_components.formattedEdits.requireOpenDocument())
        return false;
    // Without an active session there is no editor content to confirm, and the preparation counts
    // as done.
    if (const auto& id = m_components.tabs.activeSessionID())
        return m_components.editorContent.confirmEditorContent(*id, true);
    return true;
}

} // namespace lumaroo
