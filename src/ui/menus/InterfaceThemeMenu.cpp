/*
 * A tool button whose menu offers two exclusive groups of rows, interface themes and app
 * languages, read and written through a pair of bindings. The method rebuild makes the rows, and
 * each opening of the menu renews their symbols and marks in place. A chosen row sets its binding
 * in a queued call and then refreshes the marks. The second constructor ties the bindings to the
 * stored defaults and the workspace language, and follows changes to both.
 */
#include "ui/menus/InterfaceThemeMenu.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace lumaroo {

namespace {

// The return after the switch serves a value outside the enumerators and gives the same symbol as
// obsidianJade.
const char* themeSymbol(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return "sparkles";
    case InterfaceTheme::arcticFrost:
        return "snowflake";
    case InterfaceTheme::sapphireNight:
        return "moon.stars";
    case InterfaceTheme::warmQuartz:
        return "sun.max";
    case InterfaceTheme::crystal:
        return "diamond";
    }
    return "sparkles";
}

// A value outside the enumerators gets the globe, as the system language does.
const char* languageSymbol(AppLanguage language)
{
    switch (language) {
    case AppLanguage::system:
        return "globe";
    case AppLanguage::zhHans:
        return "character.book.closed";
    case AppLanguage::english:
        return "textformat.abc";
    case AppLanguage::japanese:
        return "textformat";
    }
    return "globe";
}

// Shared by the write and the change handler in the second constructor; with differing keys the
// button would miss the choice made in its own menu.
const QString interfaceThemeKey = QStringLiteral("interfaceTheme");

} // namespace

InterfaceThemeMenu::InterfaceThemeMenu(Binding<InterfaceTheme> selection, Binding<AppLanguage> appLanguage,
                                       QWidget* parent)
    : QToolButton(parent), m_selection(std::move(selection)), m_appLanguage(std::move(appLanguage))
{
    setObjectName(QStringLiteral("interfaceThemeMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    // The menu has to exist before the connections and the rebuild below, which all reach it
    // through menu().
    setMenu(new QMenu(this));
    // The marks are read from the bindings at each opening, so a choice made elsewhere shows
    // without a signal.
    connect(menu(), &QMenu::aboutToShow, this, &InterfaceThemeMenu::refreshMarks);
    // The theme may have changed since the rows were made: their symbols take the menu's ink as it opens.
    connect(menu(), &QMenu::aboutToShow, this, &InterfaceThemeMenu::recolourSymbols);
    setInterfaceTheme(m_interfaceTheme);
    rebuild();
}

// The bindings hold references to the defaults, the language and the commands, so these must
// outlive the menu.
InterfaceThemeMenu::InterfaceThemeMenu(UserDefaults& defaults, WorkspaceLanguage& language, WorkspaceCommands& commands,
                                       WorkspaceAnnouncements& announcements, QWidget* parent)
    : InterfaceThemeMenu({[&defaults] { return storedInterfaceTheme(defaults); },
                          [&defaults](InterfaceTheme theme) {
                              // Only stores the choice. The button's own colours follow through
                              // valueChanged, the same path as a theme changed elsewhere.
                              defaults.set(interfaceThemeKey, UserDefaultsValue(interfaceThemeRawValue(theme)));
                          }},
                         {[&language] { return language.appLanguage(); },
                          [&language, &commands](AppLanguage chosen) {
                              // Picking the language already in use does not run the command.
                              if (chosen != language.appLanguage())
                                  commands.selectAppLanguage(chosen);
                          }},
                         parent)
{
    // The constructor delegated to used the member's initial theme; this replaces it with the
    // stored one.
    setInterfaceTheme(storedInterfaceTheme(defaults));
    // Row titles and help texts are localized when made, so a new language needs new rows.
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &InterfaceThemeMenu::rebuild);
    connect(&defaults, &UserDefaults::valueChanged, this, [this, &defaults](const QString& key) {
        if (key == interfaceThemeKey)
            setInterfaceTheme(storedInterfaceTheme(defaults));
    });
}

// Colours the button only. The rows take their ink from the menu's palette in recolourSymbols.
void InterfaceThemeMenu::setInterfaceTheme(InterfaceTheme theme)
{
    m_interfaceTheme = theme;
    const QColor ink = interfaceThemePrimaryTextColor(theme);
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, ink);
    colours.setColor(QPalette::WindowText, ink);
    setPalette(colours);
    setIcon(symbolIcon(QStringLiteral("circle.lefthalf.filled"), ink));
}

