/*
 * Lays out a header with a refresh button over a scrolling column that holds a foldable group of
 * check boxes and the cards below it. The constructor builds the fixed widgets, and refresh()
 * replaces the cards with new ones made from m_source.cards. A click on a check box goes to
 * WorkspacePublishing and redraws nothing by itself; cards and check marks follow when
 * derivedStateChanged or typographyChanged reaches refresh(). The rules group must be in the
 * column before refresh() runs, because the cards are placed by its index.
 */
#include "preview/panels/PreflightPanel.h"

#include "platform/localization/Localization.h"
#include "preview/panels/PanelLayout.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// The system red and orange are fixed colours here; the info mark takes the secondary text colour.
QColor severityColor(PreflightPanel::Severity severity, const PreviewPaneColors& colors)
{
    switch (severity) {
    case PreflightPanel::Severity::error:
        return QColor(255, 59, 48);
    case PreflightPanel::Severity::warning:
        return QColor(255, 149, 0);
    case PreflightPanel::Severity::info:
        return colors.secondaryText;
    }
    return colors.secondaryText;
}

QString severityMark(PreflightPanel::Severity severity)
{
    switch (severity) {
    case PreflightPanel::Severity::error:
        return QStringLiteral("✕");
    case PreflightPanel::Severity::warning:
        return QStringLiteral("⚠");
    case PreflightPanel::Severity::info:
        return QStringLiteral("ⓘ");
    }
    return {};
}

} // namespace

PreflightPanel::PreflightPanel(WorkspacePublishing& publishing, WorkspaceAnnouncements& announcements, Source source,
                               QWidget* parent)
    : QWidget(parent), m_publishing(publishing), m_source(std::move(source))
{
    setAutoFillBackground(true);
    // The theme's pane colour comes from the style sheet, which a plain widget subclass paints only when asked.
    setAttribute(Qt::WA_StyledBackground);
    // A type selector would have to spell the namespace; the name is plainer.
    setObjectName(QStringLiteral("preflightPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_refreshButton = new QToolButton(this);
    m_refreshButton->setObjectName(QStringLiteral("panelButton"));
    m_refreshButton->setText(localizedString(QStringLiteral("command.refreshCheck")));
    m_refreshButton->setToolTip(m_refreshButton->text());
    m_refreshButton->setAccessibleName(m_refreshButton->text());
    m_refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refreshButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a source without a command leaves the button
        // without effect.
        if (m_source.runPreflight) {
            m_source.runPreflight();
        }
    });
    addPanelHeader(layout, this, localizedString(QStringLiteral("command.preflight")), m_refreshButton);

    auto* content = new QWidget(this);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(12);

    m_rulesToggle = new QToolButton(content);
    m_rulesToggle->setObjectName(QStringLiteral("rulesToggle"));
    m_rulesToggle->setCheckable(true);
    m_rulesToggle->setArrowType(Qt::RightArrow);
    m_rulesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_rulesToggle->setText(localizedString(QStringLiteral("section.preflightRules")));
    m_rulesToggle->setAutoRaise(true);
    m_rulesBox = new QWidget(content);
    // The toggle starts unchecked and sends no toggled signal for that state, so the box is hidden
    // by hand to match.
    m_rulesBox->setVisible(false);
    // toggled, unlike clicked, also reports setChecked(), so collapseRules() turns the arrow and
    // hides the box through this same handler.
    connect(m_rulesToggle, &QToolButton::toggled, this, [this](bool expanded) {
        m_rulesToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        m_rulesBox->setVisible(expanded);
    });
    m_list->addWidget(m_rulesToggle);
    m_list->addWidget(m_rulesBox);
    buildRules();
    m_list->addStretch();
    layout->addWidget(panelScrollArea(this, content), 1);

    connect(&announcements, &WorkspaceAnnouncements::derivedStateChanged, this, &PreflightPanel::refresh);
    connect(&announcements, &WorkspaceAnnouncements::typographyChanged, this, &PreflightPanel::refresh);
    // The signals report later changes, so the first cards are drawn here, with m_colors at its
    // default until setColors() is called.
    refresh();
}

