/*
 * Edits a copy of a Markdown table in a grid of fields and hands it over on apply. Typing and
 * picking write single values into m_model, while adding or removing a row or column changes
 * m_model and then rebuilds the grid from it. Theme and language changes instead update the
 * existing widgets in place, through the lists that rebuildGrid refills. The request held by
 * WorkspaceSheets ties the sheet to the workspace: maker builds the sheet from it, and reject
 * clears it if it is still the same one.
 */
#include "ui/sheets/TableEditorSheet.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "ui/sidebar/SidebarPalette.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumaroo {

namespace {

// The limits, in pixels, between which widthFor keeps the sheet.
constexpr int narrowestSheet = 560;
constexpr int widestSheet = 960;
// The room a row's remove button takes, kept free at the end of the picker and header rows too.
constexpr int trailingSpace = 36;

// The automatic alignment leaves the switch for the fallback icon at the end. Without a default
// label, a compiler can warn when an alignment is added but not handled here.
QString symbolName(MarkdownTableAlignment alignment)
{
    switch (alignment) {
    case MarkdownTableAlignment::automatic:
        break;
    case MarkdownTableAlignment::left:
        return QStringLiteral("text.alignleft");
    case MarkdownTableAlignment::center:
        return QStringLiteral("text.aligncenter");
    case MarkdownTableAlignment::right:
        return QStringLiteral("text.alignright");
    }
    return QStringLiteral("minus");
}

// Reads the stored theme on each call, so a grid rebuilt after a theme change gets the current
// colours.
SidebarPalette sidebarPalette(const UserDefaults& defaults)
{
    return SidebarPalette::forTheme(storedInterfaceTheme(defaults), defaults);
}

} // namespace

// The model is copied from m_request and not from the parameter, which has been moved from by
// then; this relies on m_request being declared before m_model.
TableEditorSheet::TableEditorSheet(WorkspaceFormatting& formatting, WorkspaceSheets& sheets, UserDefaults& defaults,
                                   WorkspaceAnnouncements& announcements, TableEditorRequest request, double cellWidth,
                                   int maxColumns, int maxRows, QWidget* parent)
    : QDialog(parent), m_formatting(formatting), m_sheets(sheets), m_defaults(defaults), m_request(std::move(request)),
      m_model(m_request.model), m_cellWidth(cellWidth), m_maxColumns(maxColumns), m_maxRows(maxRows)
{
    setObjectName(QStringLiteral("tableEditorSheet"));
    setSizeGripEnabled(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Header, dividers and footer have to exist before the connections and refreshes below, which
    // use their labels, lines and buttons.
    column->addWidget(makeHeader());
    column->addWidget(divider());
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tableEditorGrid"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The sheet paints its own background, translucent in the crystal theme; the grid lets it show.
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    column->addWidget(divider());
    column->addWidget(makeFooter());

    connect(m_addRow, &QPushButton::clicked, this, &TableEditorSheet::addRow);
    connect(m_addColumn, &QPushButton::clicked, this, &TableEditorSheet::addColumn);
    connect(m_removeColumn, &QPushButton::clicked, this, &TableEditorSheet::removeLastColumn);
    connect(m_cancel, &QPushButton::clicked, this, &TableEditorSheet::reject);
    connect(m_apply, &QPushButton::clicked, this, &TableEditorSheet::apply);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &TableEditorSheet::refreshTexts);
    // The signal carries the key that changed; a change to a key other than these two leaves the
    // sheet's look alone.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAppearance();
    });

    // The order matters: refreshAppearance fills m_colors, from which rebuildGrid then draws the
    // picker icons.
    refreshAppearance();
    rebuildGrid();
    refreshTexts();
}

TableEditorSheet::~TableEditorSheet() = default;

