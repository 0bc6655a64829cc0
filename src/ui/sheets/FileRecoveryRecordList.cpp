/*
 * Shows recovery records as painted list rows and translates between row numbers and record ids.
 * The model holds a copy of the items together with the colors and the localization; the delegate
 * turns a row's texts into styled lines, which it uses both to measure and to paint. The list
 * class connects the two and passes a chosen row on as an id. setAppearance must come before any
 * row is measured or painted, because the texts need its localization.
 */
#include "ui/sheets/FileRecoveryRecordList.h"

#include "platform/localization/Localization.h"
#include "platform/regex/RegularExpression.h"
#include "ui/sheets/SheetTextStyle.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/recovery/FileRecoveryTexts.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace lumaroo {

namespace {

constexpr int rowInset = 6;       // between the column's edge and a row's rounded fill
constexpr int rowPadding = 10;    // between a row's fill and its texts
constexpr int verticalMargin = 5; // above and below a row's texts
constexpr int lineGap = 5;        // between the texts of a row
constexpr int titleLines = 2;

// The lines the text takes at the width, the last of them elided when more than maxLines would be needed
// (no limit when maxLines is 0).
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines = 0)
{
    QStringList lines;
    // Without usable room nothing can be wrapped, so the whole text comes back as one line.
    if (width <= 0)
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word where it must, so a long unbroken
    // file name does not run out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, which continues where this line ends.
        line.setLineWidth(width);
        starts.append(line.textStart());
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The result has at least one line, so callers can count on every text taking up a row of its
    // own.
    if (lines.isEmpty())
        return {QString()};
    if (maxLines > 0 && lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        // The last kept line is rebuilt from its start to the end of the text, because the line
        // itself fits the width and would get no ellipsis. With four lines and a limit of two,
        // everything from starts[1] on is elided into line two. simplified() turns line breaks in
        // that rest into spaces.
        const QString rest = text.mid(starts[maxLines - 1]).simplified();
        lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

} // namespace

QString fileRecoveryDateText(const QDateTime& date, const AppLocalization& localization)
{
    const QLocale locale = localization.currentLocale();
    // The locale's long date without its weekday: "June 3, 2026", "2026年6月3日".
    static const RegularExpression weekday = makeRegularExpression(QStringLiteral("[,，、]?\\s*dddd[,，、]?\\s*"));
    // The weekday goes together with the comma and spaces beside it: "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy". A format without "dddd" passes unchanged.
    const QString format = weekday.replaceAll(locale.dateFormat(QLocale::LongFormat), u"");
    // The conversion to local time comes before the day is taken, since a moment late in the UTC
    // day may already fall on the next day locally.
    return locale.toString(date.toLocalTime().date(), format.trimmed());
}

// The published items as rows; each row's identity is its record's file name.
class FileRecoveryRecordModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: rows exist only under the invalid root index.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const FileRecoveryItem& item = m_items[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return item.title;
        case Qt::AccessibleTextRole:
            // The row is painted from rowTexts and not from these roles, so assistive tools get
            // the same texts here, one per line.
            return rowTexts(index.row()).join(QLatin1Char('\n'));
        default:
            return {};
        }
    }

    void setItems(const QList<FileRecoveryItem>& items)
    {
        // A reset makes the view drop its selection and current row, so the selection has to be
        // set again afterwards.
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    const QList<FileRecoveryItem>& items() const { return m_items; }
    const FileRecoveryItem& item(int row) const { return m_items[row]; }

    // The delegate relies on these positions: title at 0, status at 1, the size last, and the date
    // at 2 when there is one. A row thus has three or four texts.
    QStringList rowTexts(int row) const
    {
        const FileRecoveryItem& item = m_items[row];
        QStringList texts{item.title, item.statusText};
        if (item.date)
            texts.append(fileRecoveryDateText(*item.date, *localization));
        texts.append(fileRecoveryByteCountText(item.byteCount, *localization));
        return texts;
    }

    // Not owned, and null until setAppearance; rowTexts dereferences it.
    const AppLocalization* localization = nullptr;
    FileRecoverySheetColors colors;

private:
    QList<FileRecoveryItem> m_items;
};

namespace {

// Draws a row as a stack of its texts over a rounded fill that shows the selection in the tint.
class RecordRowDelegate final : public QStyledItemDelegate {
public:
    RecordRowDelegate(const FileRecoveryRecordModel& model, SheetRecordList& view)
        : QStyledItemDelegate(&view), m_model(model), m_view(view)
    {
    }

    struct Line {
        QString text;
        QFont font;
        QColor color;
    };

