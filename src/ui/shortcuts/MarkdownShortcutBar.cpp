/*
 * Lays out two rows of formatting buttons from one table and wires them to the workspace. build()
 * turns the table's entries into buttons through the base class's row calls, and runs again in
 * full when the language changes. A button's object name is its title key or, without one, its
 * title, so refreshSessionButtons() finds the screenshot and review buttons again after a rebuild.
 * Presses go through m_parts, a set of references, so the components have to outlive the bar.
 */
#include "ui/shortcuts/MarkdownShortcutBar.h"

#include "ai/prompts/AITextAction.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QMenu>

#include <functional>
#include <optional>

namespace lumaroo {

namespace {

using Format = WorkspaceFormatting::FormatCommand;
using Parts = MarkdownShortcutBar::Components;

// One entry of the table in build(). fillMenu is looked at first and decides the kind of button;
// action is then connected if there is one, and an entry with neither ends up disabled.
struct Item {
    // Empty for a button that shows its title alone.
    QString symbol;
    QString title;    // shown as it stands
    QString titleKey; // localised instead of `title` when set
    // Its localised text becomes both the tooltip and the accessible name; refreshSessionButtons()
    // relies on the second copy to restore the first.
    QString helpKey;
    int minWidth = 46;
    ShortcutButton::Style style;
    std::function<void(Parts&)> action; // none: the button stands disabled
    // Makes the button a menu button and fills its menu instead of acting on a press.
    std::function<void(QMenu*)> fillMenu = {};
    // The command edits the document where the caret is, and the keyboard goes back there afterwards.
    bool editsText = false;
};

// Makes an entry that inserts a slash command at the press. Pass either a title or a titleKey: a
// key that is set wins over the title. The last value sets editsText, so the keyboard returns to
// the document.
Item slash(const QString& title, const QString& symbol, const QString& titleKey, SlashCommand command,
           const QString& helpKey, int minWidth = 46)
{
    return {symbol,
            title,
            titleKey,
            helpKey,
            minWidth,
            {},
            [command](Parts& w) { w.formatting.insertSlashCommand(command); },
            {},
            true};
}

Item format(const QString& title, const QString& symbol, const QString& titleKey, Format kind, const QString& helpKey,
            int minWidth, ShortcutButton::Style style = {})
{
    return {symbol,
            title,
            titleKey,
            helpKey,
            minWidth,
            style,
            [kind](Parts& w) { w.formatting.applyFormatCommand(kind, true); },
            {},
            true};
}

} // namespace

// Gives the image entry its action, or an empty one. The choice is made while the rows are being
// built, so the dialog has to be among the services before build() runs for the button to be live.
std::function<void(Parts&)> MarkdownShortcutBar::insertImageAction() const
{
    // Without the dialog the button has nothing to open and stands disabled.
    if (!m_parts.commands.services().showInsertImageDialog)
        return {};
    // Asks for the dialog again at the press, since the services may have changed after the button
    // was made.
    return [](Parts& w) {
        if (w.commands.services().showInsertImageDialog)
            w.commands.services().showInsertImageDialog();
    };
}

// The base class is set up first and m_parts next, because build() reads the components through
// insertImageAction() and refreshSessionButtons().
MarkdownShortcutBar::MarkdownShortcutBar(Components components, QWidget* parent)
    : ShortcutBarArea(components.defaults, QStringLiteral("markdownShortcutBar"),
                      QStringLiteral("markdownShortcutRows"), 0.94, parent),
      m_parts(components)
{
    build();
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this, &MarkdownShortcutBar::build);
    // A capture's start and end are announced with the tabs.
    connect(&m_parts.announcements, &WorkspaceAnnouncements::sessionsChanged, this,
            &MarkdownShortcutBar::refreshSessionButtons);
}

