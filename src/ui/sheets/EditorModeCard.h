#pragma once

#include "workspace/core/WritingPreferences.h"

#include <QAbstractButton>

class QLabel;

namespace lumaroo {

// One editing mode as a card the whole of which is the click target: the selection symbol, the mode's name
// (with the recommendation on the visual card), what the mode is like and a small preview of a note in it.
// Checked is selected; the chooser keeps exactly one card checked.
class EditorModeCard final : public QAbstractButton {
public:
    explicit EditorModeCard(EditorExperience mode, QWidget* parent = nullptr);

    EditorExperience mode() const { return m_mode; }
    // The symbol now drawn beside the name, for the selection it stands for.
    QString symbolName() const;
    QLabel* nameLabel() const { return m_name; }
    // The recommendation, on the visual card only.
    QLabel* recommendedLabel() const { return m_recommended; }
    QLabel* detailLabel() const { return m_detail; }

    void refreshTexts();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void checkStateSet() override;

private:
    QWidget* makePreview();
    void refreshSymbol();

    EditorExperience m_mode;
    QLabel* m_symbol = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_recommended = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_previewTaskSymbol = nullptr;
    QLabel* m_previewTask = nullptr;
};

} // namespace lumaroo
