#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "markdown/convert/MarkdownTableModel.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// The table the table editor sheet edits; the sheet shows while one is set.
struct TableEditorRequest {
    QUuid id;
    MarkdownTableModel model;
    std::optional<DocumentTextRange> replaceRange; // none: the result goes in at the selection
    bool operator==(const TableEditorRequest&) const = default;
};

// The slash that opened the quick-insert list: the list belongs to that document and that place in it.
struct SlashCommandOrigin {
    QUuid documentID;
    qsizetype slashLocation = 0; // UTF-16 offset of the "/" in the document's text
    bool operator==(const SlashCommandOrigin&) const = default;
};

// Which sheets, palettes and prompts show, and the writing modes. Every assignment of a published flag
// stores the value and then announces the change through the flag's group, also of an equal value.
class WorkspaceSheets final {
public:
    struct Announcements {
        std::function<void()> sheets;
        std::function<void()> editorModes;
        std::function<void()> sessions;
    };

    explicit WorkspaceSheets(Announcements announcements);
    WorkspaceSheets(const WorkspaceSheets&) = delete;
    WorkspaceSheets& operator=(const WorkspaceSheets&) = delete;

    // Sheets and palettes.
    bool isCommandPaletteVisible() const { return m_isCommandPaletteVisible; }
    void setIsCommandPaletteVisible(bool visible);
    bool isSlashCommandVisible() const { return m_isSlashCommandVisible; }
    // Hiding the list forgets its slash.
    void setIsSlashCommandVisible(bool visible);
    // Shows the list at its first row for the slash just typed at `origin`.
    void showSlashCommands(SlashCommandOrigin origin);
    const std::optional<SlashCommandOrigin>& slashCommandOrigin() const { return m_slashCommandOrigin; }
    int slashCommandSelectionIndex() const { return m_slashCommandSelectionIndex; }
    void setSlashCommandSelectionIndex(int index);
    bool isVersionHistoryVisible() const { return m_isVersionHistoryVisible; }
    void setIsVersionHistoryVisible(bool visible);
    bool isGoToLinePromptVisible() const { return m_isGoToLinePromptVisible; }
    void setIsGoToLinePromptVisible(bool visible);
    const std::optional<TableEditorRequest>& tableEditorRequest() const { return m_tableEditorRequest; }
    void setTableEditorRequest(std::optional<TableEditorRequest> request);
    bool isFileRecoveryManagerVisible() const { return m_isFileRecoveryManagerVisible; }
    void setIsFileRecoveryManagerVisible(bool visible);
    bool isProjectedRecoveryVisible() const { return m_isProjectedRecoveryVisible; }
    void setIsProjectedRecoveryVisible(bool visible);

    // Writing modes.
    bool isFocusMode() const { return m_isFocusMode; }
    void setIsFocusMode(bool on);
    bool isTypewriterMode() const { return m_isTypewriterMode; }
    void setIsTypewriterMode(bool on);

    // Announced with the tabs.
    bool isCapturingScreenshot() const { return m_isCapturingScreenshot; }
    void setIsCapturingScreenshot(bool capturing);

    // Not announced: the table editor's result is checked against it, and the prompt shows at most once.
    const std::optional<ContentActionOrigin>& tableEditorOrigin() const { return m_tableEditorOrigin; }
    void setTableEditorOrigin(std::optional<ContentActionOrigin> origin) { m_tableEditorOrigin = std::move(origin); }
    bool isDefaultMarkdownPromptVisible() const { return m_isDefaultMarkdownPromptVisible; }
    void setIsDefaultMarkdownPromptVisible(bool visible) { m_isDefaultMarkdownPromptVisible = visible; }

private:
    Announcements m_announce;
    bool m_isCommandPaletteVisible = false;
    bool m_isSlashCommandVisible = false;
    int m_slashCommandSelectionIndex = 0;
    std::optional<SlashCommandOrigin> m_slashCommandOrigin;
    bool m_isVersionHistoryVisible = false;
    bool m_isGoToLinePromptVisible = false;
    std::optional<TableEditorRequest> m_tableEditorRequest;
    bool m_isFileRecoveryManagerVisible = false;
    bool m_isProjectedRecoveryVisible = false;
    bool m_isFocusMode = false;
    bool m_isTypewriterMode = false;
    bool m_isCapturingScreenshot = false;
    std::optional<ContentActionOrigin> m_tableEditorOrigin;
    bool m_isDefaultMarkdownPromptVisible = false;
};

} // namespace lumaroo
