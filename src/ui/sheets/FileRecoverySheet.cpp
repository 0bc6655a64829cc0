/*
 * Shows the recovery records in a dialog of header, error banner, list with detail, and footer,
 * and mirrors the workspace's published state into it. The buttons only call workspace objects;
 * the changes come back as announcements, and refresh() then reads the whole state again. Control
 * runs from refresh() through repairSelection() to showSelectedItem(), which alone makes and drops
 * the detail pane. The make functions create the widgets that everything else dereferences, so
 * they have to run before the connections and the first refresh.
 */
#include "ui/sheets/FileRecoverySheet.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sheets/FileRecoveryDetailPane.h"
#include "ui/sheets/FileRecoveryRecordList.h"
#include "ui/sheets/SelectableText.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "ui/sheets/TwoLinePathLabel.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// Width of the list column in pixels. Of the sheet's fixed 900 the detail column gets the rest,
// 635 less the divider.
constexpr int listWidth = 265;

} // namespace

FileRecoverySheet::FileRecoverySheet(WorkspaceFileRecovery& recovery, WorkspaceSheets& sheets,
                                     const WorkspaceFileOperations& fileOperations,
                                     const WorkspaceDocumentSaves& documentSaves, UserDefaults& defaults,
                                     const AppLocalization& localization, WorkspaceAnnouncements& announcements,
                                     QWidget* parent)
    : QDialog(parent), m_recovery(recovery), m_sheets(sheets), m_fileOperations(fileOperations),
      m_documentSaves(documentSaves), m_defaults(defaults), m_localization(localization)
{
    setObjectName(QStringLiteral("fileRecoverySheet"));
    setFixedSize(900, 620);
    setSizeGripEnabled(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these calls is the order from top to bottom. They also fill the widget members,
    // which the connections below use without a null check.
    column->addWidget(makeHeader());
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeBanner());
    // The only row with a stretch factor, so the body takes the height the other rows leave, and
    // gives some up while the banner is shown.
    column->addWidget(makeBody(), 1);
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeFooter());

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_recovery.reloadFileRecoveryItems(true); });
    connect(m_showFolder, &QPushButton::clicked, this, [this] { m_recovery.showFileRecoveryFolder(); });
    // Close only clears the workspace's flag and does not close the dialog here. The flag stays
    // the one record of whether the manager is shown.
    connect(m_close, &QPushButton::clicked, this, [this] { m_sheets.setIsFileRecoveryManagerVisible(false); });
    connect(m_list, &FileRecoveryRecordList::selectedIDChanged, this, &FileRecoverySheet::select);

    // The rows, capacity, error and loading flag; the busy flag and moves; the tabs' pending saves and the
    // quit's saving (whether actions may run).
    for (auto signal : {&WorkspaceAnnouncements::fileRecoveryChanged, &WorkspaceAnnouncements::fileOperationsChanged,
                        &WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::statusChanged})
        connect(&announcements, signal, this, &FileRecoverySheet::refresh);
    // The detail pane gets no texts from refreshTexts(), so a language change has to replace it as
    // well.
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        refreshTexts();
        showSelectedItem(Detail::rebuild);
    });
    // Only these two keys lead to a new appearance; a change to another default is ignored here.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAppearance();
    });
    // Colours come first: refreshTexts() hands m_colors to the list, and refresh() uses them for
    // the error text and for a new detail pane. No row is selected yet at this point, so the
    // detail column shows its prompt until refresh() picks one.
    refreshAppearance();
    refreshTexts();
    refresh();
}

FileRecoverySheet::~FileRecoverySheet() = default;

MainWindowSheetMakers::Maker FileRecoverySheet::maker(WorkspaceFileRecovery& recovery, WorkspaceSheets& sheets,
                                                      const WorkspaceFileOperations& fileOperations,
                                                      const WorkspaceDocumentSaves& documentSaves,
                                                      UserDefaults& defaults, const AppLocalization& localization,
                                                      WorkspaceAnnouncements& announcements)
{
    // The maker holds references, not copies, so all seven objects must outlive it and each sheet
    // it makes. The new sheet belongs to the parent it is given.
    return [&recovery, &sheets, &fileOperations, &documentSaves, &defaults, &localization,
            &announcements](QWidget* parent) -> QDialog* {
        return new FileRecoverySheet(recovery, sheets, fileOperations, documentSaves, defaults, localization,
                                     announcements, parent);
    };
}

