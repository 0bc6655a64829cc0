// The visual view's structural keys and its context menu: Return, Tab and Shift+Tab in block quotes and lists, and
// the quote, list, task and link commands, all handed to the surface.

#include "editor/visual/MacVisualWorkspaceTextView.h"

#include "editor/visual/MacVisualNativeSurface.h"
#include "platform/localization/Localization.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace lumaroo {

bool MacVisualWorkspaceTextView::takeStructuralKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    std::optional<VisualStructureCommand> command;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        command = VisualStructureCommand::enter;
    else if (key == Qt::Key_Tab && modifiers == Qt::NoModifier)
        command = VisualStructureCommand::indent;
    else if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
        command = VisualStructureCommand::outdent;
    if (!command || isReadOnly())
        return false;
    event->accept();
    if (!surface)
        return *command != VisualStructureCommand::enter;
    // While a composition is open the key belongs to it: nothing is typed and nothing runs.
    if (hasMarkedText() || (surface->participant && surface->participant->hasComposition()))
        return true;
    if (surface->runStructuralCommandAtCaret(*command))
        return true;
    // Outside quotes and lists Return is a typed line break; Tab and Shift+Tab do nothing at all.
    return *command != VisualStructureCommand::enter;
}

bool MacVisualWorkspaceTextView::runStructuralText(TextRange range, const QString& text)
{
    if (!surface || range != selectedRange() || hasMarkedText() ||
        (surface->participant && surface->participant->hasComposition()))
        return false;
    if (text == u"\n")
        return surface->runStructuralCommandAtCaret(VisualStructureCommand::enter);
    if (text == u"\t")
        return surface->runStructuralCommandAtCaret(VisualStructureCommand::indent);
    return false;
}

void MacVisualWorkspaceTextView::indentQuote()
{
    if (surface)
        surface->runQuoteCommand(VisualStructureCommand::indent);
}

void MacVisualWorkspaceTextView::outdentQuote()
{
    if (surface)
        surface->runQuoteCommand(VisualStructureCommand::outdent);
}

void MacVisualWorkspaceTextView::indentList()
{
    if (surface)
        surface->runListCommand(VisualStructureCommand::indent);
}

void MacVisualWorkspaceTextView::outdentList()
{
    if (surface)
        surface->runListCommand(VisualStructureCommand::outdent);
}

void MacVisualWorkspaceTextView::toggleTask()
{
    if (surface)
        surface->runListCommand(VisualStructureCommand::toggleTask);
}

void MacVisualWorkspaceTextView::editLinkTarget()
{
    if (surface && surface->onEditOrCreateLink)
        surface->onEditOrCreateLink();
}

QMenu* MacVisualWorkspaceTextView::createContextMenu()
{
    QMenu* menu = MarkdownPlatformTextView::createContextMenu();
    menu->addSeparator();
    const auto addItem = [this, menu](const char* key, const char* name, void (MacVisualWorkspaceTextView::*run)()) {
        QAction* action = menu->addAction(localizedString(QString::fromLatin1(key)));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    // The quote commands refuse for themselves where they do not apply; the list commands wait for a composition.
    const bool offersList = surface && surface->offersListCommands();
    addItem("visual.quote.indent", "indentQuote", &MacVisualWorkspaceTextView::indentQuote)->setEnabled(!isReadOnly());
    addItem("visual.quote.outdent", "outdentQuote", &MacVisualWorkspaceTextView::outdentQuote)
        ->setEnabled(!isReadOnly());
    addItem("visual.list.indent", "indentList", &MacVisualWorkspaceTextView::indentList)->setEnabled(offersList);
    addItem("visual.list.outdent", "outdentList", &MacVisualWorkspaceTextView::outdentList)->setEnabled(offersList);
    addItem("visual.list.toggleTask", "toggleTask", &MacVisualWorkspaceTextView::toggleTask)->setEnabled(offersList);
    addItem("visual.link.editOrCreate", "editLinkTarget", &MacVisualWorkspaceTextView::editLinkTarget)
        ->setEnabled(surface && surface->routeInputEnabled);
    return menu;
}

} // namespace lumaroo
