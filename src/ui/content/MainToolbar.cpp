#include "ui/content/MainToolbar.h"

#include "platform/localization/Localization.h"
#include "ui/content/ContentView.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"

#include <QAction>

namespace lumaroo {

MainToolbar::MainToolbar(MarkdownWorkspace& workspace, ContentView& content, QWidget* parent)
    : QToolBar(parent), m_workspace(workspace), m_content(content)
{
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    build();
    for (auto signal : {&MarkdownWorkspace::sessionsChanged, &MarkdownWorkspace::editorModesChanged,
                        &MarkdownWorkspace::preferencesChanged})
        connect(&m_workspace, signal, this, &MainToolbar::refresh);
    connect(&m_workspace, &MarkdownWorkspace::languageChanged, this, &MainToolbar::build);
}

QAction* MainToolbar::action(const QString& key) const
{
    for (QAction* candidate : actions()) {
        if (candidate->objectName() == key)
            return candidate;
    }
    return nullptr;
}

QAction* MainToolbar::add(const QString& key, const QString& accessibleKey, const QString& helpKey)
{
    QAction* item = addAction(localizedString(key));
    item->setObjectName(key);
    item->setToolTip(localizedString(helpKey));
    item->setStatusTip(localizedString(accessibleKey));
    return item;
}

void MainToolbar::build()
{
    clear();
    // The sidebar, the open panel, saving, the find bar, the menus and the palette come with their own
    // flows; until then their buttons stand disabled.
    add(QStringLiteral("toolbar.sidebar"), QStringLiteral("toolbar.sidebar"), QStringLiteral("help.toggleSidebar"))
        ->setEnabled(false);
    addSeparator();
    connect(add(QStringLiteral("toolbar.new"), QStringLiteral("command.newDocument"),
                QStringLiteral("command.newDocument")),
            &QAction::triggered, &m_workspace, [this] { m_workspace.newDocument(); });
    add(QStringLiteral("toolbar.open"), QStringLiteral("toolbar.open"), QStringLiteral("help.openDocument"))
        ->setEnabled(false);
    add(QStringLiteral("toolbar.save"), QStringLiteral("toolbar.save"), QStringLiteral("help.saveDocument"))
        ->setEnabled(false);
    add(QStringLiteral("toolbar.find"), QStringLiteral("toolbar.find"), QStringLiteral("command.findReplace"))
        ->setEnabled(false);
    addSeparator();
    add(QStringLiteral("toolbar.appearance"), QStringLiteral("toolbar.appearance"),
        QStringLiteral("toolbar.appearance"))
        ->setEnabled(false);
    add(QStringLiteral("toolbar.publish"), QStringLiteral("toolbar.publish"), QStringLiteral("help.publishMenu"))
        ->setEnabled(false);
    add(QStringLiteral("rightPane.export"), QStringLiteral("rightPane.export"), QStringLiteral("rightPane.export"))
        ->setEnabled(false);
    add(QStringLiteral("toolbar.command"), QStringLiteral("command.commandPalette"),
        QStringLiteral("command.commandPalette"))
        ->setEnabled(false);
    connect(add(QStringLiteral("toolbar.previewPane"), QStringLiteral("toolbar.previewPane"),
                QStringLiteral("help.togglePreview")),
            &QAction::triggered, this, &MainToolbar::togglePreviewPane);
    refresh();
}

void MainToolbar::refresh()
{
    const bool hasTab = !m_workspace.sessions().isEmpty();
    if (QAction* publish = action(QStringLiteral("toolbar.publish")))
        publish->setVisible(m_workspace.writingPreferences().publishingEnabled());
    if (QAction* preview = action(QStringLiteral("toolbar.previewPane")))
        preview->setEnabled(hasTab && !m_workspace.isFocusMode());
}

void MainToolbar::togglePreviewPane()
{
    if (m_content.isCompactLayout()) {
        m_content.setCompactMode(m_content.compactMode() == ContentView::CompactMode::editor
                                     ? ContentView::CompactMode::preview
                                     : ContentView::CompactMode::editor);
        return;
    }
    m_content.setPreviewVisible(!m_content.isPreviewVisible());
}

} // namespace lumaroo
