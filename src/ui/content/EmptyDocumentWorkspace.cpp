/*
 * Builds the whole page in the constructor: title and detail text, a row of three buttons and a
 * row for the sample button. The first and last buttons call the callbacks handed in, the two
 * opening buttons call the workspace's commands. Every text is looked up once, here, and
 * afterwards the object only hands out its button pointers.
 */
#include "ui/content/EmptyDocumentWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

EmptyDocumentWorkspace::EmptyDocumentWorkspace(WorkspaceCommands& commands, std::function<void()> newDocument,
                                               std::function<void()> openWelcomeSample, QWidget* parent)
    : QWidget(parent), m_new(new QPushButton(localizedString(QStringLiteral("command.newDocument")))),
      m_open(new QPushButton(localizedString(QStringLiteral("command.open")))),
      m_openProject(new QPushButton(localizedString(QStringLiteral("command.openProjectFolder")))),
      m_sample(new QPushButton(localizedString(QStringLiteral("command.newSampleDocument"))))
{
    setObjectName(QStringLiteral("emptyDocumentWorkspace"));
    auto* outer = new QVBoxLayout(this);
    // Created without a parent, like the labels and buttons put into it; they become children of
    // this widget when the column joins the outer layout at the end.
    auto* column = new QVBoxLayout;
    column->setSpacing(18);
    column->setContentsMargins(32, 32, 32, 32);

    auto* title = new QLabel(localizedString(QStringLiteral("document.noOpen.title")));
    title->setObjectName(QStringLiteral("emptyTitle"));
    QFont titleFont = title->font();
    // Relative to the label's own font, so a 12 point default gives an 18 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* detail = new QLabel(localizedString(QStringLiteral("document.noOpen.detail")));
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    detail->setMaximumWidth(560);
    column->addWidget(title);
    column->addWidget(detail);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    for (QPushButton* button : {m_new, m_open, m_openProject})
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* sampleRow = new QHBoxLayout;
    sampleRow->addStretch(1);
    sampleRow->addWidget(m_sample);
    sampleRow->addStretch(1);
    column->addLayout(sampleRow);

    m_new->setDefault(true);
    // Must come after the button's text is set, because setting a text on a Qt button replaces its
    // shortcut.
    m_new->setShortcut(QKeySequence::New);
    m_sample->setToolTip(localizedString(QStringLiteral("help.newSampleDocument")));
    // Called without a check, so the host must pass callbacks that are not empty; the same holds
    // for the sample.
    connect(m_new, &QPushButton::clicked, this, [newDocument = std::move(newDocument)] { newDocument(); });
    connect(m_sample, &QPushButton::clicked, this,
            [openWelcomeSample = std::move(openWelcomeSample)] { openWelcomeSample(); });
    // The commands are captured by reference and have to outlive this widget.
    connect(m_open, &QPushButton::clicked, this, [&commands] { commands.openDocumentCommand(); });
    connect(m_openProject, &QPushButton::clicked, this, [&commands] { commands.openProjectCommand(); });

    // Equal stretches above and below keep the column vertically centred at any height.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
}

} // namespace lumaroo
