/*
 * Shows the workspace's document history as a list beside a detail pane and turns clicks into
 * calls on WorkspaceHistory. Control runs in a loop: a button calls the workspace, an announcement
 * reports the change, and refresh() reads the published state again and redraws. The sheet's own
 * state is m_selectedID; the rows, notice, message and busy flag are read from the workspace on
 * each refresh. The constructor has to create the widgets before it connects them, and connect
 * them before the first refresh, because the refresh functions use the widget pointers directly.
 */
#include "ui/sheets/DocumentHistorySheet.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/DocumentHistoryDetailPane.h"
#include "ui/sheets/SelectableText.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/history/WorkspaceHistory.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int listMinimumWidth = 200;
// Used as both the list's starting width and its maximum, so dragging the splitter can narrow the
// list from 240 to 200 but not widen it. At the sheet's minimum width of 720, less 40 of margins,
// 680 remain, which leaves about 440 for the detail even with the list at 240, above its minimum
// of 340.
constexpr int listIdealWidth = 240;
constexpr int detailMinimumWidth = 340;
constexpr int splitMinimumHeight = 290;

// The desktop's standard orange for the window's appearance, a little brighter on a dark window so it
// keeps its contrast.
QColor noticeOrange(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so 128 splits the range in half: a window of #202020 has
    // lightness 32 and counts as dark, one of #F0F0F0 has 240 and counts as light.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return colorFromHex(dark ? QStringLiteral("#FF9F0A") : QStringLiteral("#FF9500"));
}

} // namespace

DocumentHistorySheet::DocumentHistorySheet(WorkspaceHistory& history, WorkspaceAnnouncements& announcements,
                                           std::optional<QUuid> selectedID, QWidget* parent)
    : QDialog(parent), m_history(history), m_selectedID(selectedID)
{
    setObjectName(QStringLiteral("documentHistorySheet"));
    // The sheet takes the appearance of the window it stands on.
    setAttribute(Qt::WA_WindowPropagation);
    setMinimumSize(720, 460);
    resize(820, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(makeTitleRow());
    m_detailText = sheetPlainLabel(this, "history.manager.detail", true);
    m_detailText->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_detailText);
    column->addWidget(makeNoticeRow());
    // The split view is the one entry with a stretch factor, so it takes the height left over when
    // the dialog grows.
    column->addWidget(makeSplitView(), 1);
    m_message = new SelectableText(this);
    m_message->setObjectName(QStringLiteral("documentHistoryMessage"));
    column->addWidget(m_message);
    column->addWidget(makeFooter());

    // The button handlers call the workspace and leave the widgets alone; what they change becomes
    // visible when an announcement leads to refresh().
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_history.refreshDocumentHistory(); });
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_history.setHistoryPersistenceNotice(std::nullopt); });
    connect(m_showFolder, &QPushButton::clicked, this, [this] { m_history.revealDocumentHistoryFolder(); });
    // Closing goes through the workspace's visibility flag rather than QDialog::close(), so the
    // workspace's record of whether the sheet is up stays in step with the screen.
    connect(m_close, &QPushButton::clicked, this, [this] { m_history.setIsDocumentHistoryVisible(false); });
    connect(m_list, &DocumentHistoryRecordList::selectedIDChanged, this, &DocumentHistorySheet::select);
    connect(m_detail, &DocumentHistoryDetailPane::openCopyRequested, this, &DocumentHistorySheet::openSelectedCopy);
    connect(m_detail, &DocumentHistoryDetailPane::removeRequested, this, &DocumentHistorySheet::removeSelected);

    // The rows, busy flag and message; the notice; what makes a record in use (the tabs, their history
    // loading and closing), which also decides the badges of open copies.
    for (auto signal : {&WorkspaceAnnouncements::sheetsChanged, &WorkspaceAnnouncements::statusChanged,
                        &WorkspaceAnnouncements::historyChanged, &WorkspaceAnnouncements::sessionsChanged})
        connect(&announcements, signal, this, [this] { refresh(); });
    // A language change leaves the row data equal, so setRows would skip it as unchanged; passing
    // true forces the rows to be built again in the new language.
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        refreshTexts();
        m_detail->refreshAppearance();
        refresh(true);
    });
    // These three need every widget from the steps above. The appearance comes before refresh()
    // because refresh() reuses the font already set on m_message when it replaces the message.
    refreshTexts();
    refreshAppearance();
    refresh();
}

DocumentHistorySheet::~DocumentHistorySheet() = default;

