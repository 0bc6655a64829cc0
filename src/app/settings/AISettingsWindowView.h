#pragma once

#include <QScrollArea>
#include <QUuid>

namespace lumaroo {

class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceLanguage;

// The AI settings window's content: its title above the assistant's settings form, in a scroll view of
// the window's fixed size. Built anew, in the new language and with an empty key field, whenever the
// workspace renews its localisation refresh identifier.
class AISettingsWindowView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int viewWidth = 620;
    static constexpr int viewHeight = 720;

    AISettingsWindowView(WorkspaceAI& assistant, WorkspaceLanguage& language, WorkspaceAnnouncements& announcements,
                         QWidget* parent = nullptr);

private:
    void rebuildIfLanguageChanged();
    void rebuild();

    WorkspaceAI& m_assistant;
    WorkspaceLanguage& m_language;
    QUuid m_builtRefreshID;
};

} // namespace lumaroo