// The returned function holds references, so the four objects must outlive it. It looks at the
// request when it is called, not when it is made.
MainWindowSheetMakers::Maker TableEditorSheet::maker(WorkspaceFormatting& formatting, WorkspaceSheets& sheets,
                                                     UserDefaults& defaults, WorkspaceAnnouncements& announcements)
{
    return [&formatting, &sheets, &defaults, &announcements](QWidget* parent) -> QDialog* {
        const std::optional<TableEditorRequest>& request = sheets.tableEditorRequest();
        if (!request)
            return nullptr;
        // The sheet gets its own copy of the request and can still use it after the workspace has
        // cleared or replaced the one it holds.
        return new TableEditorSheet(formatting, sheets, defaults, announcements, *request,
                                    TableEditorSheet::defaultCellWidth, TableEditorSheet::defaultMaxColumns,
                                    TableEditorSheet::defaultMaxRows, parent);
    };
}

// Each column counts as its cell width plus 14, and 120 is added once for the rest. With cells of
// 150, 3 columns give 164 * 3 + 120 = 612. 2 columns give 448, which is raised to 560, and 6 give
// 1104, which is cut to 960, leaving the scroll area to reach the remainder.
int TableEditorSheet::widthFor(qsizetype columnCount, double cellWidth)
{
    const double wanted = (cellWidth + 14) * double(columnCount) + 120;
    return int(std::lround(std::clamp(wanted, double(narrowestSheet), double(widestSheet))));
}

// Creates the two labels without texts or fonts; refreshTexts and refreshAppearance supply those,
// at the start and after each change.
QWidget* TableEditorSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(3);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("tableEditorTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName(QStringLiteral("table.editor.subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    stack->addWidget(m_title);
    stack->addWidget(m_subtitle);
    return header;
}

// The key becomes the object name, and refreshTexts uses the same key to look up the button's
// text. The sheet is the parent only until makeFooter's layout moves the button into the footer.
QPushButton* TableEditorSheet::footerButton(const char* key)
{
    auto* push = new QPushButton(this);
    push->setObjectName(QString::fromLatin1(key));
    // Return belongs to Apply alone, wherever the focus is.
    push->setAutoDefault(false);
    push->setDefault(false);
    return push;
}

QWidget* TableEditorSheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    m_addRow = footerButton("table.editor.addRow");
    m_addColumn = footerButton("table.editor.addColumn");
    m_removeColumn = footerButton("table.editor.removeColumn");
    m_cancel = footerButton("command.cancel");
    m_apply = footerButton("table.editor.apply");
    // Turns back on for this one button what footerButton has just turned off.
    m_apply->setDefault(true);
    row->addWidget(m_addRow);
    row->addWidget(m_addColumn);
    row->addWidget(m_removeColumn);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_apply);
    return footer;
}

