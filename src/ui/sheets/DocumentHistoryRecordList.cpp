#include "ui/sheets/DocumentHistoryRecordList.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/TwoLinePathLabel.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QLabel>
#include <QPainter>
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
    explicit RecordRowDelegate(SheetRecordList& view) : QStyledItemDelegate(&view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const QWidget* row = m_view.indexWidget(index);
        const int height =
            row ? row->heightForWidth(m_view.rowRoom() - 2 * rowInset) : 2 * QFontMetrics(m_view.font()).lineSpacing();
        return {m_view.viewport()->width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        SheetRecordList::paintRowWash(*painter, option, option.rect.adjusted(rowInset, 0, -rowInset, 0),
                                      option.palette.color(QPalette::Highlight), option.palette.color(QPalette::Text));
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(rowInset, 0, -rowInset, 0));
    }

private:
    SheetRecordList& m_view;
};

} // namespace

DocumentHistoryRecordList::DocumentHistoryRecordList(QWidget* parent)
    : SheetRecordList(parent), m_model(new DocumentHistoryRecordModel(this))
{
    setObjectName(QStringLiteral("documentHistoryRecords"));
    setModel(m_model);
    setItemDelegate(new RecordRowDelegate(*this));
    connect(this, &SheetRecordList::rowChosen, this, [this] { emit selectedIDChanged(selectedID()); });
}

void DocumentHistoryRecordList::setRows(const QList<Row>& rows, bool force)
{
    if (!force && rows == m_model->rows())
        return;
    withoutReporting([&] {
        m_model->setRows(rows);
        makeRowWidgets();
    });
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
    selectRow(rowOf(id));
}

int DocumentHistoryRecordList::rowOf(const std::optional<QUuid>& id) const
{
    return sheetRecordRow(m_model->rows(), id, [](const Row& row) { return row.item.id(); });
}

std::optional<QUuid> DocumentHistoryRecordList::selectedID() const
{
    const int row = selectedRow();
    if (row < 0)
        return std::nullopt;
    return m_model->rows()[row].item.id();
}

QWidget* DocumentHistoryRecordList::rowWidget(int row) const
{
    return indexWidget(m_model->index(row));
}

} // namespace lumaroo
