#pragma once

#include <QFontMetrics>
#include <QScrollArea>
#include <QString>

#include <vector>

namespace lumaroo {

class WorkspaceAnnouncements;
class WritingPreferences;

// The help window's page: short topics about the main areas of the application and the keyboard
// shortcuts of the main menu. A WeChat topic and the two publishing shortcuts appear only while the
// features they describe are switched on; the page follows those switches and the interface language
// while it is open.
class HelpGuideView final : public QScrollArea {
    Q_OBJECT
public:
    struct Topic {
        const char* symbol;
        const char* titleKey;
        const char* detailKey;
        // Shown only while publishing tools and the Chinese platforms are both on.
        bool wechatOnly = false;
    };
    struct Shortcut {
        // The menu action whose shortcut the row shows.
        const char* action;
        const char* titleKey;
        // Shown only while publishing tools are on.
        bool publishingOnly = false;
    };

    static constexpr int pageWidth = 640;
    static constexpr int pageHeight = 640;
    static constexpr int minimumGlyphColumnWidth = 72;
    // One width for every glyph cell, at least the minimum and wide enough for the longest shortcut.
    static int glyphColumnWidth(const QFontMetrics& metrics);

    static const std::vector<Topic>& topics();
    static const std::vector<Shortcut>& shortcuts();

    HelpGuideView(const WritingPreferences& preferences, WorkspaceAnnouncements& announcements,
                  QWidget* parent = nullptr);

    // Builds the page again from the current preferences and language.
    void rebuild();

private:
    QWidget* makeHeader(QWidget* parent) const;
    QWidget* makeTopicRow(const Topic& topic, QWidget* parent) const;
    QWidget* makeShortcutRow(const Shortcut& shortcut, QWidget* parent) const;

    const WritingPreferences& m_preferences;
};

} // namespace lumaroo