// Replaces the whole content instead of relabelling it: titles and help texts are localised once,
// when a button is made, and the widths follow from them. The old buttons go with their
// connections, so a second run does not connect a press twice.
void MarkdownShortcutBar::build()
{
    const QFont::Weight bold = QFont::Bold;
    // An entry without a value stands for a divider in the table below.
    const std::optional<Item> divider;
    // The outer list holds the rows and the inner ones their entries from left to right. The
    // review entry captures this because its menu is filled by a member function; the table itself
    // lasts only until build() returns.
    const QList<QList<std::optional<Item>>> rows = {
        {slash("H1", {}, {}, SlashCommand::heading1, "slash.heading1.detail", 40),
         slash("H2", {}, {}, SlashCommand::heading2, "slash.heading2.detail", 40),
         slash("H3", {}, {}, SlashCommand::heading3, "slash.heading3.detail", 40), divider,
         format("B", {}, {}, Format::bold, "command.bold", 38, {bold, false, false}),
         format("I", {}, {}, Format::italic, "command.italic", 38, {QFont::DemiBold, true, false}),
         format("S", {}, {}, Format::strikethrough, "format.strikethrough", 38, {QFont::DemiBold, false, true}),
         format({}, "chevron.left.forwardslash.chevron.right", "toolbar.format.inlineCode", Format::inlineCode,
                "format.inlineCode", 46),
         format({}, "link", "format.link", Format::link, "format.link", 46),
         Item{"sparkles",
              {},
              "ai.action.reviewTools",
              "ai.review.fullDocumentHelp",
              70,
              {},
              {},
              [this](QMenu* menu) { fillReviewMenu(menu); }},
         divider,
         Item{"quote.opening",
              {},
              "slash.quote",
              "slash.quote.detail",
              46,
              {},
              [this](Parts&) { quoteSelectedLines(); },
              {},
              true}},
        {slash({}, "curlybraces", "toolbar.format.codeBlock", SlashCommand::codeBlock, "slash.codeBlock.detail"),
         Item{"list.bullet",
              {},
              "toolbar.format.bulletList",
              "format.unorderedList",
              46,
              {},
              [](Parts& w) { w.formatting.formatBulletList(); },
              {},
              true},
         Item{"list.number",
              {},
              "toolbar.format.orderedList",
              "format.orderedList",
              46,
              {},
              [](Parts& w) { w.formatting.formatOrderedList(); },
              {},
              true},
         slash({}, "checklist", "toolbar.format.taskList", SlashCommand::taskList, "slash.taskList.detail"),
         Item{"tablecells",
              {},
              "slash.table",
              "table.editor.buttonHelp",
              46,
              {},
              [](Parts& w) { w.formatting.requestTableEditor(); }},
         Item{"minus",
              {},
              "format.horizontalRule",
              "format.horizontalRule",
              46,
              {},
              [](Parts& w) { w.formatting.insertHorizontalRule(); },
              {},
              true},
         Item{"photo.badge.plus", {}, "toolbar.image", "help.insertImage", 46, {}, insertImageAction()},
         Item{"camera.viewfinder",
              {},
              "toolbar.screenshot",
              "help.screenshot",
              46,
              {},
              [](Parts& w) { w.assets.captureScreenshot(); }}},
    };

    // Has to come before the first button or divider: it deletes the previous content and makes
    // the widget that is their parent.
    QWidget* content = beginRows(6, 6);
    for (const auto& row : rows) {
        startRow();
        for (const std::optional<Item>& item : row) {
            if (!item) {
                addDivider(content);
                continue;
            }
            const QString title = item->titleKey.isEmpty() ? item->title : localizedString(item->titleKey);
            ShortcutButton* button = nullptr;
            if (item->fillMenu) {
                auto* menuButton = new ShortcutMenuButton(item->symbol, title, localizedString(item->helpKey),
                                                          item->minWidth, content);
                // The menu is filled now and not when it opens, so its titles are those of the
                // language at build time and change with the next build.
                item->fillMenu(menuButton->menu());
                button = menuButton;
            } else {
                button = new ShortcutButton(item->symbol, title, localizedString(item->helpKey), item->minWidth,
                                            item->style, content);
            }
            // The key stays the same in every language, so button("toolbar.screenshot") works
            // after a rebuild; the headings, which have no key, are found as "H1" to "H3".
            button->setObjectName(item->titleKey.isEmpty() ? item->title : item->titleKey);
            if (item->action) {
                // The action and the flag are copied because the table is gone by the time of a
                // press. The command runs first and the keyboard goes back after it; the table,
                // image and screenshot entries leave editsText false, so after them it is not sent
                // back.
                connect(button, &QToolButton::clicked, this,
                        [this, action = item->action, editsText = item->editsText] {
                            action(m_parts);
                            if (editsText)
                                returnFocusToEditor();
                        });
            } else if (!item->fillMenu)
                button->setEnabled(false);
            addButton(button);
        }
    }
    finishRows(content);
    // Needs the finished button list, and has to follow every build: new buttons start enabled,
    // whatever the tabs and the capture allow.
    refreshSessionButtons();
}

