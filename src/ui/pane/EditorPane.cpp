#include "ui/pane/EditorPane.h"

#include "ai/prompts/AITextAction.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/SearchReplaceBar.h"
#include "editor/source/SourceListCommandBinding.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/content/DroppedFileRouting.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "ui/pane/EditorAIMenuEntries.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/WorkflowShortcutBar.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaroo {

namespace {

const QString showMarkdownShortcutBarKey = QStringLiteral("editor.showMarkdownShortcutBar");
const QString showWorkflowShortcutBarKey = QStringLiteral("editor.showWorkflowShortcutBar");

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("paneDivider"));
    line->setFrameShape(QFrame::NoFrame);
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

EditorPane::EditorPane(Components components, MarkdownTextView::Services services, QWidget* parent)
    : QWidget(parent), m_parts(components), m_services(services), m_header(new QWidget(this)),
      m_title(new ArticleTitleHeader(components.tabs, components.formatting, components.announcements,
                                     components.defaults, m_header)),
      m_typewriter(new QToolButton(m_header)), m_saveState(new QLabel(m_header)),
      m_visibility(new QToolButton(m_header)), m_workflowBarDivider(divider(this)), m_markdownBarDivider(divider(this)),
      m_findBarDivider(divider(this)), m_headerDivider(divider(this)), m_editorArea(new QVBoxLayout)
{
    m_header->setObjectName(QStringLiteral("headerRow"));
    // Without an editor below, the row keeps its height instead of taking the column's.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_header->installEventFilter(this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(18, 11, 18, 11);
    headerRow->setSpacing(10);
    m_saveState->setObjectName(QStringLiteral("saveState"));
    m_saveState->setTextFormat(Qt::PlainText);
    headerRow->addWidget(m_title, 1);
    headerRow->addStretch(0);
    m_typewriter->setObjectName(QStringLiteral("typewriterMode"));
    m_typewriter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_typewriter->setIconSize(QSize(12, 12));
    m_typewriter->setFocusPolicy(Qt::NoFocus);
    headerRow->addWidget(m_typewriter);
    headerRow->addWidget(m_saveState);
    headerRow->addWidget(m_visibility);
    buildVisibilityMenu();

    // The bars go in above their dividers once they are made; until then each divider stays hidden.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_header);
    m_column->addWidget(m_headerDivider);
    m_column->addWidget(m_workflowBarDivider);
    m_column->addWidget(m_markdownBarDivider);
    m_column->addWidget(m_findBarDivider);
    m_editorArea->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_editorArea, 1);
    for (QWidget* line : {m_workflowBarDivider, m_markdownBarDivider, m_findBarDivider})
        line->hide();

    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::editorModesChanged,
                        &WorkspaceAnnouncements::typographyChanged, &WorkspaceAnnouncements::languageChanged})
        connect(&m_parts.announcements, signal, this, &EditorPane::refresh);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this, &EditorPane::buildVisibilityMenu);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this, &EditorPane::refreshTexts);
    connect(&m_parts.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == showMarkdownShortcutBarKey || key == showWorkflowShortcutBarKey)
            refreshShortcutBars();
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale")) {
            refreshColors();
            // The editor draws in the theme's colours too, and hears of them only through its fields.
            reconcileEditor();
        }
    });

    refreshTexts();
    refreshColors();
    refresh();
}

EditorPane::~EditorPane()
{
    // Dismantling hands the editor's last typing to the workspace, whose signals must no longer reach
    // a pane that is going away.
    disconnect(&m_parts.announcements, nullptr, this, nullptr);
    if (m_watchesClicks)
        qApp->removeEventFilter(this);
    // The children outlive the pane's own fields by a moment: the toolbar's last reports and the editor's
    // last resize must not reach them.
    if (m_floatingToolbar) {
        m_floatingToolbar->onAIActionPanelVisibilityChange = nullptr;
        disconnect(m_floatingToolbar, nullptr, this, nullptr);
    }
    m_header->removeEventFilter(this);
    for (MacExperimentalEditorRouteHost* host : std::as_const(m_routeHosts))
        host->retireVisualEditor();
    for (MarkdownTextView* editor : std::as_const(m_editors)) {
        editor->removeEventFilter(this);
        editor->dismantle();
    }
}

