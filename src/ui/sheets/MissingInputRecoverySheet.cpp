/*
 * Lists the missing inputs in a dialog, one row each with a title and a button that asks the
 * workspace to resolve it. Announcements lead to refresh(), which updates the status line and has
 * rebuildRows() replace the rows when the items differ from those shown. A button only calls the
 * workspace, and its row goes once a later announcement brings a list without that item.
 */
#include "ui/sheets/MissingInputRecoverySheet.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumaroo {

MissingInputRecoverySheet::MissingInputRecoverySheet(WorkspaceEditorInputRecovery& recovery, WorkspaceStatus& status,
                                                     WorkspaceAnnouncements& announcements, QWidget* parent)
    : QDialog(parent), m_recovery(recovery), m_workspaceStatus(status),
      m_title(sheetPlainLabel(this, QStringLiteral("missingRecovery.title"))),
      m_description(sheetPlainLabel(this, QStringLiteral("missingRecovery.description"), true)),
      m_scroll(new QScrollArea(this)), m_rows(new QWidget), m_rowStack(new QVBoxLayout(m_rows)),
      m_status(sheetPlainLabel(this, QStringLiteral("missingRecovery.status"), true)),
      m_done(sheetButton(this, QStringLiteral("missingRecovery.done")))
{
    setObjectName(QStringLiteral("missingInputRecoverySheet"));
    setMinimumSize(560, 300);
    m_title->setFont(sheetFont(SheetTextStyle::title2, font()));
    m_description->setFont(sheetFont(SheetTextStyle::body, font()));
    m_status->setFont(sheetFont(SheetTextStyle::callout, font()));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_rowStack->setContentsMargins(0, 0, 0, 0);
    m_rowStack->setSpacing(14);
    // This stretch stays the last entry of the layout and takes up spare height, so a few rows sit
    // together at the top. rebuildRows() inserts in front of it.
    m_rowStack->addStretch(1);
    m_scroll->setObjectName(QStringLiteral("missingRecovery.rows"));
    // Lets the rows' container follow the width of the viewport, which matters because horizontal
    // scrolling is switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // m_rows was made without a parent; from here the scroll area owns it.
    m_scroll->setWidget(m_rows);

    // Done takes the same way out as the Escape key, which also ends a QDialog through reject().
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_done);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(m_title);
    stack->addWidget(m_description);
    stack->addWidget(m_scroll, 1);
    stack->addWidget(m_status);
    stack->addLayout(bottom);

    // Rows follow the registry (its changes arrive as the general change) and the tabs' titles.
    for (auto signal : {&WorkspaceAnnouncements::workspaceChanged, &WorkspaceAnnouncements::sessionsChanged,
                        &WorkspaceAnnouncements::statusChanged}) {
        connect(&announcements, signal, this, &MissingInputRecoverySheet::refresh);
    }
    // Calls rebuildRows() directly, because refresh() would find the items unchanged and leave the
    // buttons in the old language.
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        refreshTexts();
        rebuildRows(m_recovery.missingInputRecoveryItems());
    });
    refreshTexts();
    refresh();
}

MainWindowSheetMakers::Maker MissingInputRecoverySheet::maker(WorkspaceEditorInputRecovery& recovery,
                                                              WorkspaceStatus& status,
                                                              WorkspaceAnnouncements& announcements)
{
    // The three objects are held by reference and must outlive the maker and the sheets it makes.
    return [&recovery, &status, &announcements](QWidget* parent) -> QDialog* {
        return new MissingInputRecoverySheet(recovery, status, announcements, parent);
    };
}

// Reads the titles from the widgets, in the order of the items. findChild() takes a label from the
// row without naming it, which works because a row has exactly one; a second label would need a
// lookup by name. The same holds for the button in rowButtons().
QStringList MissingInputRecoverySheet::rowTitles() const
{
    QStringList titles;
    for (const QWidget* row : m_rowWidgets)
        titles.append(row->findChild<QLabel*>()->text());
    return titles;
}

QList<QPushButton*> MissingInputRecoverySheet::rowButtons() const
{
    QList<QPushButton*> buttons;
    for (const QWidget* row : m_rowWidgets)
        buttons.append(row->findChild<QPushButton*>());
    return buttons;
}

void MissingInputRecoverySheet::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("visual.recovery.missingTitle")));
    m_title->setText(localizedString(QStringLiteral("visual.recovery.missingTitle")));
    m_description->setText(localizedString(QStringLiteral("visual.recovery.missingDescription")));
    m_done->setText(localizedString(QStringLiteral("visual.recovery.done")));
}

// The status text is set every time, the rows only when the items differ. A mere status change
// therefore leaves the row widgets in place, along with keyboard focus and text selected in a
// title.
void MissingInputRecoverySheet::refresh()
{
    m_status->setText(m_workspaceStatus.statusMessage());
    const QList<MissingInputRecoveryItem> items = m_recovery.missingInputRecoveryItems();
    if (items != m_shownItems)
        rebuildRows(items);
}

// Replaces all rows instead of patching single ones, so rows, m_rowWidgets and m_shownItems always
// describe the same list afterwards.
void MissingInputRecoverySheet::rebuildRows(const QList<MissingInputRecoveryItem>& items)
{
    // A row may go while its own button's click is still being handled (the resolution announces the
    // change it made): it leaves the layout now and is deleted once the click has returned.
    for (QWidget* row : std::as_const(m_rowWidgets)) {
        m_rowStack->removeWidget(row);
        // Leaving the layout does not hide a widget; without this the old row would stay painted
        // in its place until it is deleted.
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    // Recorded here and not in refresh(), so a rebuild after a language change keeps the next
    // comparison right as well.
    m_shownItems = items;
    for (const MissingInputRecoveryItem& item : items) {
        auto* row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("missingRecovery.row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* title = sheetPlainLabel(row, QStringLiteral("missingRecovery.rowTitle"));
        title->setText(item.title);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPushButton* action = sheetButton(row, QStringLiteral("missingRecovery.rowAction"));
        action->setText(localizedString(QStringLiteral("visual.recovery.missingAction")));
        // The item is captured by value, since the loop's reference is gone by the time of a click
        // and m_shownItems may be replaced while the click is handled.
        connect(action, &QPushButton::clicked, this, [this, item] { m_recovery.resolveMissingInputRecovery(item); });
        line->addWidget(title);
        line->addStretch(1);
        line->addWidget(action);
        // The last index belongs to the stretch. With only the stretch the count is 1 and the
        // first row goes to index 0, the next one to 1, which keeps the order of the items.
        m_rowStack->insertWidget(m_rowStack->count() - 1, row);
        m_rowWidgets.append(row);
    }
}

} // namespace lumaroo
