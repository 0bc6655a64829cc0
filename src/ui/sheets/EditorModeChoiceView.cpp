#include "ui/sheets/EditorModeChoiceView.h"

#include "editor/alternate/EditorModeSampleView.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// The heading is a step above the largest sheet style.
QFont headingFont(const QFont& body)
{
    QFont font = sheetFont(SheetTextStyle::title3, body, QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 17.0 / 15.0);
    return font;
}

} // namespace

EditorModeChoiceView::EditorModeChoiceView(WritingPreferences& preferences, OnSelect onSelect,
                                           EditorExperience selection, QWidget* parent)
    : QDialog(parent), m_preferences(preferences), m_onSelect(std::move(onSelect)), m_selection(selection)
{
    setObjectName(QStringLiteral("editorModeChoice"));
    setSizeGripEnabled(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editorModeChoiceScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click on a card would otherwise give the focus to the scroll area around it and take it from the sample's
    // editor: the keys typed next would scroll the chooser instead of reaching the sample.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    m_title = sheetPlainLabel(content, QStringLiteral("editorModeChoiceTitle"), true);
    m_title->setFont(headingFont(font()));
    column->addWidget(m_title);
    m_detail = sheetPlainLabel(content, QStringLiteral("editorModeChoiceDetail"), true);
    // The secondary colour is a role, so the text follows a later theme.
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_detail);

    for (EditorExperience mode : choices(preferences)) {
        auto* card = new EditorModeCard(mode, content);
        connect(card, &QAbstractButton::clicked, this, [this, mode] { setSelection(mode); });
        column->addWidget(card);
        m_cards.append(card);
    }

    // A new chooser is a new sample, built with the selection it opens with.
    m_sample = new EditorModeSampleView(m_selection, content);
    m_sample->setTextFonts(sheetFont(SheetTextStyle::headline, font()), sheetFont(SheetTextStyle::caption, font()));
    // A switch the sample refuses (input still being composed) leaves the card of the editor in use highlighted.
    connect(m_sample, &EditorModeSampleView::modeSetBack, this, &EditorModeChoiceView::setSelection);
    column->addWidget(m_sample);

    auto* buttons = new QHBoxLayout;
    m_later = new QPushButton(content);
    m_later->setObjectName(QStringLiteral("onboarding.editor.later"));
    m_later->setAutoDefault(false);
    connect(m_later, &QPushButton::clicked, this, &EditorModeChoiceView::later);
    buttons->addWidget(m_later, 0, Qt::AlignVCenter);
    buttons->addStretch();
    m_start = new QPushButton(content);
    m_start->setObjectName(QStringLiteral("onboarding.editor.start"));
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, &EditorModeChoiceView::start);
    buttons->addWidget(m_start, 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    column->addStretch();
    m_scroll->setWidget(content);

    // The sheet is redrawn with every change of the preferences; the choice on offer never changes, but the
    // start button's test reads them again.
    connect(&preferences, &WritingPreferences::changed, this, &EditorModeChoiceView::refresh);
    refreshTexts();
    refresh();
    resize(idealWidth, idealHeight);
}

EditorModeChoiceView::~EditorModeChoiceView() = default;

MainWindowSheetMakers::Maker EditorModeChoiceView::maker(WorkspaceCommands& commands, WritingPreferences& preferences,
                                                         WorkspaceAnnouncements& announcements)
{
    // The announcements go after every component of their workspace: while they live, so do the commands.
    QPointer<WorkspaceAnnouncements> owner(&announcements);
    WorkspaceCommands* const ownerCommands = &commands;
    WritingPreferences* const ownerPreferences = &preferences;
    return [owner, ownerCommands, ownerPreferences](QWidget* parent) -> QDialog* {
        if (!owner)
            return nullptr;
        auto select = [owner, ownerCommands](EditorExperience mode) {
            if (owner)
                ownerCommands->selectEditorExperience(mode);
        };
        auto* view = new EditorModeChoiceView(*ownerPreferences, select, EditorExperience::visual, parent);
        connect(owner.data(), &WorkspaceAnnouncements::languageChanged, view, &EditorModeChoiceView::refreshTexts);
        return view;
    };
}

QList<EditorExperience> EditorModeChoiceView::choices(const WritingPreferences& preferences)
{
    if (preferences.visualEditorAvailable())
        return {EditorExperience::source, EditorExperience::visual};
    return {EditorExperience::source};
}

void EditorModeChoiceView::setSelection(EditorExperience selection)
{
    m_selection = selection;
    if (m_sample)
        m_sample->setMode(selection);
    refresh();
}

EditorModeCard* EditorModeChoiceView::card(EditorExperience mode) const
{
    for (EditorModeCard* card : m_cards) {
        if (card->mode() == mode)
            return card;
    }
    return nullptr;
}

QSize EditorModeChoiceView::sizeHint() const
{
    return {idealWidth, idealHeight};
}

void EditorModeChoiceView::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("onboarding.editor.title")));
    m_title->setText(localizedString(QStringLiteral("onboarding.editor.title")));
    m_detail->setText(localizedString(QStringLiteral("onboarding.editor.detail")));
    for (EditorModeCard* card : m_cards)
        card->refreshTexts();
    m_later->setText(localizedString(QStringLiteral("onboarding.editor.later")));
    m_start->setText(localizedString(QStringLiteral("onboarding.editor.start")));
}

void EditorModeChoiceView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window coming back from the minimised state is no new presentation.
    if (event->spontaneous())
        return;
    // Every presentation recommends the visual editor where there is one, whatever was chosen before.
    setSelection(m_preferences.visualEditorAvailable() ? EditorExperience::visual : EditorExperience::source);
}

void EditorModeChoiceView::refresh()
{
    for (EditorModeCard* card : m_cards)
        card->setChecked(card->mode() == m_selection);
    m_start->setEnabled(choices(m_preferences).contains(m_selection));
}

void EditorModeChoiceView::start()
{
    if (!choices(m_preferences).contains(m_selection))
        return;
    if (m_onSelect) {
        m_onSelect(m_selection);
        return;
    }
    m_preferences.setPreferredEditorExperience(m_selection);
}

void EditorModeChoiceView::later()
{
    m_preferences.setEditorOnboardingPresented(false);
}

} // namespace lumaroo