bool EditorPane::isActive(const QUuid& documentID) const
{
    return m_parts.tabs.activeSessionID() == documentID;
}

EditorPane::Inputs EditorPane::currentInputs() const
{
    Inputs inputs;
    inputs.documentID = m_parts.tabs.activeSessionID();
    if (m_parts.tabs.activeSessionIndex()) {
        const DocumentSession session = m_parts.tabs.activeSession();
        inputs.revision = session.editingState.currentRevision().revision;
        inputs.selectionRequestID =
            session.selectionRequest ? std::optional(session.selectionRequest->id) : std::nullopt;
        inputs.previewNavigationRequestID =
            session.previewNavigationRequest ? std::optional(session.previewNavigationRequest->id) : std::nullopt;
        inputs.revealRequestID = session.revealRequest ? std::optional(session.revealRequest->id) : std::nullopt;
        inputs.searchMatches = session.searchMatches;
        inputs.selectedSearchMatchRange = m_parts.find.selectedSearchMatchRange();
    }
    inputs.isFocusMode = m_parts.sheets.isFocusMode();
    inputs.isTypewriterMode = m_parts.sheets.isTypewriterMode();
    inputs.fontChoice = m_parts.publishing.editorFontChoice();
    inputs.fontSize = m_parts.publishing.editorFontSize();
    inputs.lineHeight = m_parts.publishing.editorLineHeight();
    inputs.paragraphSpacing = m_parts.publishing.editorParagraphSpacing();
    inputs.maxWidth = m_parts.publishing.editorMaxWidth();
    inputs.theme = storedInterfaceTheme(m_parts.defaults);
    return inputs;
}

void EditorPane::refresh()
{
    refreshHeader();
    reconcileEditor();
    if (m_floatingToolbar)
        m_floatingToolbar->refresh();
    syncFloatingToolbar();
}

void EditorPane::reconcileEditor()
{
    // Leaving an editor hands its typing to the workspace, whose signals come back here: the switch in
    // progress reconciles the shown editor once it is done.
    if (m_switchingEditor)
        return;
    const Inputs inputs = currentInputs();
    const bool switched = !m_lastInputs || m_lastInputs->documentID != inputs.documentID;
    // Read before a closed tab's editor goes, which may hold the focus: the editor that follows a closed one the
    // writer was typing in takes the keys over, as the next tab's does.
    const bool editorHadFocus = editorHoldsFocus();
    releaseClosedEditors();
    const bool takesFocus = editorHadFocus && (switched || !m_editor);
    if (m_lastInputs && *m_lastInputs == inputs && (m_editor || !inputs.documentID))
        return;
    m_lastInputs = inputs;
    if (!switched && m_editor) {
        m_editor->updateView(editorFields(*inputs.documentID));
        return;
    }
    const bool built = showEditor(inputs.documentID, takesFocus);
    if (!m_editor)
        return;
    // The workspace's text, selection and requests may have moved on while the editor was hidden (a reload,
    // a project replace, an undo from the menu) or while the previous one was being left.
    m_lastInputs = currentInputs();
    if (!built)
        m_editor->updateView(editorFields(*m_lastInputs->documentID));
}

bool EditorPane::editorHoldsFocus() const
{
    // A writer who was typing keeps typing in the next tab, and a window that opens on a document puts the
    // caret in its text rather than in whatever control comes first.
    const QWidget* focused = window()->focusWidget();
    const MacExperimentalEditorRouteHost* host = activeRouteHost();
    return !focused || (host && host->isAncestorOf(focused));
}

MacExperimentalEditorRouteHost* EditorPane::activeRouteHost() const
{
    for (MacExperimentalEditorRouteHost* host : std::as_const(m_routeHosts)) {
        if (m_editor && host->sourceEditor() == m_editor)
            return host;
    }
    return nullptr;
}

