#pragma once

#include "markdown/page/PublishingTheme.h"

#include <QToolButton>

namespace lumaroo {

class UserDefaults;
class WorkspaceAnnouncements;
class WorkspacePublishing;

// Chooses the publishing theme of articles styled for WeChat. Its label shows the selected theme as a
// dot in the theme's accent colour, the theme's title and a chevron, in the interface theme's primary
// and muted text colours; its items are the ten themes, the selected one marked.
//
// A choice takes effect only while publishing tools are on (otherwise the status bar says where to
// switch them on) and the effective platform is WeChat.
class ThemeMenu final : public QToolButton {
    Q_OBJECT
public:
    ThemeMenu(WorkspacePublishing& publishing, UserDefaults& defaults, WorkspaceAnnouncements& announcements,
              QWidget* parent = nullptr);

    void refresh();
    void choose(PublishingTheme theme);

    QColor primaryTextColor() const;
    QColor mutedTextColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspacePublishing& m_publishing;
    UserDefaults& m_defaults;
};

} // namespace lumaroo
