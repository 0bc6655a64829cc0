/*
 * Lists the stored versions of the active session's file beside a read-only preview of the chosen
 * one, and hands that one to the history to restore. The first show asks the store for the list;
 * its answer fills the rows, selects the first version and starts its preview. A later choice goes
 * through setSelectedSnapshot, which keeps the list and the preview in step. A preview is read on
 * a worker thread and then put into the view part by part on the dialog's own thread. A generation
 * number, raised by each new preview, makes reads and queued parts of an earlier choice end
 * without effect.
 */
#include "ui/sheets/VersionHistorySheet.h"

#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/sheets/SheetRecordList.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "ui/sheets/VersionHistorySizeText.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace lumaroo {

namespace {

constexpr int sheetWidth = 760;
constexpr int sheetHeight = 500;
// Fixed, so the preview gets the rest of the sheet: 760 - 230 = 530 pixels, less the divider.
constexpr int listWidth = 230;
// Set as the document's own margin, so it scrolls with the text.
constexpr int previewMargin = 14;
// What the preview takes in one turn of the event loop: a whole 12 MB text handed to the text view at once
// holds the window for seconds while it is split into lines.
constexpr qsizetype previewPartLength = 128 * 1024;

constexpr int rowInset = 8;   // between the list's edge and a row's rounded fill
constexpr int rowPadding = 8; // between a row's fill and its texts
constexpr int rowMargin = 6;  // above and below a row's texts
constexpr int rowSpacing = 2; // between the date and the size line

// The version's whole text, or empty when its file cannot be read or is no UTF-8. The same reading as the
// restore's, so that what the preview shows is what Restore would put back.
QString readPreviewText(const QUrl& fileURL)
{
    // Runs on a pool thread, so it takes what it needs as an argument and touches no widget.
    QByteArray bytes;
    try {
        bytes = MarkdownFileStore().readFileSnapshot(fileURL).data;
    } catch (...) {
        // An exception let out here would skip the continuation in loadPreview, and
        // m_previewReading would stay true.
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The type must be QString, not auto: decode returns a lazy object, and the bytes are decoded
    // when it is converted. Asked before that, hasError would know of no error.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Where the preview's next part ends: after a line end where the part holds one, and never between the
// two halves of a character or of a CR LF, which the text view would take for two line ends.
qsizetype previewPartEnd(const QString& text, qsizetype from)
{
    // For a text of 300000 characters and from 0, end starts at 131072. With its last line end
    // before that at index 131000, the part ends at 131001; with none, it ends at 131072.
    qsizetype end = from + previewPartLength;
    if (end >= text.size())
        return text.size();
    // Searching back from end - 1 counts a line end that is the part's last character. The search
    // may run on into text already shown, so a hit before from is refused below.
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (newline >= from)
        return newline + 1;
    // The character left off opens the next part, together with its other half or its LF. A part
    // is far longer than one character, so end stays beyond from and the filling moves on.
    if (text[end - 1].isHighSurrogate() || text[end - 1] == QLatin1Char('\r'))
        --end;
    return end;
}

// The area the preview scrolls in, filled with the panel colour edge to edge.
class PreviewPanel final : public QWidget {
public:
    using QWidget::QWidget;
    // Written by refreshAppearance, which the constructor runs before the panel can be painted.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill); }
};

} // namespace

// The listed versions as rows: each row's date and its size line.
class VersionHistoryRows final : public QAbstractListModel {
public:
    // Keeps a reference to the localization, which must outlive the model.
    VersionHistoryRows(const AppLocalization& localization, QObject* parent)
        : QAbstractListModel(parent), m_localization(localization)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: a row has no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : int(m_snapshots.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_snapshots.size())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return dateText(index.row());
        case Qt::AccessibleTextRole:
            // The display text is the date alone, since the delegate draws the size line itself; a
            // screen reader gets both here.
            return rowTexts(index.row()).join(QLatin1Char('\n'));
        default:
            return {};
        }
    }

    void setSnapshots(const QList<DocumentSnapshot>& snapshots)
    {
        // The reset makes the view forget its current row, so snapshotsLoaded selects one again
        // afterwards.
        beginResetModel();
        m_snapshots = snapshots;
        endResetModel();
    }