QWidget* EditorPane::frontEditorView() const
{
    const MacExperimentalEditorRouteHost* host = activeRouteHost();
    QWidget* front = host ? host->frontEditor() : nullptr;
    if (front && front != host->sourceEditor())
        return front;
    return m_editor ? &m_editor->textView() : nullptr;
}

bool EditorPane::visualEditorInFront() const
{
    const MacExperimentalEditorRouteHost* host = activeRouteHost();
    return host && host->frontEditor() != host->sourceEditor();
}

void EditorPane::frontEditorChanged(MacExperimentalEditorRouteHost* host)
{
    if (host != activeRouteHost())
        return;
    setFindBarReturnTarget(frontEditorView());
    updateFloatingToolbar();
}

void EditorPane::releaseClosedEditors()
{
    QList<QUuid> closed;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const bool open = std::any_of(m_parts.tabs.sessions().cbegin(), m_parts.tabs.sessions().cend(),
                                      [&](const DocumentSession& session) { return session.id == it.key(); });
        if (!open)
            closed.append(it.key());
    }
    for (const QUuid& id : closed) {
        MarkdownTextView* editor = m_editors.take(id);
        if (editor == m_editor) {
            m_editor = nullptr;
            setFindBarReturnTarget(nullptr);
        }
        editor->removeEventFilter(this);
        MacExperimentalEditorRouteHost* host = m_routeHosts.take(id);
        // The visual editor leaves the route and the registry first; dismantling then commits what the source
        // editor still holds, or keeps it as detached input, before it goes.
        host->retireVisualEditor();
        editor->dismantle();
        m_editorArea->removeWidget(host);
        host->hide();
        host->deleteLater();
    }
}

void EditorPane::leaveEditor()
{
    if (!m_editor)
        return;
    MarkdownTextView* leaving = m_editor;
    m_editor = nullptr;
    setFindBarReturnTarget(nullptr);
    // The typing the editor holds goes to the workspace before its document leaves the view, as it would
    // if the editor were dismantled; the editor itself stays, hidden, for the tab's next showing.
    leaving->commitPendingInput();
    for (MacExperimentalEditorRouteHost* host : std::as_const(m_routeHosts)) {
        if (host->sourceEditor() == leaving)
            host->hide();
    }
}

bool EditorPane::showEditor(const std::optional<QUuid>& documentID, bool takesFocus)
{
    m_switchingEditor = true;
    leaveEditor();
    m_switchingEditor = false;
    if (!documentID || !m_parts.tabs.activeSessionIndex()) {
        // The empty editor area still takes the column's height, so the header and bars stay on top.
        if (!m_emptyFiller) {
            m_emptyFiller = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
            m_editorArea->addItem(m_emptyFiller);
        }
        if (m_floatingToolbar)
            m_floatingToolbar->hide();
        return false;
    }
    if (m_emptyFiller) {
        m_editorArea->removeItem(m_emptyFiller);
        delete m_emptyFiller;
        m_emptyFiller = nullptr;
    }
    bool built = false;
    MarkdownTextView* editor = m_editors.value(*documentID);
    if (!editor) {
        MacExperimentalEditorRouteHost* host = buildRouteHost(*documentID);
        editor = m_editors.value(*documentID);
        m_editorArea->addWidget(host);
        built = true;
    }
    m_editor = editor;
    m_routeHosts.value(*documentID)->show();
    QWidget* front = frontEditorView();
    setFindBarReturnTarget(front);
    if ((takesFocus || m_awaitsFirstFocus) && front)
        front->setFocus(Qt::OtherFocusReason);
    if (front && isVisible())
        m_awaitsFirstFocus = false;
    return built;
}

void EditorPane::setShowAISettingsWindow(std::function<void()> show)
{
    m_showAISettingsWindow = show;
    if (m_markdownBar)
        m_markdownBar->setShowAISettingsWindow(std::move(show));
}

