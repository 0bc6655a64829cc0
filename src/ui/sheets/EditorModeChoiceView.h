#pragma once

#include "ui/content/MainWindowSheets.h"
#include "workspace/core/WritingPreferences.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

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

// The first-run chooser of the default editing mode: one card per available mode, the button that starts
// with the selected one and the button that leaves the choice for later. The highlighted card is the view's
// own state, set anew each time the chooser comes on screen; nothing is stored until Start. The chooser never
// closes itself: the window's sheet follows the preferences' presentation flag, which a stored choice and
// Later both clear, so a refused choice leaves it open.
class EditorModeChoiceView final : public QDialog {
    Q_OBJECT
public:
    using OnSelect = std::function<void(EditorExperience)>;
    static constexpr int idealWidth = 540;
    static constexpr int idealHeight = 680;

    // Without onSelect a choice goes straight to the preferences.
    EditorModeChoiceView(WritingPreferences& preferences, OnSelect onSelect = {},
                         EditorExperience selection = EditorExperience::visual, QWidget* parent = nullptr);
    ~EditorModeChoiceView() override;

    // What the main window's sheets make while the preferences present the chooser; a choice goes through
    // the workspace, which first confirms the active editor's content.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    // The modes on offer, in the order of the cards: source, then visual where it is available.
    static QList<EditorExperience> choices(const WritingPreferences& preferences);

    EditorExperience selection() const { return m_selection; }
    // What a click on a card does: highlights the mode, stores nothing.
    void setSelection(EditorExperience selection);

    // The card of a mode, or null when the mode is not on offer.
    EditorModeCard* card(EditorExperience mode) const;
    const QList<EditorModeCard*>& cards() const { return m_cards; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* startButton() const { return m_start; }

    QSize sizeHint() const override;

    // Sets every text again in the current application language.
    void refreshTexts();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void start();
    void later();

    WritingPreferences& m_preferences;
    OnSelect m_onSelect;
    EditorExperience m_selection;

    QScrollArea* m_scroll = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QList<EditorModeCard*> m_cards;
    QPushButton* m_later = nullptr;
    QPushButton* m_start = nullptr;
};

} // namespace lumaroo