// Sets no colour: the line is recorded in m_dividers, and the constructor calls refreshAppearance
// after both dividers are made.
QWidget* TableEditorSheet::divider()
{
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("tableEditorDivider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    line->setFixedHeight(1);
    m_dividers.append(line);
    return line;
}

// Builds the whole grid anew from m_model: pickers in grid row 0, header fields in row 1, and body
// row n in row n + 2. Text typed so far is not lost, because the fields store each edit in m_model
// at once.
void TableEditorSheet::rebuildGrid()
{
    // These lists point into the old grid, which is about to go. Left filled, they would lead the
    // refresh methods to deleted widgets.
    m_pickers.clear();
    m_headerFields.clear();
    m_cellFields.clear();
    m_removeRowButtons.clear();

    // Made without a parent, because setWidget below hands it to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tableEditorGridContent"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(8);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    addRowOfAlignmentPickers(grid, content);
    addRowOfHeaderFields(grid, content);
    // Icon and tooltip are made once and shared by the body rows, which spares a lookup per row in
    // a long table.
    const QIcon removeIcon = symbolIcon(QStringLiteral("minus.circle"), sidebarPalette(m_defaults).muted);
    const QString removeTip = localizedString(QStringLiteral("table.editor.removeRow"));
    for (int row = 0; row < m_model.rows.size(); ++row)
        addBodyRow(grid, content, row, removeIcon, removeTip);
    // Columns count from 0, so the header count is the index of the column just past the last
    // field, where the remove buttons stand. Its width is reserved even when the table has no body
    // rows.
    grid->setColumnMinimumWidth(int(m_model.headers.size()), trailingSpace);

    // The old grid may hold the button whose press asked for this; it goes once that press has ended.
    if (QWidget* old = m_scroll->takeWidget()) {
        // Left in place, the old grid would be deleted at once by setWidget. takeWidget gives up
        // its ownership, so the deletion has to be arranged here.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    // This must follow setWidget, which switches the content's background filling on.
    content->setAutoFillBackground(false);
    // The column count may have changed, so the fixed width is worked out again; the height stays
    // the same.
    setFixedSize(widthFor(m_model.headers.size(), m_cellWidth), sheetHeight);
    refreshButtons();
}

// Adds one picker per column. A picker's item index is also the index into
// allMarkdownTableAlignments, and refreshAppearance and refreshTexts rely on that same order when
// they update the items.
void TableEditorSheet::addRowOfAlignmentPickers(QGridLayout* grid, QWidget* content)
{
    const QList<MarkdownTableAlignment> alignments = allMarkdownTableAlignments();
    QList<QIcon> icons;
    QStringList titles;
    for (MarkdownTableAlignment alignment : alignments) {
        icons.append(symbolIcon(symbolName(alignment), m_colors.text));
        titles.append(localizedTitle(alignment, localizedString));
    }
    for (int column = 0; column < m_model.alignments.size(); ++column) {
        auto* picker = new QComboBox(content);
        picker->setObjectName(QStringLiteral("tableEditorAlignment"));
        picker->setFixedWidth(int(m_cellWidth));
        for (int index = 0; index < alignments.size(); ++index)
            picker->addItem(icons[index], titles[index]);
        picker->setCurrentIndex(int(alignments.indexOf(m_model.alignments[column])));
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling a picker writes nothing back. The bounds are tested because a picker of a
        // replaced grid exists until its deferred deletion, when the model may have fewer columns.
        connect(picker, &QComboBox::activated, this, [this, column, alignments](int index) {
            if (column < m_model.alignments.size() && index >= 0 && index < alignments.size())
                m_model.alignments[column] = alignments[index];
        });
        grid->addWidget(picker, 0, column);
        m_pickers.append(picker);
    }
}

// Adds one field per header, each tied to its column number. That number stays right because
// adding or removing a column rebuilds the grid.
void TableEditorSheet::addRowOfHeaderFields(QGridLayout* grid, QWidget* content)
{
    const QFont font = sheetFont(SheetTextStyle::callout, this->font(), QFont::DemiBold);
    for (int column = 0; column < m_model.headers.size(); ++column) {
        auto* field = new QLineEdit(m_model.headers[column], content);
        field->setObjectName(QStringLiteral("tableEditorHeader"));
        field->setFixedWidth(int(m_cellWidth));
        field->setFont(font);
        field->setPlaceholderText(localizedString(QStringLiteral("table.editor.headerPlaceholder")));
        // Unlike textChanged, textEdited reports only what the user does, not text set by code.
        connect(field, &QLineEdit::textEdited, this, [this, column](const QString& text) {
            if (column < m_model.headers.size())
                m_model.headers[column] = text;
        });
        grid->addWidget(field, 1, column);
        m_headerFields.append(field);
    }
}

// Adds the fields and the remove button of one body row. The row index is captured by value in the
// handlers, so it holds only until rows are removed; rebuildGrid then makes new handlers with new
// indexes.
void TableEditorSheet::addBodyRow(QGridLayout* grid, QWidget* content, int row, const QIcon& removeIcon,
                                  const QString& removeTip)
{
    // The headers decide how many fields a row gets. With 3 headers, a row of 2 cells shows 3
    // fields, while a row of 4 shows 3 and keeps its fourth cell in m_model unseen.
    const int columns = int(m_model.headers.size());
    QList<QLineEdit*> fields;
    fields.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        // A row shorter than the header row reads as empty there, and edits of the missing cells go nowhere.
        const QStringList& cells = m_model.rows[row];
        auto* field = new QLineEdit(column < cells.size() ? cells[column] : QString(), content);
        field->setFixedWidth(int(m_cellWidth));
        // Only the one cell changes: the grid stays as it is, however large the table.
        connect(field, &QLineEdit::textEdited, this, [this, row, column](const QString& text) {
            if (row < m_model.rows.size() && column < m_model.rows[row].size())
                m_model.rows[row][column] = text;
        });
        // The offset of 2 skips the picker and header rows.
        grid->addWidget(field, row + 2, column);
        fields.append(field);
    }
    m_cellFields.append(fields);

    auto* remove = new QToolButton(content);
    remove->setObjectName(QStringLiteral("table.editor.removeRow"));
    remove->setAutoRaise(true);
    remove->setIcon(removeIcon);
    remove->setToolTip(removeTip);
    // The same limit as in removeRow. It needs no later update, since a change in the number of
    // rows makes the buttons anew.
    remove->setEnabled(m_model.rows.size() >= 2);
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRow(row); });
    grid->addWidget(remove, row + 2, columns, Qt::AlignLeft | Qt::AlignVCenter);
    m_removeRowButtons.append(remove);
}