void EditorPane::focusFrontEditor()
{
    // A bar's button gives the keys back to the editor in front, never to a hidden one.
    QWidget* front = frontEditorView();
    if (front && front->isVisible())
        front->setFocus(Qt::OtherFocusReason);
}

void EditorPane::makeWorkflowBar()
{
    if (m_workflowBar)
        return;
    m_workflowBar = new WorkflowShortcutBar({m_parts.tabs, m_parts.commands, m_parts.documentSaves, m_parts.exporting,
                                             m_parts.editing, m_parts.find, m_parts.announcements, m_parts.defaults,
                                             m_parts.localization},
                                            this);
    m_workflowBar->setFocusEditor([this] { focusFrontEditor(); });
    m_column->insertWidget(m_column->indexOf(m_workflowBarDivider), m_workflowBar);
}

void EditorPane::makeMarkdownBar()
{
    if (m_markdownBar)
        return;
    m_markdownBar = new MarkdownShortcutBar({m_parts.tabs, m_parts.editorContent, m_parts.formatting,
                                             m_parts.formattedEdits, m_parts.commands, m_parts.assistant,
                                             m_parts.assets, m_parts.announcements, m_parts.defaults},
                                            this);
    m_markdownBar->setFocusEditor([this] { focusFrontEditor(); });
    if (m_showAISettingsWindow)
        m_markdownBar->setShowAISettingsWindow(m_showAISettingsWindow);
    m_column->insertWidget(m_column->indexOf(m_markdownBarDivider), m_markdownBar);
}

void EditorPane::makeFindBar()
{
    if (m_findBar)
        return;
    // Made when a tab first asks for find: from then on the bar shows and hides itself with the tab's find
    // state, and its first look at that state already shows it with the focus in its query.
    m_findBar = new SearchReplaceBar(m_parts.find, m_parts.tabs, m_parts.announcements, this);
    m_findBar->setInterfaceTheme(storedInterfaceTheme(m_parts.defaults), m_parts.defaults);
    m_findBar->setFocusReturnTarget(m_editor ? frontEditorView() : nullptr);
    m_column->insertWidget(m_column->indexOf(m_findBarDivider), m_findBar);
}

void EditorPane::setFindBarReturnTarget(QWidget* target)
{
    if (m_findBar)
        m_findBar->setFocusReturnTarget(target);
}

void EditorPane::makeFloatingToolbar()
{
    if (m_floatingToolbar)
        return;
    m_floatingToolbar = new FloatingFormatToolbar(
        {m_parts.tabs, m_parts.editorContent, m_parts.find, m_parts.formatting, m_parts.formattedEdits,
         m_parts.commands, m_parts.assistant, m_parts.status, m_parts.announcements, m_parts.defaults, m_parts.tasks},
        this);
    m_floatingToolbar->hide();
    m_floatingToolbar->refresh();
    m_floatingToolbar->setDismissToken(m_toolbarState.dismissToken);
    m_floatingToolbar->onAIActionPanelVisibilityChange = [this](bool open) {
        if (m_toolbarState.isPanelOpen == open)
            return;
        m_toolbarState.isPanelOpen = open;
        updateFloatingToolbar();
    };
    connect(m_floatingToolbar, &FloatingFormatToolbar::hoverChanged, this, [this](bool inside) {
        if (m_toolbarState.isInteracting == inside)
            return;
        m_toolbarState.isInteracting = inside;
        updateFloatingToolbar();
    });
    connect(m_floatingToolbar, &FloatingFormatToolbar::layoutChanged, this, &EditorPane::placeFloatingToolbar);
}

