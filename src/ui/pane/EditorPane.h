#pragma once

#include "editor/source/MarkdownTextView.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class ArticleTitleHeader;
class MarkdownShortcutBar;
class MarkdownWorkspace;

// The writing column: a header row with the article title and the save state, then the source
// editor of the active tab. A tab switch builds a new editor for the new document; otherwise the
// editor is reconciled with the workspace only when what it shows could have changed, so a
// keystroke does not rebuild or re-feed the editor's text.
class EditorPane final : public QWidget {
    Q_OBJECT
public:
    EditorPane(MarkdownWorkspace& workspace, MarkdownTextView::Services services, QWidget* parent = nullptr);
    ~EditorPane() override;

    MarkdownTextView* sourceEditor() const { return m_editor; }
    ArticleTitleHeader* titleField() const { return m_title; }
    QLabel* saveStateLabel() const { return m_saveState; }
    MarkdownShortcutBar* markdownShortcutBar() const { return m_markdownBar; }
    // The toggles of the shortcut bars, under the header's sliders button.
    QToolButton* toolbarVisibilityButton() const { return m_visibility; }

    // What the editor does with one file dropped on it: a folder or a Markdown or text file is handed
    // on to be opened, anything else is refused in the status line.
    void handleDroppedFile(const QUrl& url);

signals:
    void openRequested(const QUrl& url);

private:
    // What the editor's fields are made of, compared to skip reconciling an unchanged editor.
    struct Inputs {
        std::optional<QUuid> documentID;
        quint64 revision = 0;
        std::optional<QUuid> selectionRequestID;
        std::optional<QUuid> previewNavigationRequestID;
        std::optional<QUuid> revealRequestID;
        bool isFocusMode = false;
        bool isTypewriterMode = false;
        EditorFontChoice fontChoice = EditorFontChoice::cjkSans;
        double fontSize = 0;
        double lineHeight = 0;
        double paragraphSpacing = 0;
        double maxWidth = 0;
        InterfaceTheme theme = InterfaceTheme::obsidianJade;
        bool operator==(const Inputs&) const = default;
    };

    void refresh();
    void refreshHeader();
    void buildVisibilityMenu();
    void refreshShortcutBars();
    Inputs currentInputs() const;
    MarkdownTextView::Fields editorFields(const QUuid& documentID);
    void replaceEditor(const std::optional<QUuid>& documentID);
    bool isActive(const QUuid& documentID) const;

    MarkdownWorkspace& m_workspace;
    MarkdownTextView::Services m_services;
    QWidget* m_header;
    ArticleTitleHeader* m_title;
    QLabel* m_saveState;
    QToolButton* m_visibility;
    MarkdownShortcutBar* m_markdownBar;
    QWidget* m_markdownBarDivider;
    QWidget* m_headerDivider;
    QVBoxLayout* m_editorArea;
    MarkdownTextView* m_editor = nullptr;
    std::optional<Inputs> m_lastInputs;
};

} // namespace lumaroo