    // A new language or new colours: the rows draw again, perhaps at other heights.
    void textsChanged()
    {
        // An empty model has no first or last index to report. With three versions the signal
        // covers rows 0 to 2.
        if (!m_snapshots.isEmpty())
            emit dataChanged(index(0), index(int(m_snapshots.size()) - 1));
    }

    // This and the two methods below index without a check: row must be at least 0 and below
    // rowCount().
    QString dateText(int row) const { return m_localization.formatDate(m_snapshots[row].date); }
    QString sizeLine(int row) const
    {
        return m_localization.localizedFormat(
            QStringLiteral("versionHistory.sizeLabel"),
            {versionHistorySizeText(m_snapshots[row].characterCount, m_localization)});
    }
    QStringList rowTexts(int row) const { return {dateText(row), sizeLine(row)}; }

    // Read by the delegate when it paints. Setting these two redraws nothing by itself, so
    // refreshAppearance calls textsChanged after it.
    FileRecoverySheetColors colors;
    QColor tertiary;

private:
    const AppLocalization& m_localization;
    QList<DocumentSnapshot> m_snapshots;
};

namespace {

// A row: the date in callout over the size line in caption 2, on a rounded fill that shows the selection.
class VersionRowDelegate final : public QStyledItemDelegate {
public:
    // The view owns the delegate, and the model is held by reference, so it must live as long as
    // rows are drawn.
    VersionRowDelegate(const VersionHistoryRows& rows, QListView& view)
        : QStyledItemDelegate(&view), m_rows(rows), m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Must add up to what paint uses. With line spacings of 17 and 14 a row is 2 * 6 + 17 + 2
        // + 14 = 45 high.
        const int height = 2 * rowMargin + QFontMetrics(dateFont()).lineSpacing() + rowSpacing +
                           QFontMetrics(sizeFont()).lineSpacing();
        return {m_view.viewport()->width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view draws its other rows with the same painter, so the hint, font and pen set here
        // are undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A row 230 wide from x 0 gets a fill from 8, 214 wide, and texts from 16, 198 wide.
        const QRect fill = option.rect.adjusted(rowInset, 0, -rowInset, 0);
        SheetRecordList::paintRowWash(*painter, option, fill, m_rows.colors.tint, m_rows.colors.text);
        const int x = fill.left() + rowPadding;
        const int width = fill.width() - 2 * rowPadding;
        int y = option.rect.top() + rowMargin;
        const QFont date = dateFont();
        const int dateHeight = QFontMetrics(date).lineSpacing();
        painter->setFont(date);
        painter->setPen(m_rows.colors.text);
        painter->drawText(QRect(x, y, width, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(date).elidedText(m_rows.dateText(index.row()), Qt::ElideRight, width));
        // The same steps down as in sizeHint; a change to one of them needs the same change there,
        // or the size line is cut off or leaves a gap.
        y += dateHeight + rowSpacing;
        const QFont size = sizeFont();
        painter->setFont(size);
        painter->setPen(m_rows.tertiary);
        painter->drawText(QRect(x, y, width, QFontMetrics(size).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(size).elidedText(m_rows.sizeLine(index.row()), Qt::ElideRight, width));
        painter->restore();
    }

private:
    // Derived from the view's font at each call rather than stored, so a changed font counts at
    // the next measure or paint.
    QFont dateFont() const { return sheetFont(SheetTextStyle::callout, m_view.font()); }
    QFont sizeFont() const { return sheetFont(SheetTextStyle::caption2, m_view.font()); }

    const VersionHistoryRows& m_rows;
    QListView& m_view;
};

} // namespace

// The services are held by reference and must outlive the sheet. A given selectedSnapshot stands
// until the list arrives, when snapshotsLoaded puts the first listed version, or none, in its
// place.
VersionHistorySheet::VersionHistorySheet(const WorkspaceTabs& tabs, WorkspaceSheets& sheets, WorkspaceHistory& history,
                                         const WorkspaceSaving& saving, UserDefaults& defaults,
                                         const AppLocalization& localization, WorkspaceAnnouncements& announcements,
                                         std::optional<DocumentSnapshot> selectedSnapshot, QWidget* parent)
    : QDialog(parent), m_tabs(tabs), m_sheets(sheets), m_history(history), m_saving(saving), m_defaults(defaults),
      m_localization(localization), m_selectedSnapshot(std::move(selectedSnapshot))
{
    setObjectName(QStringLiteral("versionHistorySheet"));
    setFixedSize(sheetWidth, sheetHeight);
    setSizeGripEnabled(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The three make functions create the widgets that the connections and refresh calls below
    // use, so they come first.
    column->addWidget(makeHeader());
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeContent(), 1);
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeFooter());

