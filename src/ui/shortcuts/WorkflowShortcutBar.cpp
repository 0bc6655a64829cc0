/*
 * Builds a row of command buttons from a table and keeps their enabled state in step with whether
 * a tab is open. build runs once at construction and again on each language change, filling the
 * content between beginRows and finishRows. A change of sessions only runs refreshEnabled over the
 * buttons collected in m_needTab. A click runs the entry's action on the stored components and,
 * for undo and redo, then returns the focus to the editor.
 */
#include "ui/shortcuts/WorkflowShortcutBar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <functional>
#include <optional>

namespace lumaroo {

namespace {

using Parts = WorkflowShortcutBar::Components;

// One entry of the button table. The action receives the components when it is called, so the
// lambdas in the table capture nothing.
struct Item {
    // Looked up for the label, and used untranslated as the button's object name, which therefore
    // stays the same in every language.
    QString titleKey;
    QString symbol;
    QString help; // already localised
    bool needsTab = true;
    std::function<void(Parts&)> action;
    // The command changes the document's text, and the keyboard goes back to it afterwards.
    bool editsText = false;
};

} // namespace

// Components holds references, so the copy kept here shares the workspace objects, and they must
// outlive the bar.
WorkflowShortcutBar::WorkflowShortcutBar(Components components, QWidget* parent)
    : ShortcutBarArea(components.defaults, QStringLiteral("workflowShortcutBar"), QStringLiteral("workflowShortcutRow"),
                      0.96, parent),
      m_parts(components)
{
    build();
    // Labels and help texts are resolved while building, so a new language needs the whole row
    // built again; a change of sessions touches only the enabled state.
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this, &WorkflowShortcutBar::build);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::sessionsChanged, this,
            &WorkflowShortcutBar::refreshEnabled);
}

void WorkflowShortcutBar::build()
{
    const auto help = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    const QString pdfHelp = m_parts.localization.localizedFormat(QStringLiteral("help.exportAs"),
                                                                 {localizedString(QStringLiteral("export.pdf"))});
    // An empty optional in the table stands for a divider.
    const std::optional<Item> divider;
    const QList<std::optional<Item>> items = {
        Item{"toolbar.new", "plus", help("command.newDocument"), false,
             [](Parts& w) { w.commands.newDocumentCommand(); }},
        Item{"toolbar.open", "folder", help("help.openDocument"), false,
             [](Parts& w) { w.commands.openDocumentCommand(); }},
        Item{"toolbar.save", "square.and.arrow.down", help("help.saveDocument"), true,
             [](Parts& w) { w.documentSaves.saveCommand(); }},
        Item{"toolbar.saveAs", "square.and.pencil", help("command.saveAs.ellipsis"), true,
             [](Parts& w) { w.documentSaves.saveAsCommand(); }},
        // Always the standard look, whatever platform or theme the preview shows.
        Item{"toolbar.pdf", "doc.richtext", pdfHelp, true,
             [](Parts& w) {
                 w.exporting.exportDocument(ExportFormat::pdf, PreviewPlatform::standard, PublishingTheme::qingyu);
             }},
        Item{"toolbar.closeTab", "xmark", help("command.closeCurrentTab"), true,
             [](Parts& w) { w.commands.closeCurrentTabCommand(); }},
        divider,
        Item{"toolbar.undo", "arrow.uturn.backward", help("menuItem.undo"), true,
             [](Parts& w) { w.editing.undoFromEditor(); }, true},
        Item{"toolbar.redo", "arrow.uturn.forward", help("menuItem.redo"), true,
             [](Parts& w) { w.editing.redoFromEditor(); }, true},
        Item{"toolbar.find", "magnifyingglass", help("command.findReplace"), true, [](Parts& w) { w.find.openFind(); }},
    };

    QWidget* content = beginRows(7, 6);
    // The list holds plain pointers to the buttons of the previous build, so it is emptied before
    // refreshEnabled can go through it again.
    m_needTab.clear();
    for (const std::optional<Item>& item : items) {
        if (!item) {
            addDivider(content);
            continue;
        }
        auto* button = new ShortcutButton(item->symbol, localizedString(item->titleKey), item->help, 46, {}, content);
        button->setObjectName(item->titleKey);
        // The action and the flag are copied into the connection, because the table is local to
        // build and gone by the time of a click.
        connect(button, &QToolButton::clicked, this, [this, action = item->action, editsText = item->editsText] {
            action(m_parts);
            if (editsText)
                returnFocusToEditor();
        });
        if (item->needsTab)
            m_needTab.append(button);
        addButton(button);
    }
    finishRows(content);
    // New widgets start out enabled, so the state is applied after every build and not only when
    // the sessions change.
    refreshEnabled();
}

void WorkflowShortcutBar::refreshEnabled()
{
    const bool hasTab = !m_parts.tabs.sessions().isEmpty();
    for (ShortcutButton* button : m_needTab)
        button->setEnabled(hasTab);
}

} // namespace lumaroo