void PreflightPanel::buildRules()
{
    auto* rules = new QVBoxLayout(m_rulesBox);
    rules->setContentsMargins(0, 6, 0, 0);
    rules->setSpacing(6);
    for (const Rule& rule : m_source.rules) {
        auto* toggle = new QCheckBox(rule.title, m_rulesBox);
        toggle->setProperty("ruleID", rule.id);
        // clicked is sent for the user's action and not for setChecked(), so refresh() can set the
        // boxes without writing the setting back.
        connect(toggle, &QCheckBox::clicked, this,
                [this, id = rule.id](bool on) { m_publishing.setPreflightRuleEnabled(id, on); });
        rules->addWidget(toggle);
        m_ruleSwitches.append(toggle);
    }
}

void PreflightPanel::setColors(const PreviewPaneColors& colors)
{
    // Stored before refresh(), because makeCard() writes the severity colour into the mark's own
    // style sheet; an existing card keeps the old colour until it is rebuilt.
    m_colors = colors;
    // arg() binds to the literal alone, so percent signs in the shared sheet stay as they are. The
    // selectors match the object names given in makeCard() and the constructor.
    setStyleSheet(panelStyleSheet(QStringLiteral("preflightPanel"), colors) +
                  QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: 8px; } "
                                 "QToolButton#rulesToggle { color: %3; font-size: 11px; font-weight: 600; "
                                 "border: none; }")
                      .arg(styleSheetColor(colors.cardFill), styleSheetColor(colors.border),
                           styleSheetColor(colors.secondaryText)));
    refresh();
}

// The cards are deleted and made again, so pointers obtained earlier from cardWidgets() dangle
// after this call; the check boxes are kept and just set.
void PreflightPanel::refresh()
{
    const QSet<QString>& disabled = m_publishing.disabledPreflightRuleIDs();
    for (QCheckBox* toggle : std::as_const(m_ruleSwitches)) {
        toggle->setChecked(!disabled.contains(toggle->property("ruleID").toString()));
    }
    // Deleting a widget also takes it out of its layout, so the old cards no longer count when the
    // insert position is worked out.
    for (QWidget* card : std::as_const(m_cards)) {
        delete card;
    }
    m_cards.clear();
    const QList<Card> cards = m_source.cards ? m_source.cards() : QList<Card>();
    // Cards go after the rules group and before the closing stretch.
    int position = m_list->indexOf(m_rulesBox) + 1;
    // With the toggle at index 0 and the box at 1, the first card goes to 2 and the next to 3,
    // while the stretch moves on behind them.
    for (const Card& card : cards) {
        QWidget* widget = makeCard(card);
        m_list->insertWidget(position++, widget);
        m_cards.append(widget);
    }
}

// The frame starts as a child of the panel, and inserting it into m_list hands it to the widget
// that layout manages. The labels belong to the frame and go with it.
QWidget* PreflightPanel::makeCard(const Card& card)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("card"));
    frame->setProperty("issueID", card.id);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* mark = new QLabel(severityMark(card.severity), frame);
    mark->setObjectName(QStringLiteral("severity"));
    mark->setFixedWidth(18);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mark->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(severityColor(card.severity, m_colors))));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(card.title, frame);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* detail = new QLabel(card.detail, frame);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(detail);
    // The stretch of 1 gives the texts the width left beside the 18-pixel mark, within which they
    // wrap.
    row->addLayout(texts, 1);
    return frame;
}

void PreflightPanel::collapseRules()
{
    m_rulesToggle->setChecked(false);
}

bool PreflightPanel::areRulesExpanded() const
{
    // Reads the check state, not the box's visibility, which would be false whenever the panel
    // itself is hidden.
    return m_rulesToggle->isChecked();
}

} // namespace lumaroo
