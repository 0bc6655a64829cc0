#include "ui/pane/EditorPane.h"

#include "editor/source/SourceListCommandBinding.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/content/DroppedFileRouting.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

const QString showMarkdownShortcutBarKey = QStringLiteral("editor.showMarkdownShortcutBar");

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

TextRange textRange(DocumentTextRange range)
{
    return TextRange{range.location, range.length};
}

DocumentTextRange documentRange(TextRange range)
{
    return DocumentTextRange{range.location, range.length};
}

} // namespace

EditorPane::EditorPane(MarkdownWorkspace& workspace, MarkdownTextView::Services services, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_services(services), m_header(new QWidget(this)),
      m_title(new ArticleTitleHeader(workspace, m_header)), m_saveState(new QLabel(m_header)),
      m_visibility(new QToolButton(m_header)), m_markdownBar(new MarkdownShortcutBar(workspace, this)),
      m_markdownBarDivider(divider(this)), m_headerDivider(divider(this)), m_editorArea(new QVBoxLayout)
{
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(18, 11, 18, 11);
    headerRow->setSpacing(10);
    m_saveState->setObjectName(QStringLiteral("saveState"));
    m_saveState->setTextFormat(Qt::PlainText);
    headerRow->addWidget(m_title, 1, Qt::AlignLeft);
    headerRow->addStretch(0);
    headerRow->addWidget(m_saveState);
    headerRow->addWidget(m_visibility);
    buildVisibilityMenu();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_headerDivider);
    column->addWidget(m_markdownBar);
    column->addWidget(m_markdownBarDivider);
    m_editorArea->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_editorArea, 1);

    for (auto signal : {&MarkdownWorkspace::sessionsChanged, &MarkdownWorkspace::editorModesChanged,
                        &MarkdownWorkspace::typographyChanged, &MarkdownWorkspace::languageChanged})
        connect(&m_workspace, signal, this, &EditorPane::refresh);
    connect(&m_workspace, &MarkdownWorkspace::languageChanged, this, &EditorPane::buildVisibilityMenu);
    connect(&m_workspace.services().defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == showMarkdownShortcutBarKey)
            refreshShortcutBars();
    });
    refresh();
}

EditorPane::~EditorPane()
{
    // Dismantling hands the editor's last typing to the workspace, whose signals must no longer reach
    // a pane that is going away.
    disconnect(&m_workspace, nullptr, this, nullptr);
    if (m_editor)
        m_editor->dismantle();
}

bool EditorPane::isActive(const QUuid& documentID) const
{
    return m_workspace.activeSessionID() == documentID;
}

EditorPane::Inputs EditorPane::currentInputs() const
{
    Inputs inputs;
    inputs.documentID = m_workspace.activeSessionID();
    if (m_workspace.activeSessionIndex()) {
        const DocumentSession session = m_workspace.activeSession();
        inputs.revision = session.editingState.currentRevision().revision;
        inputs.selectionRequestID =
            session.selectionRequest ? std::optional(session.selectionRequest->id) : std::nullopt;
        inputs.previewNavigationRequestID =
            session.previewNavigationRequest ? std::optional(session.previewNavigationRequest->id) : std::nullopt;
        inputs.revealRequestID = session.revealRequest ? std::optional(session.revealRequest->id) : std::nullopt;
    }
    inputs.isFocusMode = m_workspace.isFocusMode();
    inputs.isTypewriterMode = m_workspace.isTypewriterMode();
    inputs.fontChoice = m_workspace.editorFontChoice();
    inputs.fontSize = m_workspace.editorFontSize();
    inputs.lineHeight = m_workspace.editorLineHeight();
    inputs.paragraphSpacing = m_workspace.editorParagraphSpacing();
    inputs.maxWidth = m_workspace.editorMaxWidth();
    inputs.theme = storedInterfaceTheme(m_workspace.services().defaults);
    return inputs;
}

void EditorPane::refresh()
{
    refreshHeader();
    const Inputs inputs = currentInputs();
    if (m_lastInputs && *m_lastInputs == inputs)
        return;
    const bool switched = !m_lastInputs || m_lastInputs->documentID != inputs.documentID;
    m_lastInputs = inputs;
    if (switched || !m_editor) {
        replaceEditor(inputs.documentID);
        return;
    }
    m_editor->updateView(editorFields(*inputs.documentID));
}

void EditorPane::buildVisibilityMenu()
{
    m_visibility->setObjectName(QStringLiteral("toolbarVisibility"));
    m_visibility->setAutoRaise(true);
    m_visibility->setPopupMode(QToolButton::InstantPopup);
    m_visibility->setIcon(
        symbolIcon(QStringLiteral("slider.horizontal.3"), palette().color(QPalette::PlaceholderText)));
    m_visibility->setToolTip(localizedString(QStringLiteral("help.toolbarVisibility")));
    m_visibility->setAccessibleName(m_visibility->toolTip());
    delete m_visibility->menu();
    auto* menu = new QMenu(m_visibility);
    QAction* formatBar = menu->addAction(localizedString(QStringLiteral("toolbar.showFormatBar")));
    formatBar->setObjectName(QStringLiteral("toolbar.showFormatBar"));
    formatBar->setCheckable(true);
    connect(menu, &QMenu::aboutToShow, formatBar, [this, formatBar] {
        formatBar->setChecked(m_workspace.services().defaults.boolean(showMarkdownShortcutBarKey).value_or(true));
    });
    connect(formatBar, &QAction::triggered, this, [this](bool on) {
        m_workspace.services().defaults.set(showMarkdownShortcutBarKey, UserDefaultsValue(on));
    });
    m_visibility->setMenu(menu);
}

