/*
 * Shows a notice in one row with a settings button and a close button, coloured by the stored
 * interface theme. The text is set once, while applyTheme renews the text and icon colours when
 * either of two defaults changes, and each paint reads the theme anew for the background. Both
 * buttons end in the same dismissal on the writing preferences. Nothing here hides the widget
 * itself; isPresented tells its host whether to show it.
 */
#include "ui/content/PublishingMigrationBanner.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/WritingPreferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace lumaroo {

PublishingMigrationBanner::PublishingMigrationBanner(WritingPreferences& preferences, UserDefaults& defaults,
                                                     std::function<void()> showSettingsWindow, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_defaults(defaults),
      m_showSettingsWindow(std::move(showSettingsWindow)), m_message(new QLabel(this)),
      m_settings(new QPushButton(this)), m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("publishingMigrationBanner"));
    m_message->setObjectName(QStringLiteral("publishingMigrationMessage"));
    // Markup characters in the localized text are shown as they are, not interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setText(localizedString(preferences.publishingMigrationNoticeMessageKey()));
    QFont callout = m_message->font();
    // Slightly smaller than the inherited font: 13 points become 12.22.
    callout.setPointSizeF(callout.pointSizeF() * 0.94);
    m_message->setFont(callout);
    m_settings->setObjectName(QStringLiteral("menuItem.settings"));
    m_settings->setText(localizedString(QStringLiteral("menuItem.settings")));
    m_close->setObjectName(QStringLiteral("publishingMigrationClose"));
    m_close->setAutoRaise(true);
    // The button shows only an icon, so assistive tools need a name from here.
    m_close->setAccessibleName(localizedString(QStringLiteral("command.close")));
    m_close->setToolTip(localizedString(QStringLiteral("command.close")));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // The stretch of 1 gives the message all spare width, and the buttons keep their own.
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addWidget(m_settings, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    // The settings window comes first, so the notice goes only once the writer has somewhere to look.
    connect(m_settings, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; the button then only dismisses the notice.
        if (m_showSettingsWindow)
            m_showSettingsWindow();
        m_preferences.dismissPublishingMigrationNotice();
    });
    connect(m_close, &QToolButton::clicked, this, [this] { m_preferences.dismissPublishingMigrationNotice(); });
    // Both keys take the same path because applyTheme also asks for a repaint, and the background
    // colour is worked out from the defaults.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            applyTheme();
    });
    applyTheme();
}

// Static, so a host can ask before it makes a banner.
bool PublishingMigrationBanner::isPresented(const WritingPreferences& preferences)
{
    return preferences.showsPublishingMigrationNotice();
}

// Light text for the two themes listed first, dark text for the other three. The last return
// covers a value outside the enumerators.
QColor PublishingMigrationBanner::textColor(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#F2F1EC"));
    case InterfaceTheme::arcticFrost:
    case InterfaceTheme::warmQuartz:
    case InterfaceTheme::crystal:
        return colorFromHex(QStringLiteral("#24272A"));
    }
    return colorFromHex(QStringLiteral("#F2F1EC"));
}

void PublishingMigrationBanner::applyTheme()
{
    const QColor text = textColor(storedInterfaceTheme(m_defaults));
    QPalette colours = palette();
    // One palette serves both children: the label draws with WindowText, the tool button with
    // ButtonText.
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::ButtonText, text);
    m_message->setPalette(colours);
    // The icon is given its colour when made, so a new palette alone would not recolour it.
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), text));
    m_close->setPalette(colours);
    // The children's palettes do not touch this widget's own background, so its repaint is asked
    // for here.
    update();
}

void PublishingMigrationBanner::paintEvent(QPaintEvent*)
{
    const UserDefaults& defaults = m_defaults;
    QPainter painter(this);
    painter.fillRect(rect(), interfaceThemeSurfaceColor(storedInterfaceTheme(defaults), defaults));
}

} // namespace lumaroo
