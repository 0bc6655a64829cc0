/*
 * Draws one recovery entry and runs its actions, with the entry's variant alternative choosing
 * heading, text boxes and buttons. An issue is drawn in full by the constructor; any other entry
 * starts as an empty widget of fixed height until build() fills it, once. Each button's title key
 * doubles as its object name, which is how refreshEnabling finds the buttons it must switch. The
 * click handlers read the alternative their button was made for, so std::get there relies on
 * buildButtons having paired them correctly. Whatever a handler needs after a confirmation is
 * copied into locals first.
 */
#include "ui/sheets/ProjectedInputRecoveryRow.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

using Entry = ProjectedInputRecoveryEntry;

constexpr int textBoxHeight = 130;
constexpr int textBoxPadding = 6;

// About the height a built row takes, so that the list's length and scroll position hold before it is built.
int placeholderHeight(const Entry& entry)
{
    // A saved entry is given 40 pixels more because buildButtons puts its delete button on a
    // second line.
    return std::holds_alternative<Entry::Saved>(entry.value) ? 290 : 250;
}

QString headingKey(const Entry& entry)
{
    if (std::holds_alternative<Entry::Source>(entry.value))
        return QStringLiteral("visual.recovery.sourceTitle");
    if (std::holds_alternative<Entry::Live>(entry.value))
        return QStringLiteral("visual.recovery.live");
    if (std::holds_alternative<Entry::Detached>(entry.value))
        return QStringLiteral("visual.recovery.detached");
    if (std::holds_alternative<Entry::Earlier>(entry.value))
        return QStringLiteral("visual.recovery.earlier");
    // Saved entries take this key. Issues never ask for a heading, because buildIssue marks them
    // built and build() then returns at once.
    return QStringLiteral("visual.recovery.title");
}

// A whole document may stand in the box: it never wraps, so its lines keep their shape, and it scrolls both
// ways inside a fixed height, so a long entry never grows its row.
QPlainTextEdit* makeTextBox(QWidget* parent, const QString& text)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QStringLiteral("projectedRecovery.textBox"));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setFixedHeight(textBoxHeight);
    box->setFrameShape(QFrame::NoFrame);
    box->setFont(sheetFont(SheetTextStyle::caption, parent->font(), QFont::Normal, true));
    box->document()->setDocumentMargin(textBoxPadding);
    // The fill is the palette's text colour at 4% opacity, so it stays a faint tint on light and
    // dark backgrounds alike. HexArgb is needed to carry the opacity into the style sheet, as the
    // default name() drops it: black text gives #0a000000.
    QColor fill = parent->palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04f);
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 5px; }")
                           .arg(fill.name(QColor::HexArgb)));
    box->setPlainText(text);
    return box;
}

// Stacks a bold caption over a text box. The returned block is what the caller puts into its
// layout; the box itself comes back through the reference, so that the row can keep it for its
// accessors.
QWidget* makeTextBlock(QWidget* parent, const QString& labelKey, const QString& text, QPlainTextEdit*& box)
{
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QLabel* label = sheetPlainLabel(block, QStringLiteral("projectedRecovery.textLabel"));
    label->setFont(sheetFont(SheetTextStyle::caption, parent->font(), QFont::Bold));
    label->setText(localizedString(labelKey));
    box = makeTextBox(block, text);
    stack->addWidget(label);
    stack->addWidget(box);
    return block;
}

} // namespace

ProjectedInputRecoveryRow::ProjectedInputRecoveryRow(WorkspaceProjectedRecovery& recovery, Dialogs& dialogs,
                                                     ProjectedInputRecoveryEntry entry, QWidget* parent)
    : QWidget(parent), m_recovery(recovery), m_dialogs(dialogs), m_entry(std::move(entry)),
      m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("projectedRecovery.row"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    // An issue is a single line of text, so there is nothing to gain from putting off its
    // building.
    if (const auto* issue = std::get_if<Entry::Issue>(&m_entry.value)) {
        buildIssue(*issue);
        return;
    }
    // A fixed height sets minimum and maximum together. The sheet reads minimumHeight() to place
    // an unbuilt row, so the value has to be set as a minimum and not merely hinted.
    setFixedHeight(placeholderHeight(m_entry));
}

void ProjectedInputRecoveryRow::build()
{
    if (m_built)
        return;
    // Set before any child is made, so a call that comes back in while the row is filling cannot
    // add everything twice.
    m_built = true;
    // Lifts both halves of the placeholder's fixed height; otherwise the finished row would stay
    // clamped at 250 or 290 whatever its contents need.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (std::holds_alternative<Entry::Saved>(m_entry.value))
        m_stack->setSpacing(8);
    m_heading = sheetPlainLabel(this, QStringLiteral("projectedRecovery.rowHeading"));
    m_heading->setFont(sheetFont(SheetTextStyle::headline, font()));
    m_heading->setText(localizedString(headingKey(m_entry)));
    m_stack->addWidget(m_heading);
    // A source entry has one text only, so it gets one box across the full width and m_candidate
    // stays null. The other kinds that reach this point get both boxes.
    if (std::holds_alternative<Entry::Source>(m_entry.value))
        m_stack->addWidget(
            makeTextBlock(this, QStringLiteral("visual.recovery.modeSource"), m_entry.confirmedText(), m_confirmed));
    else
        buildTextPair();
    buildButtons();
    addDivider();
    // Widgets added to a row already on screen would only show a turn later, and until then the row would
    // measure as empty to the list that places the rows after it.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    // Comes last because it looks the buttons up in m_buttons, which is empty until buildButtons
    // has run. The sheet's own earlier calls on the placeholder had nothing to switch.
    refreshEnabling();
}

