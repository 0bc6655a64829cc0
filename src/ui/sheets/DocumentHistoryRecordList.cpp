#include "ui/sheets/DocumentHistoryRecordList.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/TwoLinePathLabel.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int rowInset = 4;       // between the column's edge and a row's rounded fill
constexpr int rowPadding = 8;     // between a row's fill and its texts
constexpr int verticalMargin = 6; // above and below a row's texts
constexpr int rowSpacing = 4;     // between the texts of a row
constexpr int titleLines = 2;

constexpr int idRole = Qt::UserRole + 1;

// The lines the text takes at the width, the last of them elided when more than maxLines would be needed.
QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || text.isEmpty())
        return {text};
    QStringList lines;
    QList<int> starts;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        const QString rest = text.mid(starts[maxLines - 1]).simplified();
        lines.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

// A text in at most a few lines, the last one cut at its end when the text needs more.
class ClampedLabel final : public QLabel {
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent)
        : QLabel(parent), m_text(text), m_maxLines(maxLines)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        relayout();
    }

    const QString& fullText() const { return m_text; }
    int lineCount(int width) const { return int(clampedLines(m_text, font(), width, m_maxLines).size()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            relayout();
    }

private:
    void relayout() { setText(clampedLines(m_text, font(), contentsRect().width(), m_maxLines).join(u'\n')); }

    QString m_text;
    int m_maxLines;
};

QLabel* secondaryLabel(QLabel* label)
{
    // The window's own secondary text colour, which follows its appearance.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One row as its assistive tools see it: the title, the badge of a recovery copy, the source path or
// "untitled". It lets the mouse through to the list, which selects.
class RecordRowWidget final : public QWidget {
public:
    RecordRowWidget(const DocumentHistoryRecordList::Row& row, const QFont& body, QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(documentHistoryIdentifier("document-history.row.", row.presentation.persistenceID));
        setAccessibleName(row.presentation.accessibleTitle);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(rowPadding, verticalMargin, rowPadding, verticalMargin);
        stack->setSpacing(rowSpacing);

        m_title = new ClampedLabel(row.item.title, titleLines, this);
        m_title->setObjectName(QStringLiteral("title"));
        m_title->setFont(sheetFont(SheetTextStyle::body, body));
        stack->addWidget(m_title);
        if (row.presentation.badge) {
            m_badge = secondaryLabel(new QLabel(*row.presentation.badge, this));
            m_badge->setObjectName(QStringLiteral("badge"));
            m_badge->setTextFormat(Qt::PlainText);
            m_badge->setFont(sheetFont(SheetTextStyle::caption, body, QFont::Normal, true));
            stack->addWidget(m_badge);
        }
        m_path = new TwoLinePathLabel(this);
        secondaryLabel(m_path);
        m_path->setObjectName(QStringLiteral("sourcePath"));
        m_path->setFont(sheetFont(SheetTextStyle::caption, body));
        m_path->setPath(row.item.sourcePath.value_or(localizedString(QStringLiteral("document.untitled"))));
        stack->addWidget(m_path);
        stack->addStretch(1);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const int inner = width - 2 * rowPadding;
        int height = 2 * verticalMargin + m_title->lineCount(inner) * QFontMetrics(m_title->font()).lineSpacing();
        if (m_badge)
            height += rowSpacing + QFontMetrics(m_badge->font()).lineSpacing();
        // The path label breaks a path that does not fit in one line into two.
        const QFontMetrics path(m_path->font());
        const bool oneLine = path.horizontalAdvance(m_path->path()) <= inner - 2;
        return height + rowSpacing + (oneLine ? 1 : 2) * path.lineSpacing();
    }

private:
    ClampedLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    TwoLinePathLabel* m_path = nullptr;
};

} // namespace

QString documentHistoryIdentifier(const char* prefix, const QUuid& persistenceID)
{
    return QString::fromLatin1(prefix) + persistenceID.toString(QUuid::WithoutBraces).toUpper();
}