    // The button clears the visible flag and does not close the dialog itself.
    connect(m_close, &QPushButton::clicked, this, [this] { m_sheets.setIsVersionHistoryVisible(false); });
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // The restore may close the sheet; it works on its own copy of the selection.
        if (const std::optional<DocumentSnapshot> snapshot = m_selectedSnapshot)
            m_history.restoreVersion(*snapshot);
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // The current index is invalid when the list has no current row; the selection then stays
        // as it was.
        if (!current.isValid() || current.row() >= m_snapshots.size())
            return;
        const QString id = m_snapshots[current.row()].id;
        // Should two versions share an id, the first one listed is taken.
        for (const DocumentSnapshot& snapshot : m_snapshots) {
            if (snapshot.id == id) {
                setSelectedSnapshot(snapshot);
                return;
            }
        }
    });
    connect(&announcements, &WorkspaceAnnouncements::sessionsChanged, this, &VersionHistorySheet::refreshState);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &VersionHistorySheet::refreshTexts);
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // Other settings have no part in the sheet's colours and are ignored.
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAppearance();
    });
    // The order matters: showPreviewText gives the first document the preview's font, which
    // refreshAppearance has to set before.
    refreshAppearance();
    refreshTexts();
    showPreviewText();
    refreshState();
}

VersionHistorySheet::~VersionHistorySheet() = default;

MainWindowSheetMakers::Maker VersionHistorySheet::maker(const WorkspaceTabs& tabs, WorkspaceSheets& sheets,
                                                        WorkspaceHistory& history, const WorkspaceSaving& saving,
                                                        UserDefaults& defaults, const AppLocalization& localization,
                                                        WorkspaceAnnouncements& announcements)
{
    // The lambda keeps references, so all seven services must outlive the maker as well as the
    // sheets it makes. The parent owns each new sheet, which starts with no selection.
    return [&tabs, &sheets, &history, &saving, &defaults, &localization, &announcements](QWidget* parent) -> QDialog* {
        return new VersionHistorySheet(tabs, sheets, history, saving, defaults, localization, announcements,
                                       std::nullopt, parent);
    };
}

QWidget* VersionHistorySheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(3);
    // Both labels start without their final text: the title gets it from refreshTexts, the file
    // name from refreshState.
    m_title = sheetPlainLabel(header, "versionHistory.title");
    m_fileName = sheetPlainLabel(header, "versionHistoryFileName");
    stack->addWidget(m_title);
    stack->addWidget(m_fileName);
    return header;
}

QWidget* VersionHistorySheet::makeContent()
{
    // Three pages: loading, empty and browser. refreshState picks one by its widget, so their
    // order here does not matter.
    m_content = new QStackedWidget(this);

    auto* loading = new QWidget(m_content);
    auto* centred = new QVBoxLayout(loading);
    // Has to stay a direct child of the loading page, which refreshState finds as the bar's
    // parent.
    m_progress = new QProgressBar(loading);
    m_progress->setObjectName(QStringLiteral("versionHistoryProgress"));
    // No range: it only says that the list is on its way.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(72, 8);
    centred->addWidget(m_progress, 0, Qt::AlignCenter);
    m_content->addWidget(loading);

    m_empty = sheetPlainLabel(m_content, "versionHistory.empty", true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_content->addWidget(m_empty);

    m_browser = new QWidget(m_content);
    auto* row = new QHBoxLayout(m_browser);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_list = new SheetRecordList(m_browser);
    m_list->setObjectName(QStringLiteral("versionHistoryList"));
    m_rows = new VersionHistoryRows(m_localization, m_list);
    // This gives the view a new selection model. The constructor connects to that one, so it does
    // so after makeContent.
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new VersionRowDelegate(*m_rows, *m_list));
    m_list->setFixedWidth(listWidth);
    m_list->showOnSheetBackground();
    row->addWidget(m_list);
    row->addWidget(m_chrome.divider(m_browser, Qt::Vertical));
    row->addWidget(makePreview(m_browser), 1);
    m_content->addWidget(m_browser);
    return m_content;
}