// Shows file name and reason as one selectable line, with no heading, buttons or divider. With
// m_built set here, the sheet never treats the row as a placeholder, and refreshEnabling finds no
// button to change.
void ProjectedInputRecoveryRow::buildIssue(const ProjectedInputRecoveryEntry::Issue& issue)
{
    m_built = true;
    QLabel* line = sheetPlainLabel(this, QStringLiteral("projectedRecovery.issue"), true);
    line->setFont(sheetFont(SheetTextStyle::caption, font()));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setText(issue.issue.fileName + QStringLiteral(": ") + issue.issue.reason);
    m_stack->addWidget(line);
}

void ProjectedInputRecoveryRow::buildTextPair()
{
    // The two boxes share the row's width evenly, so the texts stand side by side at any width.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    // Aligning to the top keeps each block at its own height, so the captions and boxes line up
    // even if the row is given more height than it needs.
    pair->addWidget(
        makeTextBlock(this, QStringLiteral("visual.recovery.confirmed"), m_entry.confirmedText(), m_confirmed), 1,
        Qt::AlignTop);
    pair->addWidget(
        makeTextBlock(this, QStringLiteral("visual.recovery.candidate"), m_entry.candidateText(), m_candidate), 1,
        Qt::AlignTop);
    m_stack->addLayout(pair);
}

// Makes a button owned by the row and places it in the given layout. The object name is the
// untranslated key, so button() finds it whatever the language; a key must therefore occur only
// once within a row.
QPushButton* ProjectedInputRecoveryRow::addButton(const QString& titleKey, QLayout* into)
{
    auto* button = new QPushButton(localizedString(titleKey), this);
    button->setObjectName(titleKey);
    // Return belongs to no row: only a click starts an action.
    button->setAutoDefault(false);
    into->addWidget(button);
    m_buttons.append(button);
    return button;
}