// The published items as rows; each row's identity is its record's id.
class DocumentHistoryRecordModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const DocumentHistoryRecordList::Row& row = m_rows[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return row.item.title;
        case Qt::AccessibleTextRole:
            return row.presentation.accessibleTitle;
        case Qt::ToolTipRole:
            // The whole path, which the row may show cut.
            return row.item.sourcePath ? QVariant(*row.item.sourcePath) : QVariant();
        case idRole:
            return row.item.id();
        default:
            return {};
        }
    }

    void setRows(const QList<DocumentHistoryRecordList::Row>& rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

    const QList<DocumentHistoryRecordList::Row>& rows() const { return m_rows; }

private:
    QList<DocumentHistoryRecordList::Row> m_rows;
};

namespace {

// Sizes each row by its widget and draws the selection as a rounded wash under it.
class RecordRowDelegate final : public QStyledItemDelegate {
public:
    explicit RecordRowDelegate(QListView& view) : QStyledItemDelegate(&view), m_view(view) {}

    // The room for a row leaves out the scroll bar whether it shows or not, so that a bar that comes or
    // goes never changes how a row wraps.
    int rowWidth() const
    {
        return m_view.width() - 2 * m_view.frameWidth() -
               m_view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_view) - 2 * rowInset;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const QWidget* row = m_view.indexWidget(index);
        const int height = row ? row->heightForWidth(rowWidth()) : 2 * QFontMetrics(m_view.font()).lineSpacing();
        return {m_view.viewport()->width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (!selected && !hovered)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor wash = selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Text);
        wash.setAlphaF(selected ? 0.24f : 0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect.adjusted(rowInset, 0, -rowInset, 0)), 6, 6);
        painter->fillPath(path, wash);
        painter->restore();
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(rowInset, 0, -rowInset, 0));
    }

private:
    QListView& m_view;
};

} // namespace

DocumentHistoryRecordList::DocumentHistoryRecordList(QWidget* parent)
    : QListView(parent), m_model(new DocumentHistoryRecordModel(this))
{
    setObjectName(QStringLiteral("documentHistoryRecords"));
    setModel(m_model);
    setItemDelegate(new RecordRowDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setSpacing(1);
    setMouseTracking(true);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DocumentHistoryRecordList::selectionMoved);
}

void DocumentHistoryRecordList::setRows(const QList<Row>& rows, bool force)
{
    if (!force && rows == m_model->rows())
        return;
    m_settingSelection = true;
    m_model->setRows(rows);
    makeRowWidgets();
    m_settingSelection = false;
}

const QList<DocumentHistoryRecordList::Row>& DocumentHistoryRecordList::rows() const
{
    return m_model->rows();
}

void DocumentHistoryRecordList::makeRowWidgets()
{
    // A reset of the model has dropped the widgets of the rows before it.
    const QList<Row>& rows = m_model->rows();
    for (int row = 0; row < rows.size(); ++row)
        setIndexWidget(m_model->index(row), new RecordRowWidget(rows[row], font(), viewport()));
    doItemsLayout();
}

void DocumentHistoryRecordList::setSelectedID(const std::optional<QUuid>& id)
{
    m_settingSelection = true;
    const QList<Row>& rows = m_model->rows();
    int found = -1;
    for (int row = 0; id && row < rows.size(); ++row) {
        if (rows[row].item.id() == *id) {
            found = row;
            break;
        }
    }
    if (found < 0) {
        selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(found);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    m_settingSelection = false;
}

std::optional<QUuid> DocumentHistoryRecordList::selectedID() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().data(idRole).toUuid();
}

QWidget* DocumentHistoryRecordList::rowWidget(int row) const
{
    return indexWidget(m_model->index(row));
}

void DocumentHistoryRecordList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A row's height follows how its texts wrap at the list's width; the list only lays its rows out
    // again by itself when they grow downwards.
    if (event->size().width() != event->oldSize().width())
        doItemsLayout();
}

void DocumentHistoryRecordList::selectionMoved()
{
    if (m_settingSelection)
        return;
    emit selectedIDChanged(selectedID());
}

} // namespace lumaroo
