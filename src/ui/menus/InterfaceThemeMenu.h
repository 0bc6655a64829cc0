#pragma once

#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"

#include <QToolButton>

#include <functional>

class QActionGroup;

namespace lumaroo {

class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceLanguage;

// The appearance menu of the main toolbar: the interface theme and the interface language in one menu,
// each an exclusive group whose mark follows the bound value. The menu stores nothing itself: a choice
// is written through the binding its host supplies, on the next turn of the event loop, because a new
// language rebuilds the toolbar that holds this very menu.
class InterfaceThemeMenu final : public QToolButton {
    Q_OBJECT
public:
    template <typename T> struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    InterfaceThemeMenu(Binding<InterfaceTheme> selection, Binding<AppLanguage> appLanguage, QWidget* parent = nullptr);
    // Bound as the main toolbar binds it: the theme to the user default "interfaceTheme", the language to
    // the workspace's language change; follows the stored theme's colour and the workspace's language.
    InterfaceThemeMenu(UserDefaults& defaults, WorkspaceLanguage& language, WorkspaceCommands& commands,
                       WorkspaceAnnouncements& announcements, QWidget* parent = nullptr);

    // The label's colour: the interface theme's primary text colour.
    void setInterfaceTheme(InterfaceTheme theme);
    InterfaceTheme interfaceTheme() const { return m_interfaceTheme; }
    // Builds the label and the items again in the current language.
    void rebuild();
    // Marks the rows equal to the bound values.
    void refreshMarks();

    QActionGroup* themeGroup() const { return m_themes; }
    QActionGroup* languageGroup() const { return m_languages; }

private:
    // The rows' symbols in the ink of the menu's current palette.
    void recolourSymbols();

    Binding<InterfaceTheme> m_selection;
    Binding<AppLanguage> m_appLanguage;
    InterfaceTheme m_interfaceTheme = InterfaceTheme::obsidianJade;
    QActionGroup* m_themes = nullptr;
    QActionGroup* m_languages = nullptr;
};

} // namespace lumaroo