// Fills one line of buttons, or two for a saved entry. Live and detached entries share the return
// key but lead to different handlers, which works because a row holds a single alternative.
void ProjectedInputRecoveryRow::buildButtons()
{
    auto* line = new QHBoxLayout;
    m_stack->addLayout(line);
    if (std::holds_alternative<Entry::Source>(m_entry.value)) {
        connect(addButton(QStringLiteral("visual.recovery.openSourceDraft"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::openSourceDraft);
    } else if (std::holds_alternative<Entry::Live>(m_entry.value)) {
        connect(addButton(QStringLiteral("visual.recovery.return"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::returnLive);
    } else if (std::holds_alternative<Entry::Detached>(m_entry.value)) {
        connect(addButton(QStringLiteral("visual.recovery.return"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::returnDetached);
    } else if (std::holds_alternative<Entry::Earlier>(m_entry.value)) {
        connect(addButton(QStringLiteral("visual.recovery.dismiss"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::dismissEarlier);
    } else {
        // Saved entries are what remains here, as issues never reach this method.
        connect(addButton(QStringLiteral("visual.recovery.copy"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::copySaved);
        connect(addButton(QStringLiteral("visual.recovery.openDraft"), line), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::openSavedDraft);
        // The delete button stands on a line of its own below, apart from copy and open. The first
        // line was added to the stack before this one, which fixes their order.
        auto* own = new QHBoxLayout;
        m_stack->addLayout(own);
        connect(addButton(QStringLiteral("visual.recovery.delete"), own), &QPushButton::clicked, this,
                &ProjectedInputRecoveryRow::deleteSaved);
        own->addStretch(1);
    }
    // The stretch goes in after the buttons, so they keep their natural width at the leading edge.
    line->addStretch(1);
}

void ProjectedInputRecoveryRow::addDivider()
{
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_stack->addWidget(divider);
}

// A linear search over the few buttons of one row. It gives null for an unbuilt row too, so
// callers must test the result.
QPushButton* ProjectedInputRecoveryRow::button(const QString& titleKey) const
{
    for (QPushButton* button : m_buttons) {
        if (button->objectName() == titleKey)
            return button;
    }
    return nullptr;
}

void ProjectedInputRecoveryRow::refreshEnabling()
{
    // Read once for the return button, which is disabled while recovery records are being written.
    // The other two ask the workspace about their own entry instead.
    const bool persisting = m_recovery.isPersistingProjectedRecovery();
    // The button's presence proves the alternative: only source rows have this key, so std::get
    // cannot throw here. The same holds for delete and saved rows below. Dismiss, copy and open
    // draft are not touched and stay enabled.
    if (QPushButton* open = button(QStringLiteral("visual.recovery.openSourceDraft")))
        open->setEnabled(m_recovery.canRestoreSourceRecovery(std::get<Entry::Source>(m_entry.value).observation));
    if (QPushButton* back = button(QStringLiteral("visual.recovery.return")))
        back->setEnabled(!persisting);
    if (QPushButton* remove = button(QStringLiteral("visual.recovery.delete")))
        remove->setEnabled(m_recovery.canRemoveProjectedRecoveryRecord(std::get<Entry::Saved>(m_entry.value).record));
}

bool ProjectedInputRecoveryRow::confirm(const QString& titleKey, const QString& bodyKey,
                                        const QString& confirmKey) const
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(titleKey);
    alert.informativeText = localizedString(bodyKey);
    alert.buttons = {localizedString(confirmKey), localizedString(QStringLiteral("visual.recovery.cancel"))};
    // The result is compared with the place of a button in alert.buttons: the confirming one is at
    // 0 and cancel at 1. Changing the order of that list would turn cancel into consent.
    return m_dialogs.runAlert(alert) == 0;
}

// Each action starts the workspace's operation on the entry as drawn and leaves it running: the row may be gone
// (its entry resolved) before the operation ends, and nothing here waits for it.

void ProjectedInputRecoveryRow::openSourceDraft()
{
    // A QCoro task starts running when it is called, and destroying the Task object does not
    // cancel it, so the local may end with the method.
    QCoro::Task<> opening = m_recovery.restoreSourceRecovery(std::get<Entry::Source>(m_entry.value).observation);
}

void ProjectedInputRecoveryRow::returnLive()
{
    // The reference is taken before the alert because the row could be dropped by a workspace
    // change while the alert is up. After confirm() returns, no member may be read; the review is
    // a local for the same reason.
    WorkspaceProjectedRecovery& recovery = m_recovery;
    // The review is built before asking: when the editor no longer offers its input there is nothing to confirm.
    std::optional<MacLiveProjectedInputReview> review =
        recovery.makeLiveProjectedInputReview(std::get<Entry::Live>(m_entry.value).providerID);
    if (!review)
        return;
    if (!confirm(QStringLiteral("visual.recovery.confirmTitle"), QStringLiteral("visual.recovery.confirmBody"),
                 QStringLiteral("visual.recovery.discard")))
        return;
    QCoro::Task<bool> returning = recovery.restoreLiveProjectedInput(std::move(*review));
}

void ProjectedInputRecoveryRow::returnDetached()
{
    WorkspaceProjectedRecovery& recovery = m_recovery;
    // Copied out of m_entry rather than referenced, since m_entry goes with the row if that is
    // deleted during the alert.
    const MarkdownEditorContentBoundary::DetachedInputReview review = std::get<Entry::Detached>(m_entry.value).review;
    if (!confirm(QStringLiteral("visual.recovery.confirmTitle"), QStringLiteral("visual.recovery.confirmBody"),
                 QStringLiteral("visual.recovery.discard")))
        return;
    QCoro::Task<bool> returning = recovery.restoreDetachedProjectedInput(review);
}

void ProjectedInputRecoveryRow::dismissEarlier()
{
    // As with the return actions, both the workspace reference and the input are locals, so
    // nothing after the alert depends on the row.
    WorkspaceProjectedRecovery& recovery = m_recovery;
    const MacRetainedProjectedInput input = std::get<Entry::Earlier>(m_entry.value).input;
    if (!confirm(QStringLiteral("visual.recovery.confirmTitle"), QStringLiteral("visual.recovery.confirmDismissBody"),
                 QStringLiteral("visual.recovery.discard")))
        return;
    QCoro::Task<> dismissing = recovery.discardRetainedProjectedInput(input);
}

void ProjectedInputRecoveryRow::copySaved()
{
    QCoro::Task<> copying = m_recovery.copyProjectedRecoveryRecordText(std::get<Entry::Saved>(m_entry.value).record);
}

void ProjectedInputRecoveryRow::openSavedDraft()
{
    QCoro::Task<> opening = m_recovery.openProjectedRecoveryDraft(std::get<Entry::Saved>(m_entry.value).record);
}

void ProjectedInputRecoveryRow::deleteSaved()
{
    WorkspaceProjectedRecovery& recovery = m_recovery;
    // The record is copied before asking, so the one deleted is the one this row showed when the
    // button was clicked, even if the list has been redrawn meanwhile.
    const MarkdownProjectedInputRecoveryStore::Record record = std::get<Entry::Saved>(m_entry.value).record;
    if (!confirm(QStringLiteral("visual.recovery.confirmDeleteTitle"),
                 QStringLiteral("visual.recovery.confirmDeleteBody"), QStringLiteral("visual.recovery.delete")))
        return;
    QCoro::Task<> deleting = recovery.deleteProjectedRecoveryRecord(record);
}

} // namespace lumaroo
