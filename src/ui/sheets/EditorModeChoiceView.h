#pragma once

#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/EditorModeCard.h"
#include "workspace/core/WritingPreferences.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace lumaroo {

class EditorModeSampleView;
class WorkspaceAnnouncements;
class WorkspaceCommands;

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
    // the commands, which first confirm the active editor's content. Makes nothing once the workspace that owns
    // the commands (and the announcements) is gone.
    static MainWindowSheetMakers::Maker maker(WorkspaceCommands& commands, WritingPreferences& preferences,
                                              WorkspaceAnnouncements& announcements);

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
    // The live sample under the cards; it follows the selection.
    EditorModeSampleView* sample() const { return m_sample; }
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
    EditorModeSampleView* m_sample = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_start = nullptr;
};

} // namespace lumaroo
