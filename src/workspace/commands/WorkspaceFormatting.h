#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/history/DocumentEditOrigin.h"
#include "workspace/commands/MarkdownSnippetInsertion.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class WorkspaceContext;
class MacEditorRouteController;
class WorkspaceHistory;
class WorkspaceSheets;
struct MarkdownTableModel;
struct TableEditorRequest;

// The formatting commands of the menus, the Markdown shortcut bar, the floating toolbar, the slash commands and
// the title field, and the table editor's and the link command's requests: each rewrites the active text as one
// guarded edit through the workspace's formatting primitive, which refuses what would change a line ending's
// kind or arrive while a file operation runs. It holds no state of its own: the table editor's request and origin
// are the sheets'.
class WorkspaceFormatting final {
public:
    enum class FormatCommand { bold, italic, strikethrough, inlineCode, link, quote };

    // The components formatting calls.
    struct Components {
        WorkspaceSheets& sheets;
        const WorkspaceHistory& history;
    };
    // The edit primitives and guards, which stay with the workspace.
    struct Callbacks {
        // True with an active tab; else reports that there is none.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // The active tab's selection, kept inside its text.
        std::function<DocumentTextRange()> activeSelectionRange;
        // Replaces the range of the active text as one undoable edit and selects `selectionAfter`; false,
        // reported, when the edit is refused.
        std::function<bool(DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter,
                           DocumentEditOrigin origin)>
            applyFormattingReplacement;
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        // False, reported, when the tab, its text or its editor moved on since the origin was taken.
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        // The tabs' live route controllers, in the order they were made.
        std::function<QList<std::shared_ptr<MacEditorRouteController>>()> liveRoutes;
        std::function<bool()> isProjectedRecoveryBusy;
        // The insert-image dialog the application gives, read at each call; none without one.
        std::function<std::function<void()>()> insertImageDialog;
    };

    WorkspaceFormatting(const WorkspaceContext& context, Components components, Callbacks callbacks);
    WorkspaceFormatting(const WorkspaceFormatting&) = delete;
    WorkspaceFormatting& operator=(const WorkspaceFormatting&) = delete;

    // The Bold and Italic menu items, the Markdown shortcut bar and the floating toolbar (which confirms the
    // editor's content and selects its range itself, so it passes false).
    void applyFormatCommand(FormatCommand kind, bool confirmsEditorContent);
    // Rewrites the whole lines of the selection for the command, as one edit.
    void applySlashCommandToSelection(SlashCommand command, const QString& text, DocumentTextRange selection);
    // The slash command popup's and the quick-insertion menu's entry: a "/" typed just before the caret gives
    // its place to the insertion.
    void insertSlashCommand(SlashCommand command);
    // Wraps the range in the markers, or takes them off when they are inside or just around it.
    void toggleInlineMarkers(const QString& prefix, const QString& suffix, const QString& text,
                             DocumentTextRange range);
    void insertLinkMarkdown(DocumentTextRange range, const QString& selected);
    // The snippet set on a line of its own in the active text, when `pad` is set.
    MarkdownSnippetInsertion padSnippetWithNewlines(const MarkdownSnippetInsertion& snippet, bool pad,
                                                    DocumentTextRange range) const;

    // The text of the document's first level-1 heading after its front matter and outside code; "" without one.
    QString articleTitle() const;
    // Rewrites that heading, or inserts one; an empty title leaves the heading's marker in place, so that the
    // title field, which writes on every keystroke, never moves the heading or loses the line after it.
    void setArticleTitle(const QString& title);

    void formatBulletList();
    void formatOrderedList();
    void requestTableEditor();
    void insertHorizontalRule();

    void requestTableEditorFromVisualEditor(DocumentTextRange range);
    void applyTableEditorResult(const TableEditorRequest& request, const MarkdownTableModel& model);
    // Hands a link command to the one route that shows the active document in the visual editor; false when the
    // source side must handle it.
    bool routeLinkCommandToVisualEditor(std::optional<DocumentTextRange> range);

private:
    // True with an active tab whose editors' content is folded into it.
    bool requireConfirmedDocument();
    // The whole lines of the selection rewritten, or the marker alone on an empty line.
    void formatSelectedLines(const QString& emptyLineMarker, const QString& statusKey,
                             const std::function<MarkdownSnippetInsertion(const QString&)>& rewrite);
    bool applyFormattingReplacement(DocumentTextRange range, const QString& replacement,
                                    DocumentTextRange selectionAfter,
                                    DocumentEditOrigin origin = DocumentEditOrigin::formatting);

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
};

} // namespace lumaroo