QWidget* VersionHistorySheet::makePreview(QWidget* parent)
{
    // The member holds it as a plain widget because the class is local to this file.
    // refreshAppearance casts it back, so no other type may be put there.
    auto* panel = new PreviewPanel(parent);
    m_previewPanel = panel;
    m_previewPanel->setObjectName(QStringLiteral("versionHistoryPreviewPanel"));
    auto* around = new QVBoxLayout(m_previewPanel);
    around->setContentsMargins(0, 0, 0, 0);
    m_preview = new QPlainTextEdit(m_previewPanel);
    m_preview->setObjectName(QStringLiteral("versionHistoryPreview"));
    m_preview->setReadOnly(true);
    m_preview->setUndoRedoEnabled(false);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the text keeps its width while parts arrive; one appearing midway
    // would make the lines wrap anew.
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The panel's fill shows through.
    m_preview->viewport()->setAutoFillBackground(false);
    m_preview->setAutoFillBackground(false);
    around->addWidget(m_preview);
    return m_previewPanel;
}

QWidget* VersionHistorySheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 14, 14, 14);
    m_hint = sheetPlainLabel(footer, "versionHistory.hint", true);
    m_close = new QPushButton(footer);
    m_close->setObjectName(QStringLiteral("versionHistory.close"));
    // Return restores wherever the focus is; Escape, the dialog's own key, closes.
    m_close->setAutoDefault(false);
    m_restore = new QPushButton(footer);
    m_restore->setObjectName(QStringLiteral("versionHistory.restore"));
    m_restore->setAutoDefault(false);
    m_restore->setDefault(true);
    row->addWidget(m_hint, 1, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    row->addWidget(m_restore, 0, Qt::AlignVCenter);
    return footer;
}

QStringList VersionHistorySheet::rowTexts(int row) const
{
    return m_rows->rowTexts(row);
}

bool VersionHistorySheet::isPreviewShown() const
{
    // True also for a version whose file could not be read: its text is empty, so the lengths are
    // 0 and 0. False while the file is being read or parts are still to come.
    return !m_previewReading && m_shownLength == m_previewText.size();
}

void VersionHistorySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event comes each time the sheet is shown, but the list is loaded on the first alone.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    loadSnapshots();
}

void VersionHistorySheet::paintEvent(QPaintEvent*)
{
    m_chrome.paintBackground(*this);
}

void VersionHistorySheet::loadSnapshots()
{
    const std::optional<QUrl> fileURL = m_tabs.activeSession().fileURL;
    DocumentSnapshotStore* store = m_saving.documentSnapshotStore();
    // With no file or no store there is nothing to ask. The empty answer takes the usual path, so
    // the sheet leaves the loading page for the empty one.
    if (!fileURL || !store) {
        snapshotsLoaded({});
        return;
    }
    // The sheet may be gone by the time the store answers.
    QPointer<VersionHistorySheet> self(this);
    // Passing this as context runs the continuation on the dialog's thread, where it may touch
    // widgets.
    store->snapshots(*fileURL).then(this, [self](const QList<DocumentSnapshot>& snapshots) {
        if (self)
            self->snapshotsLoaded(snapshots);
    });
}