void EditorPane::buildVisibilityMenu()
{
    m_visibility->setObjectName(QStringLiteral("toolbarVisibility"));
    m_visibility->setAutoRaise(true);
    m_visibility->setPopupMode(QToolButton::InstantPopup);
    m_visibility->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"),
                                     interfaceThemeMutedTextColor(storedInterfaceTheme(m_parts.defaults))));
    m_visibility->setToolTip(localizedString(QStringLiteral("help.toolbarVisibility")));
    m_visibility->setAccessibleName(m_visibility->toolTip());
    delete m_visibility->menu();
    auto* menu = new QMenu(m_visibility);
    QAction* workflowBar = menu->addAction(localizedString(QStringLiteral("toolbar.showWorkflowBar")));
    workflowBar->setObjectName(QStringLiteral("toolbar.showWorkflowBar"));
    workflowBar->setCheckable(true);
    connect(menu, &QMenu::aboutToShow, workflowBar, [this, workflowBar] {
        workflowBar->setChecked(m_parts.defaults.boolean(showWorkflowShortcutBarKey).value_or(false));
    });
    connect(workflowBar, &QAction::triggered, this,
            [this](bool on) { m_parts.defaults.set(showWorkflowShortcutBarKey, UserDefaultsValue(on)); });
    QAction* formatBar = menu->addAction(localizedString(QStringLiteral("toolbar.showFormatBar")));
    formatBar->setObjectName(QStringLiteral("toolbar.showFormatBar"));
    formatBar->setCheckable(true);
    connect(menu, &QMenu::aboutToShow, formatBar, [this, formatBar] {
        formatBar->setChecked(m_parts.defaults.boolean(showMarkdownShortcutBarKey).value_or(true));
    });
    connect(formatBar, &QAction::triggered, this,
            [this](bool on) { m_parts.defaults.set(showMarkdownShortcutBarKey, UserDefaultsValue(on)); });
    m_visibility->setMenu(menu);
}

void EditorPane::refreshShortcutBars()
{
    const UserDefaults& defaults = m_parts.defaults;
    const bool workflow = !m_parts.sheets.isFocusMode() && defaults.boolean(showWorkflowShortcutBarKey).value_or(false);
    if (workflow)
        makeWorkflowBar();
    if (m_workflowBar)
        m_workflowBar->setVisible(workflow);
    m_workflowBarDivider->setVisible(workflow);
    const bool markdown = !m_parts.sheets.isFocusMode() && defaults.boolean(showMarkdownShortcutBarKey).value_or(true);
    if (markdown)
        makeMarkdownBar();
    if (m_markdownBar)
        m_markdownBar->setVisible(markdown);
    m_markdownBarDivider->setVisible(markdown);
}

void EditorPane::refreshHeader()
{
    m_header->setVisible(!m_parts.sheets.isFocusMode());
    m_headerDivider->setVisible(!m_parts.sheets.isFocusMode());
    refreshShortcutBars();
    m_typewriter->setVisible(m_parts.sheets.isTypewriterMode());
    if (!m_parts.tabs.activeSessionIndex()) {
        m_findBarDivider->hide();
        m_saveState->clear();
        return;
    }
    const DocumentSession session = m_parts.tabs.activeSession();
    // The bar shows and hides itself with the tab's find state; its divider follows it.
    if (session.isFindVisible) {
        makeFindBar();
        // A bar made while a visual tab hands over to the source editor was not there to hear the front editor
        // change: it learns it here, or Escape would give the focus to an editor that has gone.
        setFindBarReturnTarget(frontEditorView());
    }
    m_findBarDivider->setVisible(session.isFindVisible);
    const bool unsaved = session.isDirty();
    m_saveState->setText(
        localizedString(unsaved ? QStringLiteral("document.unsaved") : QStringLiteral("document.saved")));
}

void EditorPane::handleDroppedFile(const QUrl& url, const QUuid& documentID)
{
    routeDroppedFile(
        m_parts.assets, m_parts.status, url, [this](const QUrl& file) { emit openRequested(file); }, documentID);
}

