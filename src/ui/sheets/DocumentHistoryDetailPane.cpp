/*
 * Builds the detail side of the history sheet and keeps it in step with one stored row. The sheet
 * hands in a row and the busy and in-use state; clicks go back out as signals, and nothing here
 * acts on a record. The source path is drawn from the stored row, so it can be redrawn whenever
 * the font, the colours or the language change.
 */
#include "ui/sheets/DocumentHistoryDetailPane.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SelectableText.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

// The heading is created before the title and the badge because it is their parent; the members'
// declaration order in the class ensures this.
DocumentHistoryDetailPane::DocumentHistoryDetailPane(QWidget* parent)
    : QWidget(parent), m_heading(new QWidget(this)), m_title(sheetPlainLabel(m_heading, "title", true)),
      m_badge(sheetPlainLabel(m_heading, "badge", true)), m_sourcePath(new SelectableText(this)),
      m_preview(new QPlainTextEdit(this)), m_openCopy(sheetButton(this, "file.recovery.manager.openCopy")),
      m_remove(sheetButton(this, "history.manager.remove")),
      m_inUse(sheetPlainLabel(this, "history.manager.openDocument", true))
{
    setObjectName(QStringLiteral("documentHistoryDetail"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);

    auto* heading = new QVBoxLayout(m_heading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(4);
    heading->addWidget(m_title);
    heading->addWidget(m_badge);
    m_badge->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_heading);

    m_sourcePath->setObjectName(QStringLiteral("sourcePath"));
    stack->addWidget(m_sourcePath);

    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setReadOnly(true);
    m_preview->setUndoRedoEnabled(false);
    // This has to follow setReadOnly, which sets the interaction flags itself; the keyboard
    // selection added here would otherwise be lost.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar stays, so that a long text is seen to go on below.
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The preview alone has a stretch factor, so it takes the spare height.
    stack->addWidget(m_preview, 1);

    auto* actions = new QHBoxLayout;
    actions->addWidget(m_openCopy);
    actions->addStretch(1);
    actions->addWidget(m_remove);
    stack->addLayout(actions);

    m_inUse->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_inUse);

    connect(m_openCopy, &QPushButton::clicked, this, &DocumentHistoryDetailPane::openCopyRequested);
    connect(m_remove, &QPushButton::clicked, this, &DocumentHistoryDetailPane::removeRequested);
    // Sets the fonts and the path's text for the first time, before any row has been given.
    refreshAppearance();
}

void DocumentHistoryDetailPane::setRow(const DocumentHistoryRecordList::Row& row)
{
    // Setting the same path again would drop what the user has selected in it.
    const bool pathChanged = row.item.sourcePath != m_row.item.sourcePath;
    // The stored row is replaced only after the comparison above, and before showSourcePath, which
    // reads the path from it. Two records without a path compare equal, so moving between them
    // leaves the untitled text as it is.
    m_row = row;
    // The heading is one element to assistive tools: the combined title, named by the persistence identity.
    m_heading->setObjectName(documentHistoryIdentifier("document-history.detail.", row.presentation.persistenceID));
    m_heading->setAccessibleName(row.presentation.accessibleTitle);
    m_title->setText(row.item.title);
    m_badge->setText(row.presentation.badge.value_or(QString()));
    // Hiding the badge takes it out of the layout, so a record without one leaves no gap under its
    // title.
    m_badge->setVisible(row.presentation.badge.has_value());
    if (pathChanged)
        showSourcePath();
    if (m_preview->toPlainText() != row.item.preview)
        m_preview->setPlainText(row.item.preview);
}

// Busy disables both buttons, while in use disables only Remove. An idle manager with a record in
// use therefore still offers Open copy, with the caption shown below.
void DocumentHistoryDetailPane::setState(bool busy, bool inUse)
{
    m_openCopy->setEnabled(!busy);
    m_remove->setEnabled(!busy && !inUse);
    m_inUse->setVisible(inUse);
}

void DocumentHistoryDetailPane::refreshAppearance()
{
    // Each style is derived from the pane's own font, not from the label's current one, so
    // repeated calls do not build on each other.
    const QFont body = font();
    m_title->setFont(sheetFont(SheetTextStyle::headline, body));
    m_badge->setFont(sheetFont(SheetTextStyle::caption, body, QFont::Normal, true));
    m_preview->setFont(sheetFont(SheetTextStyle::body, body, QFont::Normal, true));
    m_inUse->setFont(sheetFont(SheetTextStyle::caption, body));
    m_openCopy->setText(localizedString(QStringLiteral("file.recovery.manager.openCopy")));
    m_remove->setText(localizedString(QStringLiteral("history.manager.remove")));
    m_inUse->setText(localizedString(QStringLiteral("history.manager.openDocument")));
    showSourcePath();
}

void DocumentHistoryDetailPane::changeEvent(QEvent* event)
{
    // Changes of other kinds, such as a new language, get no refresh here; for those
    // refreshAppearance has to be called from outside.
    QWidget::changeEvent(event);
    // The texts' styles derive from the window's font, and the path is drawn in its text colour.
    if (event->type() == QEvent::FontChange)
        refreshAppearance();
    else if (event->type() == QEvent::PaletteChange)
        showSourcePath();
}

void DocumentHistoryDetailPane::showSourcePath()
{
    const QString path = m_row.item.sourcePath.value_or(localizedString(QStringLiteral("document.untitled")));
    // The colour is passed as a value, unlike the badge and the caption, which name a palette role
    // and follow a new palette by themselves. That is why a palette change has to come back
    // through here.
    m_sourcePath->setText(path, sheetFont(SheetTextStyle::caption, font()), palette().color(QPalette::WindowText));
}

} // namespace lumaroo