void VersionHistorySheet::snapshotsLoaded(const QList<DocumentSnapshot>& snapshots)
{
    // Filled before a row is selected, because the selection handler looks the row up here. The
    // model gets the same list, so a row number means the same version in both.
    m_snapshots = snapshots;
    m_rows->setSnapshots(snapshots);
    m_isLoading = false;
    // Set before selectRow, whose signal comes back through setSelectedSnapshot. That finds the
    // same version already chosen and returns, so the preview is loaded once, by the call below.
    m_selectedSnapshot = snapshots.isEmpty() ? std::nullopt : std::optional<DocumentSnapshot>(snapshots.first());
    if (!snapshots.isEmpty())
        m_list->selectRow(0);
    refreshState();
    loadPreview();
}

void VersionHistorySheet::setSelectedSnapshot(std::optional<DocumentSnapshot> snapshot)
{
    // Ends the loop between sheet and list: selectRow makes the list report its new row, which
    // calls this method again with the version already stored.
    if (snapshot == m_selectedSnapshot)
        return;
    m_selectedSnapshot = std::move(snapshot);
    const std::optional<QString> id = m_selectedSnapshot ? std::optional(m_selectedSnapshot->id) : std::nullopt;
    // A click on row 2 arrives with the list's current row already 2, so selectRow is skipped. A
    // choice made in code finds another row there and moves the list to it.
    const int row = sheetRecordRow(m_snapshots, id, [](const DocumentSnapshot& listed) { return listed.id; });
    // The user's own move of the current row has selected it already.
    if (row < 0 || m_list->currentIndex().row() != row)
        m_list->selectRow(row);
    refreshState();
    loadPreview();
}

void VersionHistorySheet::loadPreview()
{
    // Raised even when nothing is chosen, so that a read still under way is dropped. If version A
    // starts as 5 and B as 6, A's text arrives with 5, does not match and is thrown away.
    const quint64 generation = ++m_previewGeneration;
    // A dropped read returns before it clears this flag, so it is cleared here.
    m_previewReading = false;
    // The text of the version chosen before never stands beside the new choice.
    m_previewText.clear();
    showPreviewText();
    if (!m_selectedSnapshot)
        return;
    m_previewReading = true;
    QPointer<VersionHistorySheet> self(this);
    // Reading and decoding both happen on a pool thread, with a copy of the URL; the result comes
    // back on the dialog's thread.
    QtConcurrent::run(&readPreviewText, m_selectedSnapshot->fileURL)
        .then(this, [self, generation](const QString& text) {
            if (!self || self->m_previewGeneration != generation)
                return;
            self->m_previewReading = false;
            self->m_previewText = text;
            // The second call for one choice: the first emptied the view, this one begins to fill
            // it.
            self->showPreviewText();
        });
}

void VersionHistorySheet::showPreviewText()
{
    // A fresh document each time: emptying one that holds a long text costs as much as filling it.
    QTextDocument* previous = m_previewDocument;
    m_previewDocument = new QTextDocument(this);
    // QPlainTextEdit works only with a document that has this layout, so it is set before the
    // document is handed over.
    m_previewDocument->setDocumentLayout(new QPlainTextDocumentLayout(m_previewDocument));
    // Undo belongs to the document, and this one is new; left on, it would record each inserted
    // part.
    m_previewDocument->setUndoRedoEnabled(false);
    m_previewDocument->setDocumentMargin(previewMargin);
    m_previewDocument->setDefaultFont(m_preview->font());
    m_preview->setDocument(m_previewDocument);
    // Let go once the view has its new document, and deleted in a later turn of the event loop.
    if (previous)
        previous->deleteLater();
    // Back to 0 before the first part goes in. That part is added at once, so a short text appears
    // whole without waiting for a timer.
    m_shownLength = 0;
    appendPreviewPart(m_previewGeneration);
}

