#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace lumaroo {

class UserDefaults;
class WritingPreferences;

// The notice that the publishing tools of an earlier version are hidden: its text (the key the writing
// preferences chose), a button to the settings window and a close button. Either button dismisses the
// notice for good. Drawn on the theme's panel fill in the theme's text colour.
class PublishingMigrationBanner final : public QWidget {
    Q_OBJECT
public:
    PublishingMigrationBanner(WritingPreferences& preferences, UserDefaults& defaults,
                              std::function<void()> showSettingsWindow, QWidget* parent = nullptr);

    static bool isPresented(const WritingPreferences& preferences);
    static QColor textColor(InterfaceTheme theme);

    QLabel* messageLabel() const { return m_message; }
    QPushButton* settingsButton() const { return m_settings; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    WritingPreferences& m_preferences;
    UserDefaults& m_defaults;
    std::function<void()> m_showSettingsWindow;
    QLabel* m_message;
    QPushButton* m_settings;
    QToolButton* m_close;
};

} // namespace lumaroo