// Matches the buttons to the limits that the add and remove methods test themselves. If 25 rows
// arrive with a maximum of 20, adding stays disabled until only 19 are left.
void TableEditorSheet::refreshButtons()
{
    // The limits only hold back growth: a larger table that arrives stays whole.
    m_addRow->setEnabled(m_model.rows.size() < m_maxRows);
    m_addColumn->setEnabled(m_model.headers.size() < m_maxColumns);
    m_removeColumn->setEnabled(m_model.headers.size() >= 2);
}

// Recolours the existing widgets without rebuilding, so the fields keep their focus, cursor and
// text. The constructor calls it before there is a grid, when the picker and button lists are
// still empty.
void TableEditorSheet::refreshAppearance()
{
    const UserDefaults& defaults = m_defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    // Kept as a member because paintEvent and the picker icons of later rebuilds read it too.
    m_colors = FileRecoverySheetColors::of(theme, defaults);
    const SidebarPalette sidebar = SidebarPalette::forTheme(theme, defaults);
    // Set before the subtitle and the dividers are coloured, since their palettes start from what
    // they inherit from the sheet.
    setPalette(m_colors.palette(palette()));
    m_title->setFont(sheetFont(SheetTextStyle::title3, font(), QFont::DemiBold));
    m_subtitle->setFont(sheetFont(SheetTextStyle::caption, font()));
    setSheetTextColor(m_subtitle, sidebar.secondary);
    for (QWidget* line : m_dividers) {
        QPalette colors = line->palette();
        colors.setColor(QPalette::Window, interfaceThemeBorderColor(theme));
        line->setPalette(colors);
    }
    m_addRow->setIcon(symbolIcon(QStringLiteral("plus.rectangle"), m_colors.text));
    m_addColumn->setIcon(symbolIcon(QStringLiteral("plus.rectangle.portrait"), m_colors.text));
    m_removeColumn->setIcon(symbolIcon(QStringLiteral("minus.rectangle.portrait"), m_colors.text));
    const QList<MarkdownTableAlignment> alignments = allMarkdownTableAlignments();
    for (QComboBox* picker : std::as_const(m_pickers)) {
        for (int index = 0; index < alignments.size(); ++index)
            picker->setItemIcon(index, symbolIcon(symbolName(alignments[index]), m_colors.text));
    }
    const QIcon remove = symbolIcon(QStringLiteral("minus.circle"), sidebar.muted);
    for (QToolButton* button : std::as_const(m_removeRowButtons))
        button->setIcon(remove);
    // The background is painted from m_colors, so a repaint is requested even if the palette came
    // out unchanged.
    update();
}

