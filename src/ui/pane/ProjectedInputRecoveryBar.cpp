#include "ui/pane/ProjectedInputRecoveryBar.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SheetTextStyle.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace lumaroo {

namespace {

// The desktop's orange, faint enough that the bar reads as a notice rather than an error.
const QColor barTint(255, 149, 0, 31);

} // namespace

ProjectedInputRecoveryBar::ProjectedInputRecoveryBar(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_message(new QLabel(this)), m_open(new QPushButton(this)),
      m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("projectedInputRecoveryBar"));
    m_message->setObjectName(QStringLiteral("projectedRecoveryBar.message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(sheetFont(SheetTextStyle::callout, m_message->font()));
    m_open->setObjectName(QStringLiteral("projectedRecoveryBar.open"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(m_message);
    row->addStretch(1);
    row->addWidget(m_open);
    connect(m_open, &QPushButton::clicked, &m_workspace, [this] { m_workspace.openProjectedRecovery(); });

    // The store's lists announce through the recovery group; the editors' input with the general change. A visual
    // editor announces from inside its own input handling, before it knows whether an input method is composing:
    // the bar looks once that handling has ended, and once for a burst of changes.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ProjectedInputRecoveryBar::refresh);
    for (auto signal : {&MarkdownWorkspace::recoveryChanged, &MarkdownWorkspace::workspaceChanged,
                        &MarkdownWorkspace::sessionsChanged, &MarkdownWorkspace::languageChanged}) {
        connect(&m_workspace, signal, m_refreshTimer, qOverload<>(&QTimer::start));
    }
    refresh();
}

void ProjectedInputRecoveryBar::refresh()
{
    m_message->setText(localizedString(QStringLiteral("visual.recovery.banner")));
    m_open->setText(localizedString(QStringLiteral("visual.recovery.open")));
    setVisible(m_workspace.hasPendingRecoveryInput());
}

void ProjectedInputRecoveryBar::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(rect(), barTint);
    QWidget::paintEvent(event);
}

} // namespace lumaroo