void EditorPane::refreshShortcutBars()
{
    const bool shown = !m_workspace.isFocusMode() &&
                       m_workspace.services().defaults.boolean(showMarkdownShortcutBarKey).value_or(true);
    m_markdownBar->setVisible(shown);
    m_markdownBarDivider->setVisible(shown);
}

void EditorPane::refreshHeader()
{
    m_header->setVisible(!m_workspace.isFocusMode());
    m_headerDivider->setVisible(!m_workspace.isFocusMode());
    refreshShortcutBars();
    if (!m_workspace.activeSessionIndex()) {
        m_saveState->clear();
        return;
    }
    const DocumentSession session = m_workspace.activeSession();
    const bool unsaved = session.editingState.editingStateRequiresSave() || session.hasPendingEditorInput;
    m_saveState->setText(
        localizedString(unsaved ? QStringLiteral("document.unsaved") : QStringLiteral("document.saved")));
}

void EditorPane::replaceEditor(const std::optional<QUuid>& documentID)
{
    if (m_editor) {
        // Dismantling first commits what the old editor holds, before its document leaves the view.
        m_editor->dismantle();
        m_editorArea->removeWidget(m_editor);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (!documentID || !m_workspace.activeSessionIndex())
        return;
    m_editor = new MarkdownTextView(editorFields(*documentID), m_services, this);
    m_editor->setObjectName(QStringLiteral("sourceEditor"));
    m_editorArea->addWidget(m_editor);
}

void EditorPane::handleDroppedFile(const QUrl& url)
{
    routeDroppedFile(m_workspace, url, [this](const QUrl& file) { emit openRequested(file); });
}

MarkdownTextView::Fields EditorPane::editorFields(const QUuid& documentID)
{
    MarkdownWorkspace& w = m_workspace;
    const DocumentSession session = w.activeSession();
    MarkdownTextView::Fields f;
    f.interfaceTheme = storedInterfaceTheme(w.services().defaults);
    f.text = w.documentText(documentID).value_or(QString());
    f.documentID = documentID;
    f.contentBoundary = &w.editorContentBoundary();
    f.onContentFlush = [&w](const QUuid& id, bool report) { return w.confirmEditorContent(id, report); };
    f.selectionRequest = session.selectionRequest;
    f.previewNavigationRequest = session.previewNavigationRequest;
    f.revealRequest = session.revealRequest;
    for (const SearchMatch& match : session.searchMatches)
        f.highlightRanges.append(textRange(match.range));
    if (const std::optional<DocumentTextRange> current = w.selectedSearchMatchRange())
        f.currentHighlightRange = textRange(*current);
    f.isFocusMode = w.isFocusMode();
    f.isTypewriterMode = w.isTypewriterMode();
    f.editorFontChoice = w.editorFontChoice();
    f.editorFontSize = w.editorFontSize();
    f.editorLineHeight = w.editorLineHeight();
    f.editorParagraphSpacing = w.editorParagraphSpacing();
    f.editorMaxWidth = w.editorMaxWidth();
    f.onCursorChange = [&w, documentID](int line, int column, TextRange selection) {
        w.updateCursorPosition(line, column, documentRange(selection), documentID);
    };
    // The drop belongs to the document it landed on: once accepted, every file of it is handled, even
    // when an earlier one opened another tab, so that a folder, a document and a picture dropped
    // together are all dealt with.
    f.onDroppedFiles = [this, documentID](const QList<QUrl>& urls) {
        if (!isActive(documentID))
            return;
        for (const QUrl& url : urls)
            handleDroppedFile(url);
    };
    // The quick-insert palette is not built yet: showing an invisible list would swallow Return and
    // the arrow keys, so the slash key does nothing more than type its character.
    f.onSlashCommand = [] {};
    f.onPaletteKeyCommand = [this, documentID](EditorPaletteKeyCommand key) {
        return isActive(documentID) && m_workspace.handlePaletteKey(key);
    };
    f.onEditingActivity = [&w, documentID] { w.noteEditorInput(documentID); };
    f.onUndo = [this, documentID] { return isActive(documentID) && m_workspace.undoFromEditor(documentID); };
    f.onRedo = [this, documentID] { return isActive(documentID) && m_workspace.redoFromEditor(documentID); };
    f.canUndo = [&w, documentID] { return w.canUndo(documentID); };
    f.canRedo = [&w, documentID] { return w.canRedo(documentID); };
    f.readCommittedContent = [&w, documentID]() -> std::optional<CommittedContent> {
        const std::optional<SourceEditorState> state = w.sourceEditorState(documentID);
        if (!state)
            return std::nullopt;
        return CommittedContent{state->text, state->selection, state->selectionRequestID,
                                state->previewNavigationRequestID, state->revealRequestID};
    };
    bindListCommandsToWorkspace(f, w, documentID);
    return f;
}

} // namespace lumaroo