// Builds the title row, whose stretch pushes the progress bar and Refresh to the right edge, and
// the three text lines below it. The wording is set later, by refreshTexts() for fixed texts and
// by refresh() for the summary.
QWidget* FileRecoverySheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(7);

    auto* titleRow = new QHBoxLayout;
    m_title = sheetPlainLabel(header, "file.recovery.manager.title");
    m_progress = new QProgressBar(header);
    m_progress->setObjectName(QStringLiteral("fileRecoveryProgress"));
    // No range: it only says that something runs.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(72, 8);
    m_refresh = sheetButton(header, "file.recovery.manager.refresh");
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_refresh);
    stack->addLayout(titleRow);

    m_detailText = sheetPlainLabel(header, "file.recovery.manager.detail", true);
    m_summary = sheetPlainLabel(header, "fileRecoveryStorageSummary");
    m_busy = sheetPlainLabel(header, "file.recovery.manager.busy", true);
    stack->addWidget(m_detailText);
    stack->addWidget(m_summary);
    stack->addWidget(m_busy);
    return header;
}

QWidget* FileRecoverySheet::makeBanner()
{
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("fileRecoveryErrorBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(6);
    m_bannerSymbol = new QLabel(m_banner);
    m_bannerSymbol->setObjectName(QStringLiteral("fileRecoveryErrorSymbol"));
    m_bannerText = new SelectableText(m_banner);
    m_bannerText->setObjectName(QStringLiteral("fileRecoveryErrorText"));
    row->addWidget(m_bannerSymbol, 0, Qt::AlignTop);
    row->addWidget(m_bannerText, 1);
    // Hidden from the start, so that errorText() is empty until refresh() finds an error.
    m_banner->hide();
    return m_banner;
}

// Builds two stacks side by side. The left one switches between the empty notice and the list. The
// right one starts with the prompt alone, and showSelectedItem() adds the detail pane to it when
// there is a record to show.
QWidget* FileRecoverySheet::makeBody()
{
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_listColumn = new QStackedWidget(body);
    m_listColumn->setFixedWidth(listWidth);
    m_empty = sheetPlainLabel(m_listColumn, "file.recovery.manager.empty", true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_list = new FileRecoveryRecordList(m_listColumn);
    m_listColumn->addWidget(m_empty);
    m_listColumn->addWidget(m_list);

    m_detailColumn = new QStackedWidget(body);
    m_select = sheetPlainLabel(m_detailColumn, "file.recovery.manager.select", true);
    m_select->setAlignment(Qt::AlignCenter);
    m_detailColumn->addWidget(m_select);

    row->addWidget(m_listColumn);
    row->addWidget(m_chrome.divider(this, Qt::Vertical));
    row->addWidget(m_detailColumn, 1);
    return body;
}

QWidget* FileRecoverySheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);

    // Heading and path share one container, so refresh() can hide both with a single call when
    // there is no folder. Close stands outside it and stays in view.
    m_location = new QWidget(footer);
    m_location->setObjectName(QStringLiteral("fileRecoveryLocation"));
    auto* block = new QVBoxLayout(m_location);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(3);
    m_locationHeading = sheetPlainLabel(m_location, "file.recovery.manager.location");
    m_locationPath = new TwoLinePathLabel(m_location);
    m_locationPath->setObjectName(QStringLiteral("fileRecoveryLocationPath"));
    block->addWidget(m_locationHeading);
    block->addWidget(m_locationPath);
    m_showFolder = sheetButton(footer, "file.recovery.manager.showFolder");
    m_close = sheetButton(footer, "command.close");

    row->addWidget(m_location, 0, Qt::AlignVCenter);
    row->addWidget(m_showFolder, 0, Qt::AlignVCenter);
    // At least this much room before Close, however long the path.
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    return footer;
}

QString FileRecoverySheet::errorText() const
{
    // isHidden() is true only after an explicit hide, while isVisible() would also be false
    // whenever the sheet itself is not on screen. The check is needed because the text widget
    // keeps the last message after the error has gone.
    return m_banner->isHidden() ? QString() : m_bannerText->text();
}

QString FileRecoverySheet::locationPath() const
{
    return m_locationPath->path();
}

void FileRecoverySheet::paintEvent(QPaintEvent*)
{
    m_chrome.paintBackground(*this);
}