// The returned maker holds references, so the history and the announcements must both outlive it.
// Each call creates a new sheet with nothing selected, owned by the parent it is given.
MainWindowSheetMakers::Maker DocumentHistorySheet::maker(WorkspaceHistory& history,
                                                         WorkspaceAnnouncements& announcements)
{
    return [&history, &announcements](QWidget* parent) -> QDialog* {
        return new DocumentHistorySheet(history, announcements, std::nullopt, parent);
    };
}

QWidget* DocumentHistorySheet::makeTitleRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = sheetPlainLabel(row, "history.manager.title");
    m_refresh = sheetButton(row, "file.recovery.manager.refresh");
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(m_refresh, 0, Qt::AlignVCenter);
    return row;
}

QWidget* DocumentHistorySheet::makeNoticeRow()
{
    m_noticeRow = new QWidget(this);
    m_noticeRow->setObjectName(QStringLiteral("documentHistoryNotice"));
    auto* layout = new QHBoxLayout(m_noticeRow);
    layout->setContentsMargins(0, 0, 0, 0);
    m_notice = sheetPlainLabel(m_noticeRow, "historyPersistenceNotice", true);
    m_dismiss = sheetButton(m_noticeRow, "history.manager.dismiss");
    layout->addWidget(m_notice, 1, Qt::AlignVCenter);
    layout->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    // Hidden until refresh() finds a notice, so that an empty row takes no space in the column.
    m_noticeRow->hide();
    return m_noticeRow;
}

QSplitter* DocumentHistorySheet::makeSplitView()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("documentHistorySplit"));
    // Without this a drag could shrink either column to nothing, past its minimum width.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setMinimumHeight(splitMinimumHeight);

    m_list = new DocumentHistoryRecordList(m_splitter);
    m_list->setMinimumWidth(listMinimumWidth);
    m_list->setMaximumWidth(listIdealWidth);

    // Two pages share this place: the prompt and the detail pane. refresh() chooses between them,
    // and detailPane() tells from the current page whether a record is shown.
    m_detailColumn = new QStackedWidget(m_splitter);
    m_detailColumn->setMinimumWidth(detailMinimumWidth);
    // Nothing selected: the prompt stands at the top of the pane.
    auto* prompt = new QWidget(m_detailColumn);
    auto* promptStack = new QVBoxLayout(prompt);
    promptStack->setContentsMargins(12, 12, 12, 12);
    m_select = sheetPlainLabel(prompt, "history.manager.select", true);
    m_select->setForegroundRole(QPalette::PlaceholderText);
    promptStack->addWidget(m_select);
    promptStack->addStretch(1);
    m_detail = new DocumentHistoryDetailPane(m_detailColumn);
    m_detailColumn->addWidget(prompt);
    m_detailColumn->addWidget(m_detail);

    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_detailColumn);
    m_splitter->setStretchFactor(0, 0);
    // Extra width goes to the detail column; the list, with factor 0, keeps its size when the
    // sheet is widened.
    m_splitter->setStretchFactor(1, 1);
    // 820 is the width the constructor gives the dialog and 40 its left and right margins of 20,
    // so the detail starts with 820 - 40 - 240 = 540. QSplitter shares out any difference from its
    // real width, such as the handle, so the sum need not be exact. Keep it in step with the
    // resize() and margins in the constructor.
    m_splitter->setSizes({listIdealWidth, 820 - 40 - listIdealWidth});
    return m_splitter;
}

QWidget* DocumentHistorySheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    m_showFolder = sheetButton(footer, "file.recovery.manager.showFolder");
    m_close = sheetButton(footer, "command.close");
    row->addWidget(m_showFolder, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    return footer;
}

// The answer follows the page chosen by the last refresh(), not m_selectedID: an id that names no
// published row still gives null.
DocumentHistoryDetailPane* DocumentHistorySheet::detailPane() const
{
    return m_detailColumn->currentWidget() == m_detail ? m_detail : nullptr;
}

// Takes the same path as a choice in the list, so the rows, the detail and the visible page are
// updated before it returns.
void DocumentHistorySheet::setSelectedID(std::optional<QUuid> id)
{
    select(id);
}

void DocumentHistorySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each time the sheet comes on screen (not when the desktop shows its window again). The workspace
    // starts nothing while the manager is busy, so the rows published before stay.
    if (!event->spontaneous())
        m_history.refreshDocumentHistory();
}

void DocumentHistorySheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Fonts and the notice colour are computed values, not palette roles, so they have to be
    // worked out again when either source changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        refreshAppearance();
}

