#pragma once

#include "document/history/LineDiff.h"
#include "ui/ai/AIResultSheet.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace lumaroo {

class AISegmentedControl;
class AIDiffListModel;
class AIDiffRowDelegate;
class AIResultState;
class AITextPreviewColumn;
struct AISheetColors;

// The content of the result sheet while a run streams or is done: the input and the answer side by side,
// or, once done and asked for, the line diff from the input to the answer. It holds the sheet's preview
// state: the mode, the last diff and the answer text that diff belongs to.
class AIResultPreview final : public QWidget {
    Q_OBJECT
public:
    using ResultPreviewMode = AIResultSheet::ResultPreviewMode;

    AIResultPreview(std::shared_ptr<AIResultState> state, QWidget* parent = nullptr);
    ~AIResultPreview() override;

    // Follows the run: its status, input and answer. A streaming answer reaches the result column at most
    // once per frame.
    void refresh();
    void refreshTexts();
    void refreshAppearance(const AISheetColors& colors);

    ResultPreviewMode previewMode() const { return m_previewMode; }
    void setPreviewMode(ResultPreviewMode mode);
    const std::optional<QList<LineDiffEntry>>& diffEntries() const { return m_diffEntries; }
    const std::optional<QString>& diffSourceText() const { return m_diffSourceText; }
    // How many line diffs this preview has started.
    int diffComputationCount() const { return m_diffComputations; }

private:
    void refreshModeSegments();
    QWidget* makeModeRow();
    QWidget* makeSideBySide();
    QWidget* makeDiffView();
    void showResultText();
    bool showsDiff() const;
    void refreshDiff();
    void diffComputed(const QString& text, const std::optional<QList<LineDiffEntry>>& entries);
    void refreshDiffFace();

    std::shared_ptr<AIResultState> m_state;
    ResultPreviewMode m_previewMode = ResultPreviewMode::sideBySide;
    std::optional<QList<LineDiffEntry>> m_diffEntries;
    std::optional<QString> m_diffSourceText;
    // A computation for the current diffSourceText is under way; an older one may still run beside it.
    bool m_diffComputing = false;
    int m_diffComputations = 0;
    QTimer m_frame;
    QTimer m_diffStart;

    QWidget* m_modeRow = nullptr;
    QLabel* m_modeTitle = nullptr;
    AISegmentedControl* m_modes = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_sideBySide = nullptr;
    AITextPreviewColumn* m_original = nullptr;
    AITextPreviewColumn* m_result = nullptr;
    QStackedWidget* m_diff = nullptr;
    QWidget* m_diffListPage = nullptr;
    QLabel* m_summary = nullptr;
    QListView* m_diffList = nullptr;
    AIDiffListModel* m_diffRows = nullptr;
    AIDiffRowDelegate* m_diffDelegate = nullptr;
    QLabel* m_tooLarge = nullptr;
    QWidget* m_progressPage = nullptr;
};

} // namespace lumaroo