    // Gives one entry per drawn line, not per text. sizeHint and paint both go through it with the
    // same width, which keeps the measured height equal to the painted one.
    QList<Line> lines(int row, int width) const
    {
        const QFont body = m_view.font();
        const FileRecoverySheetColors& colors = m_model.colors;
        const QStringList texts = m_model.rowTexts(row);
        const bool dated = m_model.item(row).date.has_value();
        QList<Line> result;
        const QFont title = sheetFont(SheetTextStyle::callout, body, QFont::Medium);
        for (const QString& line : wrappedLines(texts[0], title, width, titleLines))
            result.append({line, title, colors.text});
        const QFont caption = sheetFont(SheetTextStyle::caption, body);
        for (const QString& line : wrappedLines(texts[1], caption, width))
            result.append({line, caption, colors.secondary});
        const QFont caption2 = sheetFont(SheetTextStyle::caption2, body);
        // Without a date texts[2] is the size, which the append below already covers, so the
        // position is read only for dated rows.
        if (dated)
            result.append({texts[2], caption2, colors.text});
        result.append({texts.last(), caption2, colors.secondary});
        return result;
    }

    // Takes the fill's inset and the padding off both sides: 2 * (6 + 10) leaves 32 pixels less
    // than the view's row room.
    int textWidth() const { return m_view.rowRoom() - 2 * (rowInset + rowPadding); }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        int height = 2 * verticalMargin;
        QFont previous;
        bool first = true;
        for (const Line& line : lines(index.row(), textWidth())) {
            // Wrapped lines of one text sit tight; each new text starts after the gap.
            if (!first)
                height += line.font == previous ? 0 : lineGap;
            // paint advances by the same line spacing and gap rule; change both together, or texts
            // will be cut off or leave empty space.
            height += QFontMetrics(line.font).lineSpacing();
            previous = line.font;
            first = false;
        }
        return {m_view.viewport()->width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The inset is horizontal only, so the fill uses the full height of the row.
        const QRect fill = option.rect.adjusted(rowInset, 0, -rowInset, 0);
        // The wash is painted first so that the texts lie on top of it.
        SheetRecordList::paintRowWash(*painter, option, fill, m_model.colors.tint, m_model.colors.text);
        int y = option.rect.top() + verticalMargin;
        const int x = fill.left() + rowPadding;
        QFont previous;
        bool first = true;
        for (const Line& line : lines(index.row(), textWidth())) {
            if (!first)
                y += line.font == previous ? 0 : lineGap;
            const int height = QFontMetrics(line.font).lineSpacing();
            painter->setFont(line.font);
            painter->setPen(line.color);
            painter->drawText(QRect(x, y, textWidth(), height), Qt::AlignLeft | Qt::AlignVCenter, line.text);
            y += height;
            previous = line.font;
            first = false;
        }
        painter->restore();
    }

private:
    const FileRecoveryRecordModel& m_model;
    SheetRecordList& m_view;
};

} // namespace

FileRecoveryRecordList::FileRecoveryRecordList(QWidget* parent)
    : SheetRecordList(parent), m_model(new FileRecoveryRecordModel(this))
{
    setObjectName(QStringLiteral("fileRecoveryRecords"));
    setModel(m_model);
    // setItemDelegate takes no ownership; the delegate is a child of this view and is deleted with
    // it.
    setItemDelegate(new RecordRowDelegate(*m_model, *this));
    showOnSheetBackground();
    connect(this, &SheetRecordList::rowChosen, this, [this] { emit selectedIDChanged(selectedID()); });
}

void FileRecoveryRecordList::setItems(const QList<FileRecoveryItem>& items)
{
    // Equal items skip the reset, which would otherwise drop the selection for nothing.
    if (items == m_model->items())
        return;
    // The reset clears the selection without the user choosing anything, so it runs inside
    // withoutReporting.
    withoutReporting([&] { m_model->setItems(items); });
}

const QList<FileRecoveryItem>& FileRecoveryRecordList::items() const
{
    return m_model->items();
}

void FileRecoveryRecordList::setSelectedID(const std::optional<QByteArray>& id)
{
    // An id that is absent or unknown gives row -1, which selects nothing.
    selectRow(rowOf(id));
}

int FileRecoveryRecordList::rowOf(const std::optional<QByteArray>& id) const
{
    // The lookup goes by id because a record's row can change whenever new items are set.
    return sheetRecordRow(m_model->items(), id, [](const FileRecoveryItem& item) { return item.id(); });
}

std::optional<QByteArray> FileRecoveryRecordList::selectedID() const
{
    const int row = selectedRow();
    // The check must precede item(), which expects a valid row.
    if (row < 0)
        return std::nullopt;
    return m_model->item(row).id();
}

void FileRecoveryRecordList::setAppearance(const FileRecoverySheetColors& colors, const AppLocalization& localization)
{
    m_model->colors = colors;
    // Only the address is kept, so the localization must outlive its use by this list.
    m_model->localization = &localization;
    // Row heights follow the fonts and texts, which a new locale changes.
    scheduleDelayedItemsLayout();
    // Colors may change while all heights stay the same, so a repaint is requested in addition to
    // the new layout.
    viewport()->update();
}

QStringList FileRecoveryRecordList::rowTexts(int row) const
{
    // The row must exist, and setAppearance must have been called.
    return m_model->rowTexts(row);
}

} // namespace lumaroo