void DocumentHistorySheet::refreshAppearance()
{
    // Before the constructor has made the texts, a palette or font from the window has nothing to restyle.
    if (!m_message)
        return;
    // Each font is derived from the dialog's own font, not from the label's present one. Otherwise
    // the factor of 1.1 below would build up with each call: 15 points would become 16.5, then
    // 18.15.
    const QFont body = font();
    QFont title = sheetFont(SheetTextStyle::title3, body, QFont::Bold);
    // Title 2 stands a step above title 3.
    title.setPointSizeF(title.pointSizeF() * 1.1);
    m_title->setFont(title);
    m_notice->setFont(sheetFont(SheetTextStyle::callout, body));
    setSheetTextColor(m_notice, noticeOrange(palette()));
    // SelectableText takes its text, font and colour together, so restyling the message means
    // setting the same text again.
    m_message->setText(m_message->text(), sheetFont(SheetTextStyle::caption, body),
                       palette().color(QPalette::PlaceholderText));
}

void DocumentHistorySheet::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("history.manager.title")));
    m_title->setText(localizedString(QStringLiteral("history.manager.title")));
    m_refresh->setText(localizedString(QStringLiteral("file.recovery.manager.refresh")));
    m_detailText->setText(localizedString(QStringLiteral("history.manager.detail")));
    m_dismiss->setText(localizedString(QStringLiteral("history.manager.dismiss")));
    m_select->setText(localizedString(QStringLiteral("history.manager.select")));
    m_showFolder->setText(localizedString(QStringLiteral("file.recovery.manager.showFolder")));
    m_close->setText(localizedString(QStringLiteral("command.close")));
}

// Brings every part that depends on workspace state up to date. The order matters: the rows are
// replaced first, then the selection is put back on them, and only then is the selected row looked
// up for the detail.
void DocumentHistorySheet::refresh(bool rebuildRows)
{
    const WorkspaceHistory& history = m_history;
    QList<DocumentHistoryRecordList::Row> rows;
    for (const DocumentHistoryItem& item : history.documentHistoryItems())
        rows.append({item, m_history.documentHistoryRows(item)});
    // Equal rows are left as they are unless a rebuild is forced, so the frequent announcements do
    // not recreate the row widgets for nothing.
    m_list->setRows(rows, rebuildRows);
    // A selection that names no row shows none, and comes back when its row does.
    m_list->showSelectedRow(m_list->rowOf(m_selectedID));
    // Points into the list's own rows, so it must be fetched after setRows and not kept beyond
    // this call.
    const DocumentHistoryRecordList::Row* row = selectedRow();

    const bool busy = history.isDocumentHistoryBusy();
    m_refresh->setEnabled(!busy);
    const std::optional<QString>& notice = history.historyPersistenceNotice();
    m_notice->setText(notice.value_or(QString()));
    m_noticeRow->setVisible(notice.has_value());
    const std::optional<QString>& message = history.documentHistoryMessage();
    // An absent message compares equal to an empty one here, so the text is set only on a real
    // change. Visibility is decided separately below, by whether there is a message at all.
    if (m_message->text() != message.value_or(QString()))
        m_message->setText(message.value_or(QString()), m_message->font(), palette().color(QPalette::PlaceholderText));
    m_message->setVisible(message.has_value());

    // Without a row the pane keeps its former contents, which stay unseen because the prompt page
    // is put in front below.
    if (row) {
        m_detail->setRow(*row);
        m_detail->setState(busy, m_history.isHistoryRecordInUse(row->item.record));
    }
    // The prompt page has no member of its own and is reached as the parent of its label. The cast
    // gives both branches of the conditional the same pointer type.
    m_detailColumn->setCurrentWidget(row ? static_cast<QWidget*>(m_detail) : m_select->parentWidget());
}

// The id is stored even when no row carries it, so that a record published later under that id
// appears selected.
void DocumentHistorySheet::select(const std::optional<QUuid>& id)
{
    m_selectedID = id;
    refresh();
}

// Null when nothing is selected or the id names no row. The pointer is good only until the rows
// are next replaced, which is why callers that go on to change the workspace copy the item first.
const DocumentHistoryRecordList::Row* DocumentHistorySheet::selectedRow() const
{
    const int row = m_list->rowOf(m_selectedID);
    return row < 0 ? nullptr : &m_list->rows()[row];
}

void DocumentHistorySheet::openSelectedCopy()
{
    const DocumentHistoryRecordList::Row* row = selectedRow();
    if (!row)
        return;
    // A copy: the published rows may change while the workspace works.
    const DocumentHistoryItem item = row->item;
    m_history.openDocumentHistoryItem(item);
}

void DocumentHistorySheet::removeSelected()
{
    const DocumentHistoryRecordList::Row* row = selectedRow();
    if (!row)
        return;
    // A copy: the rows may change under the workspace's question.
    const DocumentHistoryItem item = row->item;
    m_history.removeDocumentHistoryItem(item);
}

} // namespace lumaroo
