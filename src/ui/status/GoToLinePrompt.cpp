#include "ui/status/GoToLinePrompt.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/status/GoToLineInput.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/find/WorkspaceFind.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace lumaroo {

namespace {

// The prompt reads any 64-bit line; the document has at most int lines, so a larger one means its last.
int clampedToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 1, std::numeric_limits<int>::max()));
}

} // namespace

GoToLinePrompt::GoToLinePrompt(WorkspaceFind& find, WorkspaceSheets& sheets, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_find(find), m_sheets(sheets), m_field(new PasteFriendlyTextField(this)),
      m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("goToLinePrompt"));
    m_field->setObjectName(QStringLiteral("goToLineField"));
    m_field->setFixedWidth(fieldWidth);
    m_field->setPlaceholderText(localizedString(QStringLiteral("goToLine.placeholder")));
    m_hint->setObjectName(QStringLiteral("goToLineHint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setText(localizedString(QStringLiteral("goToLine.hint")));
    m_hint->setFont(sheetFont(SheetTextStyle::caption, font()));
    m_hint->setForegroundRole(QPalette::PlaceholderText);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(m_field, 0, Qt::AlignLeft);
    column->addWidget(m_hint, 0, Qt::AlignLeft);

    connect(m_field, &QLineEdit::returnPressed, this, &GoToLinePrompt::submit);
}

void GoToLinePrompt::present(const QPoint& topLeft)
{
    // The texts follow the language of the moment the prompt opens.
    m_field->setPlaceholderText(localizedString(QStringLiteral("goToLine.placeholder")));
    m_hint->setText(localizedString(QStringLiteral("goToLine.hint")));
    m_field->clear();
    move(topLeft);
    // A popup gives the keyboard to its focus widget when it opens.
    m_field->setFocus(Qt::PopupFocusReason);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void GoToLinePrompt::submit()
{
    const std::optional<std::pair<qint64, qint64>> target = parseGoToLineInput(m_field->text());
    if (!target) {
        QApplication::beep();
        return;
    }
    // A successful jump clears the workspace's flag, and the status bar closes the prompt; a refused one
    // leaves both as they are, with the workspace's message saying why.
    m_find.jumpToLine(clampedToInt(target->first), clampedToInt(target->second));
}

void GoToLinePrompt::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GoToLinePrompt::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed from outside (a click elsewhere, Escape): the workspace learns that it no longer shows.
    if (m_sheets.isGoToLinePromptVisible())
        m_sheets.setIsGoToLinePromptVisible(false);
}

} // namespace lumaroo
