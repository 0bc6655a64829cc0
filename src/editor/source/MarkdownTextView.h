#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/common/TextChange.h"
#include "editor/source/MarkdownNSTextView.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "workspace/core/EditorFontChoice.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/tabs/EditorInputRecords.h"
#include "workspace/tabs/EditorRequests.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace lumaroo {

class Clock;
class DelayedTaskRunner;
class MacEditorRouteController;
class ScrollDiagnosticsLog;
class UserDefaults;

// What the workspace holds for the document: the confirmed text and selection, and the requests issued
// against them.
struct CommittedContent {
    QString text;
    DocumentTextRange selection;
    std::optional<QUuid> selectionRequestID;
    std::optional<QUuid> previewNavigationRequestID;
    std::optional<QUuid> revealRequestID;

    bool operator==(const CommittedContent&) const = default;
};

// The owner's answer to a prepared list edit.
enum class ListCommandPermission {
    allowed,
    mixedLineEndings, // the edit would change the document's raw line breaks
    unavailable,      // the owner cannot take an edit now (a file move, input pending)
};

// The Markdown source editor as the editor pane keeps it, one per document: a plain text view that holds the
// writer's typing until the workspace confirms it, installs the workspace's text only while it holds nothing
// unconfirmed, honours each request of the workspace once, and follows the look settings.
//
// Construction builds it, `update` reconciles it with a new value of its fields, `commitPendingInput` hands over
// its typing when it is put aside, `dismantle` tears it down (commits what it can and hands the rest to the
// content boundary as detached input). An update for another document is ignored.
class MarkdownTextView final : public QWidget {
    Q_OBJECT

public:
    class Coordinator;

    struct Fields {
        InterfaceTheme interfaceTheme = InterfaceTheme::obsidianJade;
        QString text; // used only while the workspace has no committed content
        QUuid documentID;
        MarkdownEditorContentBoundary* contentBoundary = nullptr;
        std::function<bool(const QUuid&, bool report)> onContentFlush;
        std::optional<TextSelectionRequest> selectionRequest;
        std::optional<PreviewSourceNavigationRequest> previewNavigationRequest;
        std::optional<TextRevealRequest> revealRequest;
        QList<TextRange> highlightRanges;
        std::optional<TextRange> currentHighlightRange;
        bool isFocusMode = false;
        bool isTypewriterMode = false;
        EditorFontChoice editorFontChoice = EditorFontChoice::cjkSans;
        qreal editorFontSize = 17;
        qreal editorLineHeight = 1.72;
        qreal editorParagraphSpacing = 8;
        qreal editorMaxWidth = 760;
        std::function<void(int line, int column, TextRange selection)> onCursorChange;
        std::function<void(const QList<QImage>&)> onPasteImages;
        std::function<void(const QList<QUrl>&)> onDroppedFiles;
        // The slash just typed asks for the quick-insert list; its UTF-16 offset in the text.
        std::function<void(qsizetype slashLocation)> onSlashCommand;
        std::function<bool(EditorPaletteKeyCommand)> onPaletteKeyCommand;
        std::function<void()> onFind;
        std::function<void()> onEditingActivity;
        std::function<void(std::optional<QPointF>)> onSelectionAnchorChange;
        std::function<bool()> onUndo;
        std::function<bool()> onRedo;
        std::function<bool()> canUndo;
        std::function<bool()> canRedo;
        std::function<void(std::optional<MarkdownListEditingCommand::UnsupportedReason>)> onListCommandRejected;
        std::function<std::optional<CommittedContent>()> readCommittedContent;
        std::function<ListCommandPermission(const MarkdownListEditingCommand::EditPlan&)> canApplyListCommand;
        std::function<void(int actionTag)> onAIAction;
        std::function<void()> onShowAISettings;
        std::function<MarkdownNSTextView::AIMenuEntries()> aiMenuEntries;
        std::shared_ptr<MacEditorRouteController> experimentalRouteController;
    };

    // What the editor needs from the application besides its fields.
    struct Services {
        const Clock* clock = nullptr;
        DelayedTaskRunner* runner = nullptr; // the commit, the follow-ups and next-turn work
        ScrollDiagnosticsLog* diagnostics = nullptr;
        UserDefaults* defaults = nullptr; // the translucent theme's opacity and the diagnostic run keys
        // The list indentation planner over the whole text; the Markdown structure commands' own when absent.
        std::function<MarkdownListEditingCommand::Outcome(const QString& text, TextRange selection, bool outdent)>
            prepareIndentation;
    };

    MarkdownTextView(Fields fields, Services services, QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    // Reconciles the view with a new value; a value for another document is ignored.
    void updateView(Fields fields);
    // Commits what it can and leaves the content boundary; the view takes no input afterwards.
    void dismantle();
    // Hands the typing the view holds to the workspace, as dismantling does, while the view stays registered
    // to be shown again: for an editor put aside while another tab shows.
    void commitPendingInput();

    MarkdownNSTextView& textView() { return *m_textView; }
    const std::shared_ptr<Coordinator>& coordinator() const { return m_coordinator; }
    // True when the text holds characters the view cannot show unchanged; it is then read-only.
    bool isShowingUnrepresentableText() const { return m_unrepresentableNotice != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make(const Fields& fields);

    Services m_services;
    MarkdownNSTextView* m_textView = nullptr;
    QLabel* m_unrepresentableNotice = nullptr;
    std::shared_ptr<Coordinator> m_coordinator;
    bool m_dismantled = false;
};

} // namespace lumaroo