void VersionHistorySheet::appendPreviewPart(quint64 generation)
{
    // Stops a queued part whose text has been replaced, since m_shownLength now counts in another
    // text. It also ends the call for an empty text, so one generation has at most one chain of
    // parts.
    if (generation != m_previewGeneration || m_shownLength >= m_previewText.size())
        return;
    // Later parts leave the caret alone, so a reader who has scrolled on is not thrown back to the
    // top.
    const bool first = m_shownLength == 0;
    // A text of 300000 characters without line ends goes in as three parts, ending at 131072,
    // 262144 and 300000, unless a cut would split a pair.
    const qsizetype end = previewPartEnd(m_previewText, m_shownLength);
    QTextCursor cursor(m_previewDocument);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_previewText.sliced(m_shownLength, end - m_shownLength));
    m_shownLength = end;
    // The view's caret sat where the text was added; the reader starts at the top.
    if (first)
        m_preview->moveCursor(QTextCursor::Start);
    // A zero timer lets waiting input and painting run between parts. With this as its context, it
    // does not fire once the sheet is gone.
    if (m_shownLength < m_previewText.size())
        QTimer::singleShot(0, this, [this, generation] { appendPreviewPart(generation); });
}

void VersionHistorySheet::refreshAppearance()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_defaults);
    m_colors = FileRecoverySheetColors::of(theme, m_defaults);
    m_tertiary =
        colorFromHex(m_colors.scheme == ColorScheme::dark ? QStringLiteral("#9D9B93") : QStringLiteral("#7B858E"));
    setPalette(m_colors.palette(palette()));
    // The base for the label and preview fonts, so they follow the dialog's own font.
    const QFont body = font();
    m_title->setFont(sheetFont(SheetTextStyle::title3, body, QFont::DemiBold));
    m_fileName->setFont(sheetFont(SheetTextStyle::caption, body));
    setSheetTextColor(m_fileName, m_colors.secondary);
    setSheetTextColor(m_empty, m_colors.secondary);
    m_hint->setFont(sheetFont(SheetTextStyle::caption, body));
    setSheetTextColor(m_hint, m_tertiary);
    m_chrome.setColors(m_colors.background, interfaceThemeBorderColor(theme));
    static_cast<PreviewPanel*>(m_previewPanel)->fill = m_colors.panel;
    QPalette text = m_preview->palette();
    // Set for each group, so the text keeps its colour when the window is inactive. The
    // transparent base lets the panel's fill show.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        text.setColor(group, QPalette::Text, m_colors.text);
        text.setColor(group, QPalette::Base, Qt::transparent);
    }
    m_preview->setPalette(text);
    const QFont monospaced = sheetFont(SheetTextStyle::callout, body, QFont::Normal, true);
    // Set on the view for documents still to come, and on the present one below, which has its own
    // default font. At the constructor's call there is no document yet.
    m_preview->setFont(monospaced);
    if (m_previewDocument)
        m_previewDocument->setDefaultFont(monospaced);
    m_rows->colors = m_colors;
    m_rows->tertiary = m_tertiary;
    m_rows->textsChanged();
    update();
}

void VersionHistorySheet::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("versionHistory.title")));
    m_title->setText(localizedString(QStringLiteral("versionHistory.title")));
    m_empty->setText(localizedString(QStringLiteral("versionHistory.empty")));
    m_hint->setText(localizedString(QStringLiteral("versionHistory.hint")));
    m_close->setText(localizedString(QStringLiteral("versionHistory.close")));
    m_restore->setText(localizedString(QStringLiteral("versionHistory.restore")));
    m_list->setAccessibleName(localizedString(QStringLiteral("versionHistory.title")));
    // The rows store no finished text: dates and sizes are formatted when drawn, so a redraw is
    // enough for a new language.
    m_rows->textsChanged();
}

void VersionHistorySheet::refreshState()
{
    const std::optional<QUrl> fileURL = m_tabs.activeSession().fileURL;
    // A session without a file leaves the name empty.
    m_fileName->setText(fileURL ? fileURL->fileName() : QString());
    // Loading is asked first, because the list is empty until the store answers and the sheet
    // would otherwise say that there are no versions.
    QWidget* page = m_isLoading ? m_progress->parentWidget() : m_snapshots.isEmpty() ? m_empty : m_browser;
    m_content->setCurrentWidget(page);
    // An empty list leaves no selection, so Restore is off, and Return, its default key, does
    // nothing either.
    m_restore->setEnabled(m_selectedSnapshot.has_value());
}

} // namespace lumaroo