MarkdownTextView::Fields EditorPane::editorFields(const QUuid& documentID)
{
    const Components& w = m_parts;
    const DocumentSession session = w.tabs.activeSession();
    MarkdownTextView::Fields f;
    f.interfaceTheme = storedInterfaceTheme(w.defaults);
    f.text = w.editorContent.documentText(documentID).value_or(QString());
    f.documentID = documentID;
    f.contentBoundary = &w.editorContentBoundary;
    f.onContentFlush = [&content = w.editorContent](const QUuid& id, bool report) {
        return content.confirmEditorContent(id, report);
    };
    if (const MacExperimentalEditorRouteHost* host = m_routeHosts.value(documentID))
        f.experimentalRouteController = host->route();
    f.selectionRequest = session.selectionRequest;
    f.previewNavigationRequest = session.previewNavigationRequest;
    f.revealRequest = session.revealRequest;
    for (const SearchMatch& match : session.searchMatches)
        f.highlightRanges.append(textRange(match.range));
    if (const std::optional<DocumentTextRange> current = w.find.selectedSearchMatchRange())
        f.currentHighlightRange = textRange(*current);
    f.isFocusMode = w.sheets.isFocusMode();
    f.isTypewriterMode = w.sheets.isTypewriterMode();
    f.editorFontChoice = w.publishing.editorFontChoice();
    f.editorFontSize = w.publishing.editorFontSize();
    f.editorLineHeight = w.publishing.editorLineHeight();
    f.editorParagraphSpacing = w.publishing.editorParagraphSpacing();
    f.editorMaxWidth = w.publishing.editorMaxWidth();
    f.onCursorChange = [&editing = w.editing, documentID](int line, int column, TextRange selection) {
        editing.updateCursorPosition(line, column, documentRange(selection), documentID);
    };
    // The drop belongs to the document it landed on: once accepted, every file of it is handled, even
    // when an earlier one opened another tab, so that a folder, a document and a picture dropped
    // together are all dealt with.
    f.onDroppedFiles = [this, documentID](const QList<QUrl>& urls) {
        if (!isActive(documentID))
            return;
        for (const QUrl& url : urls)
            handleDroppedFile(url, documentID);
    };
    // Each pasted image becomes a file and a reference of its own, in the order the editor hands them over,
    // for as long as this document stays the one in front.
    f.onPasteImages = [this, documentID](const QList<QImage>& images) {
        for (const QImage& image : images) {
            if (!isActive(documentID))
                return;
            m_parts.assets.insertPastedImageData(image);
        }
    };
    // A "/" typed into a document behind another tab must not open the list over the one in front.
    f.onSlashCommand = [this, documentID](qsizetype slashLocation) {
        if (isActive(documentID))
            m_parts.sheets.showSlashCommands({documentID, slashLocation});
    };
    // The editor claims the find shortcut before the window's menu can, so it asks for what Edit's Find does.
    f.onFind = [this, documentID] {
        if (isActive(documentID))
            m_parts.find.openFind();
    };
    // The AI actions work on the tab in front, with its own selection.
    f.onAIAction = [this, documentID](int tag) {
        const QList<AITextAction> actions = AITextAction::allActions();
        if (isActive(documentID) && tag >= 0 && tag < actions.size())
            m_parts.assistant.startAIAction(actions.at(tag));
    };
    f.aiMenuEntries = &editorAIMenuEntries;
    f.onShowAISettings = [this] {
        if (m_showAISettingsWindow)
            m_showAISettingsWindow();
    };
    f.onPaletteKeyCommand = [this, documentID](EditorPaletteKeyCommand key) {
        return isActive(documentID) && m_parts.editing.handlePaletteKey(key);
    };
    f.onEditingActivity = [this, documentID] {
        m_parts.editing.noteEditorInput(documentID);
        // Typing moves text under a remembered range; the editor's own selection is the only one left.
        if (isActive(documentID) && m_editor)
            floatingToolbarTextChanged(documentRange(m_editor->textView().selectedRange()));
    };
    f.onSelectionAnchorChange = [this, documentID](std::optional<QPointF> point) {
        if (isActive(documentID))
            setFloatingToolbarAnchor(point);
    };
    f.onUndo = [this, documentID] { return isActive(documentID) && m_parts.editing.undoFromEditor(documentID); };
    f.onRedo = [this, documentID] { return isActive(documentID) && m_parts.editing.redoFromEditor(documentID); };
    f.canUndo = [&editing = w.editing, documentID] { return editing.canUndo(documentID); };
    f.canRedo = [&editing = w.editing, documentID] { return editing.canRedo(documentID); };
    f.readCommittedContent = [&editing = w.editing, documentID]() -> std::optional<CommittedContent> {
        const std::optional<SourceEditorState> state = editing.sourceEditorState(documentID);
        if (!state)
            return std::nullopt;
        return CommittedContent{state->text, state->selection, state->selectionRequestID,
                                state->previewNavigationRequestID, state->revealRequestID};
    };
    bindListCommandsToWorkspace(f, {w.editing, w.fileOperations, w.tabs, w.status, w.announcements}, documentID);
    return f;
}