void InterfaceThemeMenu::rebuild()
{
    const QString title = localizedString(QStringLiteral("toolbar.appearance"));
    setText(title);
    setAccessibleName(title);
    setToolTip(localizedString(QStringLiteral("help.interfaceTheme")));

    QMenu* items = menu();
    // Removes the rows but keeps the menu object, so the aboutToShow connections made in the
    // constructor still hold.
    items->clear();
    // The groups belong to this widget, not to the menu, so clearing the menu leaves them; without
    // the deletes each rebuild would add another pair.
    delete m_themes;
    delete m_languages;

    items->addSection(localizedString(QStringLiteral("section.interfaceTheme")));
    // An action group is exclusive by default, so at most one theme row is checked at a time.
    m_themes = new QActionGroup(this);
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        QAction* row = items->addAction(interfaceThemeTitle(theme));
        row->setToolTip(interfaceThemeSubtitle(theme));
        row->setCheckable(true);
        // The raw value links the row to its theme for recolourSymbols and refreshMarks, whatever
        // language the title is in.
        row->setData(interfaceThemeRawValue(theme));
        m_themes->addAction(row);
        // Queued, so the binding is set after the menu has finished handling the click, and Qt
        // drops the call if this widget is gone by then.
        connect(row, &QAction::triggered, this, [this, theme] {
            QMetaObject::invokeMethod(
                this,
                [this, theme] {
                    // Setting the binding runs outside code that may destroy this widget; the
                    // guard keeps refreshMarks from touching it afterwards.
                    QPointer<InterfaceThemeMenu> alive(this);
                    m_selection.set(theme);
                    if (alive)
                        refreshMarks();
                },
                Qt::QueuedConnection);
        });
    }

    items->addSection(localizedString(QStringLiteral("section.appLanguage")));
    m_languages = new QActionGroup(this);
    for (AppLanguage language : appLanguageAllCases) {
        const QString languageTitle = appLanguageTitle(language);
        QAction* row = items->addAction(languageTitle);
        row->setToolTip(
            fillFormat(localizedString(QStringLiteral("help.selectLanguage")), {languageTitle}, QLocale::c()));
        row->setCheckable(true);
        row->setData(appLanguageRawValue(language));
        m_languages->addAction(row);
        // A new language can lead to rebuild, which clears the very row whose signal is being
        // handled; the queued call lets that signal return first. The refreshMarks that follows
        // reads the groups anew and so works on the new rows.
        connect(row, &QAction::triggered, this, [this, language] {
            QMetaObject::invokeMethod(
                this,
                [this, language] {
                    QPointer<InterfaceThemeMenu> alive(this);
                    m_appLanguage.set(language);
                    if (alive)
                        refreshMarks();
                },
                Qt::QueuedConnection);
        });
    }
    // Both walk the groups, so they run once all rows are in place; until then the rows have
    // neither symbol nor mark.
    recolourSymbols();
    refreshMarks();
}

void InterfaceThemeMenu::recolourSymbols()
{
    const QColor ink = menu()->palette().color(QPalette::Text);
    for (QAction* row : m_themes->actions()) {
        // A row whose raw value is not recognised keeps the icon it has.
        if (const std::optional<InterfaceTheme> theme = interfaceThemeFromRawValue(row->data().toString()))
            row->setIcon(symbolIcon(QLatin1String(themeSymbol(*theme)), ink));
    }
    for (QAction* row : m_languages->actions()) {
        if (const std::optional<AppLanguage> language = appLanguageFromRawValue(row->data().toString()))
            row->setIcon(symbolIcon(QLatin1String(languageSymbol(*language)), ink));
    }
}

// Compares raw values: with crystal selected, the crystal row is checked and the other themes are
// cleared. setChecked does not emit triggered, so refreshing the marks never sets a binding again.
void InterfaceThemeMenu::refreshMarks()
{
    const QString theme = interfaceThemeRawValue(m_selection.get());
    for (QAction* row : m_themes->actions())
        row->setChecked(row->data().toString() == theme);
    const QString language = appLanguageRawValue(m_appLanguage.get());
    for (QAction* row : m_languages->actions())
        row->setChecked(row->data().toString() == language);
}

} // namespace lumaroo
