/*
 * Connects three buttons to three member functions of WorkspaceExternalChanges through one table,
 * and passes the chosen one the clock's time. The banner never shows or hides itself: isPresented
 * works out from the status and the tabs whether it belongs on screen, and being static it needs
 * no banner to exist. Painting only lays the tint behind the child widgets.
 */
#include "ui/content/ExternalChangeBanner.h"

#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace lumaroo {

namespace {

// The system's orange, laid thinly over the window so the text keeps the theme's colour.
const QColor bannerTint = QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.16f);

} // namespace

ExternalChangeBanner::ExternalChangeBanner(WorkspaceExternalChanges& externalChanges, const Clock& clock,
                                           QWidget* parent)
    : QWidget(parent), m_externalChanges(externalChanges), m_clock(clock), m_prompt(new QLabel(this)),
      m_loadExternal(new QPushButton(this)), m_keepMine(new QPushButton(this)), m_saveMine(new QPushButton(this))
{
    setObjectName(QStringLiteral("externalChangeBanner"));
    m_prompt->setObjectName(QStringLiteral("externalChange.prompt"));
    m_prompt->setText(localizedString(QStringLiteral("externalChange.prompt")));
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    QFont callout = m_prompt->font();
    // Slightly smaller than the inherited font: 13 points become 12.22.
    callout.setPointSizeF(callout.pointSizeF() * 0.94);
    m_prompt->setFont(callout);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    // The prompt alone has a stretch factor, so it takes the spare width and wraps while the
    // buttons keep their natural size.
    row->addWidget(m_prompt, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    using Choice = void (WorkspaceExternalChanges::*)(const QDateTime&);
    // The order of the entries is the order of the buttons in the row, and each key serves as both
    // object name and text key.
    const std::pair<QPushButton*, std::pair<const char*, Choice>> buttons[] = {
        {m_loadExternal, {"externalChange.loadExternal", &WorkspaceExternalChanges::chooseLoadExternal}},
        {m_keepMine, {"externalChange.keepMine", &WorkspaceExternalChanges::chooseKeepMine}},
        {m_saveMine, {"externalChange.saveMine", &WorkspaceExternalChanges::chooseSaveMine}},
    };
    for (const auto& [button, entry] : buttons) {
        const QString key = QString::fromLatin1(entry.first);
        // Copied into a plain local because a lambda in C++17 cannot capture a structured binding.
        // The time, by contrast, is read inside the lambda, at the click.
        const Choice choice = entry.second;
        button->setObjectName(key);
        button->setText(localizedString(key));
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QPushButton::clicked, this,
                [this, choice] { (m_externalChanges.*choice)(m_clock.now()); });
    }
}

bool ExternalChangeBanner::isPresented(const WorkspaceStatus& status, const WorkspaceTabs& tabs)
{
    // An absent prompt answers false before the comparison, so having neither a prompt nor an
    // active tab never counts as a match.
    const std::optional<QUuid>& prompt = status.externalChangePromptDocumentID();
    return prompt && prompt == tabs.activeSessionID();
}

void ExternalChangeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), bannerTint);
}

} // namespace lumaroo