// ---------------------------------------------------------------------------------------------------------
// Colours

QColor EditorPane::paneBackgroundColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return colorFromHex(QStringLiteral("#2B2D29"));
    case InterfaceTheme::arcticFrost:
        return colorFromHex(QStringLiteral("#F8FBFD"));
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#1B2232"));
    case InterfaceTheme::warmQuartz:
        return colorFromHex(QStringLiteral("#FBF8F6"));
    case InterfaceTheme::crystal:
        break;
    }
    QColor wash(Qt::white);
    wash.setAlphaF(float(crystalOpacity(0.36, defaults)));
    return wash;
}

void EditorPane::refreshColors()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_parts.defaults);
    QPalette labels = m_saveState->palette();
    labels.setColor(QPalette::WindowText, interfaceThemeMutedTextColor(theme));
    m_saveState->setPalette(labels);
    m_typewriter->setIcon(symbolIcon(QStringLiteral("keyboard"), interfaceThemeMutedTextColor(theme)));
    m_typewriter->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }")
            .arg(interfaceThemeMutedTextColor(theme).name()));
    const QColor border = interfaceThemeBorderColor(theme);
    const QString line = QStringLiteral("QFrame#paneDivider { background: %1; }").arg(border.name(QColor::HexArgb));
    for (QWidget* divider : {m_headerDivider, m_workflowBarDivider, m_markdownBarDivider, m_findBarDivider})
        divider->setStyleSheet(line);
    if (m_findBar)
        m_findBar->setInterfaceTheme(theme, m_parts.defaults);
    m_visibility->setIcon(symbolIcon(QStringLiteral("slider.horizontal.3"), interfaceThemeMutedTextColor(theme)));
    update();
}

void EditorPane::refreshTexts()
{
    m_typewriter->setText(localizedString(QStringLiteral("mode.typewriter.short")));
    m_typewriter->setToolTip(localizedString(QStringLiteral("help.typewriterMode")));
    m_typewriter->setAccessibleName(m_typewriter->toolTip());
}

void EditorPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), paneBackgroundColor(storedInterfaceTheme(m_parts.defaults), m_parts.defaults));
}

// ---------------------------------------------------------------------------------------------------------
// The floating format toolbar

void EditorPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every press anywhere in the application is looked at, never taken: a click elsewhere puts the toolbar
    // away once it has reached its own target.
    if (!m_watchesClicks) {
        qApp->installEventFilter(this);
        m_watchesClicks = true;
    }
    m_toolbarState.syncSelection(liveSelection());
    updateFloatingToolbar();
    // The window is coming on screen: whatever took the focus while it was being built (reparenting drops it),
    // the document has it when the window first becomes active.
    if (QWidget* front = frontEditorView(); m_awaitsFirstFocus && front) {
        front->setFocus(Qt::OtherFocusReason);
        m_awaitsFirstFocus = false;
    }
}

void EditorPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_watchesClicks) {
        qApp->removeEventFilter(this);
        m_watchesClicks = false;
    }
}

void EditorPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingToolbar();
}