// Reads the theme again and hands the colours and fonts to each widget. m_colors has to be
// replaced first, since all later steps take their colours from it.
void FileRecoverySheet::refreshAppearance()
{
    m_colors = FileRecoverySheetColors::of(storedInterfaceTheme(m_defaults), m_defaults);
    setPalette(m_colors.palette(palette()));
    const QFont body = font();
    m_title->setFont(sheetFont(SheetTextStyle::title3, body, QFont::DemiBold));
    m_detailText->setFont(sheetFont(SheetTextStyle::callout, body));
    m_summary->setFont(sheetFont(SheetTextStyle::caption, body));
    setSheetTextColor(m_summary, m_colors.secondary);
    m_busy->setFont(sheetFont(SheetTextStyle::caption, body));
    setSheetTextColor(m_busy, m_colors.orange);
    const QFont callout = sheetFont(SheetTextStyle::callout, body);
    // The symbol is as high as one line of the banner's text, so at the top of the row it lines up
    // with the first line. The pixmap is asked for at the screen's pixel ratio to stay sharp on
    // dense displays.
    const int symbolSide = QFontMetrics(callout).height();
    m_bannerSymbol->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle"), m_colors.orange)
                                  .pixmap(QSize(symbolSide, symbolSide), devicePixelRatioF()));
    // The same text is set again because font and colour are passed along with it.
    m_bannerText->setText(m_bannerText->text(), callout, m_colors.orange);
    setSheetTextColor(m_empty, m_colors.secondary);
    setSheetTextColor(m_select, m_colors.secondary);
    m_locationHeading->setFont(sheetFont(SheetTextStyle::caption, body));
    m_locationPath->setFont(sheetFont(SheetTextStyle::caption2, body));
    m_chrome.setColors(m_colors.background, interfaceThemeBorderColor(storedInterfaceTheme(m_defaults)));
    m_list->setAppearance(m_colors, m_localization);
    // The pane gets its colours when it is constructed, so new colours need a new pane.
    showSelectedItem(Detail::rebuild);
    // The background is drawn in paintEvent() from the colours just given to m_chrome, so a
    // repaint has to be asked for.
    update();
}

// Sets the texts that depend on the language alone. The summary, the error and the folder path are
// workspace state and belong to refresh().
void FileRecoverySheet::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("file.recovery.manager.title")));
    m_title->setText(localizedString(QStringLiteral("file.recovery.manager.title")));
    m_refresh->setText(localizedString(QStringLiteral("file.recovery.manager.refresh")));
    m_detailText->setText(localizedString(QStringLiteral("file.recovery.manager.detail")));
    m_busy->setText(localizedString(QStringLiteral("file.recovery.manager.busy")));
    m_empty->setText(localizedString(QStringLiteral("file.recovery.manager.empty")));
    m_select->setText(localizedString(QStringLiteral("file.recovery.manager.select")));
    m_list->setAccessibleName(localizedString(QStringLiteral("file.recovery.manager.records")));
    m_locationHeading->setText(localizedString(QStringLiteral("file.recovery.manager.location")));
    m_showFolder->setText(localizedString(QStringLiteral("file.recovery.manager.showFolder")));
    m_close->setText(localizedString(QStringLiteral("command.close")));
    m_list->setAppearance(m_colors, m_localization);
}