// The function is kept in the bar and looked up when the settings item is triggered, so it also
// serves the menu that the constructor has already built. Until it is set, the item does nothing.
void MarkdownShortcutBar::setShowAISettingsWindow(std::function<void()> show)
{
    m_showAISettingsWindow = std::move(show);
}

// Fills an empty menu with three groups: reviews, document commands and the settings item. The
// icons are drawn in the menu's text colour as it is at this moment.
void MarkdownShortcutBar::fillReviewMenu(QMenu* menu)
{
    const auto addActions = [this, menu](const QList<AITextAction>& actions) {
        for (const AITextAction& action : actions) {
            QAction* item =
                menu->addAction(symbolIcon(action.symbolName(), menu->palette().color(QPalette::Text)), action.title());
            item->setObjectName(action.id());
            // The action is captured by value, since the list it comes from does not outlive this
            // call while the menu item does.
            connect(item, &QAction::triggered, this, [this, action] { m_parts.assistant.startAIAction(action); });
        }
    };
    addActions(AITextAction::reviewActions());
    menu->addSeparator();
    addActions(AITextAction::documentActions());
    menu->addSeparator();
    QAction* settings = menu->addAction(symbolIcon(QStringLiteral("gearshape"), menu->palette().color(QPalette::Text)),
                                        localizedString(QStringLiteral("ai.settings.open")));
    settings->setObjectName(QStringLiteral("ai.settings.open"));
    connect(settings, &QAction::triggered, this, [this] {
        if (m_showAISettingsWindow)
            m_showAISettingsWindow();
    });
}

// Brings the two buttons that depend on the session in line with it, after each build and whenever
// the sessions change. A name that finds no button is skipped.
void MarkdownShortcutBar::refreshSessionButtons()
{
    if (ShortcutButton* screenshot = button(QStringLiteral("toolbar.screenshot"))) {
        screenshot->setEnabled(m_parts.assets.canCaptureScreenshot());
        // A desktop that can capture nothing says so where the writer looks for why the button is grey.
        screenshot->setToolTip(m_parts.assets.screenshotUnavailableReason().value_or(screenshot->accessibleName()));
    }
    // The reviews work on the document in front, so they wait for a tab.
    if (ShortcutButton* review = button(QStringLiteral("ai.action.reviewTools")))
        review->setEnabled(!m_parts.tabs.sessions().isEmpty());
}

// Quotes through the text and the selection range instead of inserting a command at the caret. It
// stops without applying anything when no document is open or the editor's content is not
// confirmed.
void MarkdownShortcutBar::quoteSelectedLines()
{
    if (!m_parts.formattedEdits.requireOpenDocument())
        return;
    const std::optional<QUuid> id = m_parts.tabs.activeSessionID();
    // Comes before the text is read, so that documentText() is asked only after the confirmation
    // has succeeded.
    if (id && !m_parts.editorContent.confirmEditorContent(*id, true))
        return;
    // Empty both without an active session and when the session has no text to give.
    const QString text = id ? m_parts.editorContent.documentText(*id).value_or(QString()) : QString();
    m_parts.formatting.applySlashCommandToSelection(SlashCommand::quote, text,
                                                    m_parts.formattedEdits.activeSelectionRange());
}

} // namespace lumaroo