bool EditorPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::Paint) {
        QPainter painter(m_header);
        painter.fillRect(m_header->rect(),
                         interfaceThemeSurfaceColor(storedInterfaceTheme(m_parts.defaults), m_parts.defaults));
        return false;
    }
    // The editor sits in its tab's route host, which is what moves when the bars above come or go.
    const auto* host = qobject_cast<MacExperimentalEditorRouteHost*>(watched);
    const bool editorFrame = watched == m_editor || (m_editor && host && host->sourceEditor() == m_editor);
    if (editorFrame && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeFloatingToolbar();
        return false;
    }
    // A press travels to the window and then to each widget that passes it on: one look per press is enough.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !m_dismissPending) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
        const QPointF point = window()->mapFromGlobal(mouse->globalPosition());
        if (m_toolbarState.clickDismisses(point, liveSelection())) {
            m_dismissPending = true;
            QTimer::singleShot(0, this, [this] {
                m_dismissPending = false;
                dismissFloatingToolbar();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

DocumentTextRange EditorPane::liveSelection() const
{
    if (!m_parts.tabs.activeSessionIndex())
        return DocumentTextRange{0, 0};
    return m_parts.tabs.activeSession().selectedTextRange;
}

void EditorPane::syncFloatingToolbar()
{
    const std::optional<QUuid> documentID = m_parts.tabs.activeSessionID();
    const DocumentTextRange live = liveSelection();
    const quint64 revision = m_lastInputs ? m_lastInputs->revision : 0;
    const bool sameDocument = m_toolbarLive && m_toolbarDocumentID == documentID;
    if (!sameDocument || *m_toolbarLive != live)
        m_toolbarState.syncSelection(live);
    // A range remembered in other text (changed, or another tab's) would format the wrong words.
    if (!sameDocument || revision != m_toolbarRevision)
        m_toolbarState.textChanged(live);
    m_toolbarDocumentID = documentID;
    m_toolbarLive = live;
    m_toolbarRevision = revision;
    updateFloatingToolbar();
}

void EditorPane::floatingToolbarTextChanged(DocumentTextRange live)
{
    m_toolbarState.textChanged(live);
    updateFloatingToolbar();
}

void EditorPane::setFloatingToolbarAnchor(std::optional<QPointF> point)
{
    if (point && m_editor)
        point = m_editor->textView().mapTo(m_editor, *point);
    m_toolbarState.setAnchor(point);
    updateFloatingToolbar();
}

void EditorPane::updateFloatingToolbar()
{
    const std::optional<DocumentTextRange> range = m_toolbarState.toolbarRange(liveSelection());
    // The toolbar stands over the source editor's text; the visual editor covers it.
    if (!range || !m_editor || !m_parts.tabs.activeSessionIndex() || visualEditorInFront()) {
        if (m_floatingToolbar)
            m_floatingToolbar->hide();
        return;
    }
    makeFloatingToolbar();
    m_floatingToolbar->setSelection(*range);
    m_floatingToolbar->show();
    m_floatingToolbar->raise();
    placeFloatingToolbar();
}

void EditorPane::placeFloatingToolbar()
{
    if (!m_editor || !m_floatingToolbar || m_floatingToolbar->isHidden())
        return;
    m_floatingToolbar->layout()->activate();
    const QPointF centre = m_toolbarState.position(QSizeF(m_editor->size()));
    QPoint topLeft = m_editor->mapTo(this, QPoint(0, 0)) + centre.toPoint() - m_floatingToolbar->rowCentre();
    // The open panel hangs below the row; it is lifted as far as needed to be read inside the pane.
    if (m_floatingToolbar->isAIActionPanelVisible())
        topLeft.setY(std::max(0, std::min(topLeft.y(), height() - m_floatingToolbar->height())));
    m_floatingToolbar->move(topLeft);
    const QRect content = m_floatingToolbar->contentFrame();
    m_toolbarState.frame = QRectF(QRect(m_floatingToolbar->mapTo(window(), content.topLeft()), content.size()));
}

void EditorPane::dismissFloatingToolbar()
{
    m_toolbarState.dismiss(liveSelection());
    if (m_floatingToolbar)
        m_floatingToolbar->setDismissToken(m_toolbarState.dismissToken);
    updateFloatingToolbar();
}

} // namespace lumaroo