// Brings every part in line with the published state, whichever announcement arrived. Four signals
// lead here, often with nothing new for a given part, so the costly steps below first check
// whether their input changed.
void FileRecoverySheet::refresh()
{
    const WorkspaceFileRecovery& recovery = m_recovery;
    // Either reason is enough: while a load runs and no operation is busy, the bar still shows and
    // Refresh is disabled.
    const bool working = recovery.isFileRecoveryLoading() || m_fileOperations.isFileRecoveryBusy();
    m_progress->setVisible(working);
    m_refresh->setEnabled(!working);
    m_summary->setText(recovery.fileRecoveryStorageSummary());
    m_summary->setVisible(!recovery.fileRecoveryStorageSummary().isEmpty());
    m_busy->setVisible(!m_recovery.canRunFileRecoveryAction());

    // The text is set only when the banner was hidden or the message differs, so an unrelated
    // announcement leaves the text on screen untouched.
    const std::optional<QString>& error = recovery.fileRecoveryManagerError();
    if (error && (m_banner->isHidden() || *error != m_bannerText->text()))
        m_bannerText->setText(*error, sheetFont(SheetTextStyle::callout, font()), m_colors.orange);
    m_banner->setVisible(error.has_value());

    const QList<FileRecoveryItem>& items = recovery.fileRecoveryItems();
    // The rows hold whole record contents: a list the workspace did not replace is not compared again.
    const bool replaced = items.constData() != m_shownItems.constData() || items.size() != m_shownItems.size();
    // This copy shares its buffer with the workspace's list. While it is held, that address cannot
    // be reused for another list, and a write to the workspace's list moves that list to a new
    // buffer. That is what makes the pointer comparison above reliable, and why this assignment
    // has to follow it.
    m_shownItems = items;
    m_list->setItems(items);
    m_listColumn->setCurrentWidget(items.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    QList<QByteArray> ids;
    ids.reserve(items.size());
    for (const FileRecoveryItem& item : items)
        ids.append(item.id());
    // The selection is repaired only when the identities or their order changed, so a cleared
    // selection stays cleared across refreshes of the same rows. On the first run m_repairedIDs
    // holds no value and differs even from an empty list, so the repair always runs once.
    if (ids != m_repairedIDs) {
        m_repairedIDs = ids;
        repairSelection(items);
    }
    // The row is looked up anew because the same record may now stand at another index.
    m_list->showSelectedRow(m_list->rowOf(m_selectedID));
    // With a replaced list the pane's whole record is compared, since its contents may differ
    // under the same id. Otherwise comparing ids is enough.
    showSelectedItem(replaced ? Detail::ifChanged : Detail::ifOtherRecord);

    const std::optional<QUrl> folder = m_documentSaves.pendingFileSavesDirectory();
    m_location->setVisible(folder.has_value());
    m_showFolder->setVisible(folder.has_value());
    // Without a folder the old path stays in the label, which is hidden with its block.
    if (folder)
        m_locationPath->setPath(folder->toLocalFile());
}

// Keeps the selection while its record still has a row, otherwise takes the first row, or none for
// an empty list. With b selected, going from a, b, c to a, c selects a. It asks m_list for the
// row, so the list must already have the new items. The caller updates the highlighted row and the
// pane afterwards.
void FileRecoverySheet::repairSelection(const QList<FileRecoveryItem>& items)
{
    if (m_list->rowOf(m_selectedID) >= 0)
        return;
    m_selectedID = items.isEmpty() ? std::nullopt : std::optional<QByteArray>(items.first().id());
}

void FileRecoverySheet::select(const std::optional<QByteArray>& id)
{
    // Ends the round trip when the list reports a row that refresh() itself has just selected.
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    showSelectedItem(Detail::ifOtherRecord);
}

// Finds the record by id on each call, or returns null when nothing is selected or the record has
// gone. The pointer leads into the list being walked, so it is for immediate use and must not be
// kept across a call that may change that list.
const FileRecoveryItem* FileRecoverySheet::selectedItem() const
{
    if (!m_selectedID)
        return nullptr;
    for (const FileRecoveryItem& item : m_recovery.fileRecoveryItems()) {
        if (item.id() == *m_selectedID)
            return &item;
    }
    return nullptr;
}

// Works in two steps: drop the pane if it no longer fits, then make one if there is a record and
// no pane. A change of record passes through both, and a lost selection only through the first.
void FileRecoverySheet::showSelectedItem(Detail detail)
{
    if (!m_list)
        return;
    const FileRecoveryItem* item = selectedItem();
    // Dereferences m_detail, so it may be called only after the null check below. The id is tested
    // before the contents, so whole records are compared only when the ids match and the caller
    // asked for it.
    const auto outdated = [&] {
        if (detail == Detail::rebuild || !item || m_detail->item().id() != item->id())
            return true;
        return detail == Detail::ifChanged && !(m_detail->item() == *item);
    };
    if (m_detail && outdated()) {
        // An action of the pane may still be on the stack (a menu entry that reloaded the list).
        m_detailColumn->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
        // Clearing the pointer lets the next step build a new pane, while the old one waits for
        // its deletion.
        m_detail = nullptr;
    }
    if (item && !m_detail) {
        m_detail = new FileRecoveryDetailPane(*item, m_colors, m_detailColumn);
        // Each action works on a copy of the row the pane showed when it was asked: the published list may
        // change under a modal panel or alert.
        FileRecoveryDetailPane* pane = m_detail;
        connect(pane, &FileRecoveryDetailPane::openRequested, this, [this, pane](FileRecoveryVariant variant) {
            const FileRecoveryItem item = pane->item();
            m_recovery.openFileRecoveryItem(item, variant);
        });
        connect(pane, &FileRecoveryDetailPane::exportRequested, this,
                [this, pane](MarkdownPendingSaveJournal::ExportPart part) {
                    const FileRecoveryItem item = pane->item();
                    m_recovery.exportFileRecoveryItem(item, part);
                });
        connect(pane, &FileRecoveryDetailPane::removeRequested, this, [this, pane] {
            const FileRecoveryItem item = pane->item();
            m_recovery.confirmAndRemoveFileRecoveryItem(item);
        });
        m_detailColumn->addWidget(m_detail);
    }
    m_detailColumn->setCurrentWidget(m_detail ? static_cast<QWidget*>(m_detail) : m_select);
    // Runs for a kept pane too, so its actions are switched on and off with each refresh and not
    // only when the pane is made.
    if (m_detail)
        m_detail->setActionsAllowed(m_recovery.canRunFileRecoveryAction());
}

} // namespace lumaroo