// Puts the current language into the widgets in place. Header and cell texts are the user's and
// stay untouched; of the header fields only the placeholder changes.
void TableEditorSheet::refreshTexts()
{
    // A request with a range to replace gets the title for editing, one without it the title for a
    // new table.
    const QString title = localizedString(m_request.replaceRange ? QStringLiteral("table.editor.titleEdit")
                                                                 : QStringLiteral("table.editor.titleNew"));
    setWindowTitle(title);
    m_title->setText(title);
    m_subtitle->setText(localizedString(QStringLiteral("table.editor.subtitle")));
    m_addRow->setText(localizedString(QStringLiteral("table.editor.addRow")));
    m_addColumn->setText(localizedString(QStringLiteral("table.editor.addColumn")));
    m_removeColumn->setText(localizedString(QStringLiteral("table.editor.removeColumn")));
    m_cancel->setText(localizedString(QStringLiteral("command.cancel")));
    m_apply->setText(localizedString(QStringLiteral("table.editor.apply")));
    const QList<MarkdownTableAlignment> alignments = allMarkdownTableAlignments();
    for (QComboBox* picker : std::as_const(m_pickers)) {
        // Renaming the items, instead of clearing and refilling the picker, keeps the chosen
        // index.
        for (int index = 0; index < alignments.size(); ++index)
            picker->setItemText(index, localizedTitle(alignments[index], localizedString));
    }
    const QString placeholder = localizedString(QStringLiteral("table.editor.headerPlaceholder"));
    for (QLineEdit* field : std::as_const(m_headerFields))
        field->setPlaceholderText(placeholder);
    // Buttons made by a later rebuild look this text up for themselves in rebuildGrid.
    const QString removeTip = localizedString(QStringLiteral("table.editor.removeRow"));
    for (QToolButton* button : std::as_const(m_removeRowButtons))
        button->setToolTip(removeTip);
}

void TableEditorSheet::addRow()
{
    // Tested here as well as in refreshButtons, so the limit does not depend on the button being
    // disabled.
    if (m_model.rows.size() >= m_maxRows)
        return;
    // The new row gets one empty cell per header, so each of its fields has a cell to write to.
    m_model.rows.append(QStringList(m_model.headers.size(), QString()));
    rebuildGrid();
}

void TableEditorSheet::addColumn()
{
    // Columns are counted by the headers, as in refreshButtons and widthFor.
    if (m_model.headers.size() >= m_maxColumns)
        return;
    m_model.addColumn();
    rebuildGrid();
}

void TableEditorSheet::removeLastColumn()
{
    // The last column cannot be removed, so the table keeps at least one.
    if (m_model.headers.size() < 2)
        return;
    m_model.removeLastColumn();
    rebuildGrid();
}

void TableEditorSheet::removeRow(int row)
{
    // The last body row stays, so that a table once given a row keeps one.
    if (m_model.rows.size() < 2 || row < 0 || row >= m_model.rows.size())
        return;
    m_model.rows.removeAt(row);
    // The rows below have moved up: after row 1 of 4 is removed, the former row 2 is row 1. The
    // rebuild gives the handlers their new indexes.
    rebuildGrid();
}

void TableEditorSheet::apply()
{
    // The workspace clears the request when the edit is made, which closes the sheet; a refusal leaves both.
    m_formatting.applyTableEditorResult(m_request, m_model);
}

// Runs for Cancel and for Escape, which QDialog also sends here.
void TableEditorSheet::reject()
{
    // The base call emits its signals before it returns, so a listener may already have cleared
    // the request; that is why the request is read only afterwards.
    QDialog::reject();
    // The window's sheets write the dismissal when they present this sheet; on its own, the sheet does.
    const std::optional<TableEditorRequest>& current = m_sheets.tableEditorRequest();
    // The ids are compared so that a sheet being closed never clears a newer request that has
    // taken the place of its own.
    if (current && current->id == m_request.id)
        m_sheets.setTableEditorRequest(std::nullopt);
}

void TableEditorSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A translucent wash shows over the plain window colour of its scheme, as over a window behind it.
    if (m_colors.background.alpha() < 255)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    // An opaque background covers the sheet by itself, so the fill above is needed only under a
    // translucent one.
    painter.fillRect(rect(), m_colors.background);
}

} // namespace lumaroo
