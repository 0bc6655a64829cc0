#include "ui/shortcuts/WorkflowShortcutBar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <functional>
#include <optional>

namespace lumaroo {

namespace {

struct Item {
    QString titleKey;
    QString symbol;
    QString help; // already localised
    bool needsTab = true;
    std::function<void(MarkdownWorkspace&)> action;
    // The command changes the document's text, and the keyboard goes back to it afterwards.
    bool editsText = false;
};

} // namespace

WorkflowShortcutBar::WorkflowShortcutBar(MarkdownWorkspace& workspace, QWidget* parent)
    : ShortcutBarArea(workspace.services().defaults, QStringLiteral("workflowShortcutBar"),
                      QStringLiteral("workflowShortcutRow"), 0.96, parent),
      m_workspace(workspace)
{
    build();
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::languageChanged, this, &WorkflowShortcutBar::build);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::sessionsChanged, this,
            &WorkflowShortcutBar::refreshEnabled);
}

void WorkflowShortcutBar::build()
{
    const auto help = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    const QString pdfHelp = m_workspace.services().localization.localizedFormat(
        QStringLiteral("help.exportAs"), {localizedString(QStringLiteral("export.pdf"))});
    const std::optional<Item> divider;
    const QList<std::optional<Item>> items = {
        Item{"toolbar.new", "plus", help("command.newDocument"), false,
             [](MarkdownWorkspace& w) { w.commands().newDocumentCommand(); }},
        Item{"toolbar.open", "folder", help("help.openDocument"), false,
             [](MarkdownWorkspace& w) { w.commands().openDocumentCommand(); }},
        Item{"toolbar.save", "square.and.arrow.down", help("help.saveDocument"), true,
             [](MarkdownWorkspace& w) { w.documentSaves().saveCommand(); }},
        Item{"toolbar.saveAs", "square.and.pencil", help("command.saveAs.ellipsis"), true,
             [](MarkdownWorkspace& w) { w.documentSaves().saveAsCommand(); }},
        // Always the standard look, whatever platform or theme the preview shows.
        Item{"toolbar.pdf", "doc.richtext", pdfHelp, true,
             [](MarkdownWorkspace& w) {
                 w.exporting().exportDocument(ExportFormat::pdf, PreviewPlatform::standard, PublishingTheme::qingyu);
             }},
        Item{"toolbar.closeTab", "xmark", help("command.closeCurrentTab"), true,
             [](MarkdownWorkspace& w) { w.commands().closeCurrentTabCommand(); }},
        divider,
        Item{"toolbar.undo", "arrow.uturn.backward", help("menuItem.undo"), true,
             [](MarkdownWorkspace& w) { w.editing().undoFromEditor(); }, true},
        Item{"toolbar.redo", "arrow.uturn.forward", help("menuItem.redo"), true,
             [](MarkdownWorkspace& w) { w.editing().redoFromEditor(); }, true},
        Item{"toolbar.find", "magnifyingglass", help("command.findReplace"), true,
             [](MarkdownWorkspace& w) { w.find().openFind(); }},
    };

    QWidget* content = beginRows(7, 6);
    m_needTab.clear();
    for (const std::optional<Item>& item : items) {
        if (!item) {
            addDivider(content);
            continue;
        }
        auto* button = new ShortcutButton(item->symbol, localizedString(item->titleKey), item->help, 46, {}, content);
        button->setObjectName(item->titleKey);
        connect(button, &QToolButton::clicked, this, [this, action = item->action, editsText = item->editsText] {
            action(m_workspace);
            if (editsText)
                returnFocusToEditor();
        });
        if (item->needsTab)
            m_needTab.append(button);
        addButton(button);
    }
    finishRows(content);
    refreshEnabled();
}

void WorkflowShortcutBar::refreshEnabled()
{
    const bool hasTab = !m_workspace.tabs().sessions().isEmpty();
    for (ShortcutButton* button : m_needTab)
        button->setEnabled(hasTab);
}

} // namespace lumaroo
