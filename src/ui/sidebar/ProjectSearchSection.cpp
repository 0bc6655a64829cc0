/*
 * Shows the project search and hands what the user does to WorkspaceProjects, which holds the
 * query, options, replacement text and hits. Typing, toggling and clicking only call into it;
 * refresh, run on projectsChanged, reads the state back into the widgets. As that signal also
 * comes for changes outside the search, unchanged label texts and hits are left alone. Result rows
 * are kept and refilled rather than rebuilt. Colours take a separate path, through
 * setSidebarPalette and applyColors.
 */
#include "ui/sidebar/ProjectSearchSection.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sidebar/ProjectSearchResultRow.h"
#include "ui/sidebar/SidebarFonts.h"
#include "ui/sidebar/SidebarSectionTitle.h"
#include "ui/sidebar/SidebarTextButton.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int columnSpacing = 8;
constexpr int optionSpacing = 6;
constexpr int resultSpacing = 4;

// Changes only WindowText, the role a label draws its text with, in a copy of the widget's
// palette. An equal colour returns early and spares the widget a palette change event.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

ProjectSearchSection::ProjectSearchSection(WorkspaceProjects& projects, WorkspaceAnnouncements& announcements,
                                           const UserDefaults& defaults, const AppLocalization& localization,
                                           QWidget* parent)
    : QWidget(parent), m_projects(projects), m_localization(localization)
{
    setObjectName(QStringLiteral("projectSearchSection"));
    // Only the starting colours are read here. The section does not keep the defaults, so a later
    // theme has to arrive through setSidebarPalette.
    m_theme = storedInterfaceTheme(defaults);
    m_palette = SidebarPalette::forTheme(m_theme, defaults);

    m_title = new SidebarSectionTitle(localizedString(QStringLiteral("sidebar.projectSearch")),
                                      QStringLiteral("magnifyingglass"), this);

    m_query = new PasteFriendlyTextField(this);
    m_query->setObjectName(QStringLiteral("projectSearchQuery"));
    m_query->setToolTip(localizedString(QStringLiteral("help.projectSearch")));
    m_query->setAccessibleName(localizedString(QStringLiteral("projectSearch.placeholder")));
    m_query->onTextChange = [this](const QString& text) { m_projects.setProjectSearchQuery(text); };

    m_caseSensitive =
        makeToggle(QStringLiteral("Aa"), QStringLiteral("search.caseSensitive"), &SearchOptions::caseSensitive);
    m_wholeWord = makeToggle(QStringLiteral("W"), QStringLiteral("search.wholeWord"), &SearchOptions::wholeWord);
    m_regex = makeToggle(QStringLiteral(".*"), QStringLiteral("search.regex"), &SearchOptions::regex);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("projectSearchResultCount"));
    m_count->setFont(sidebarFonts::caption2(font()));
    auto* options = new QHBoxLayout;
    options->setSpacing(optionSpacing);
    for (QToolButton* toggle : {m_caseSensitive, m_wholeWord, m_regex})
        options->addWidget(toggle, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and so pushes the count to the right edge, away from the
    // toggles.
    options->addStretch(1);
    options->addWidget(m_count, 0, Qt::AlignVCenter);

    m_replace = new PasteFriendlyTextField(this);
    m_replace->setObjectName(QStringLiteral("projectReplaceText"));
    m_replace->setToolTip(localizedString(QStringLiteral("help.projectReplace")));
    m_replace->setAccessibleName(localizedString(QStringLiteral("projectReplace.placeholder")));
    // Only stored: the replacement is read when the preview is asked for.
    m_replace->onTextChange = [this](const QString& text) { m_projects.setProjectReplaceText(text); };

    m_preview = new SidebarTextButton(localizedString(QStringLiteral("command.previewProjectReplace")),
                                      localizedString(QStringLiteral("help.previewProjectReplace")), this);
    m_preview->setObjectName(QStringLiteral("previewProjectReplace"));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_preview, &QPushButton::clicked, this, [this] { m_projects.replaceAllInProject(); });

    m_emptyResults = new QLabel(this);
    m_emptyResults->setObjectName(QStringLiteral("projectSearchEmptyResults"));
    m_emptyResults->setFont(sidebarFonts::callout(font()));
    // Without wrapping, a long translation would set the least width of the whole section.
    m_emptyResults->setWordWrap(true);
    // The rows get a widget of their own, so that hiding it when nothing is listed also removes
    // the column's spacing before it.
    m_results = new QWidget(this);
    m_resultsColumn = new QVBoxLayout(m_results);
    m_resultsColumn->setContentsMargins(0, 0, 0, 0);
    m_resultsColumn->setSpacing(resultSpacing);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(columnSpacing);
    column->addWidget(m_title);
    column->addWidget(m_query);
    column->addLayout(options);
    column->addWidget(m_replace);
    column->addWidget(m_preview);
    column->addWidget(m_emptyResults);
    column->addWidget(m_results);

    // Naming this object as the receiver ends the connection when the section is destroyed.
    connect(&announcements, &WorkspaceAnnouncements::projectsChanged, this, &ProjectSearchSection::refresh);
    // Both calls use the widgets built above, so they come last. The refresh shows the present
    // state without waiting for the first announcement.
    applyColors();
    refresh();
}

// The pointer to member ties a toggle to one flag of SearchOptions, so the same code serves all
// three. A toggle starts unchecked and gets its real state from refreshOptions.
QToolButton* ProjectSearchSection::makeToggle(const QString& label, const QString& helpKey, bool SearchOptions::*flag)
{
    auto* toggle = new QToolButton(this);
    toggle->setText(label);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toggle->setFont(sidebarFonts::caption(font(), true));
    toggle->setToolTip(localizedString(helpKey));
    // The label alone says little to a screen reader.
    toggle->setAccessibleName(localizedString(helpKey));
    // Qt emits clicked when the user presses the toggle but not on setChecked, so refreshOptions
    // cannot feed the workspace's state back to it.
    connect(toggle, &QToolButton::clicked, this, [this, flag](bool on) { setOption(flag, on); });
    return toggle;
}

void ProjectSearchSection::setOption(bool SearchOptions::*flag, bool on)
{
    // Starts from a copy of the workspace's present options, so the other flags keep their values:
    // with case sensitivity on, pressing "W" sends both flags on.
    SearchOptions options = m_projects.projectSearchOptions();
    options.*flag = on;
    m_projects.setProjectSearchOptions(options);
}

void ProjectSearchSection::refresh()
{
    const WorkspaceProjects& projects = m_projects;
    const bool hasProject = projects.selectedProject().has_value();
    // The raw text: a query of spaces still counts as one here, and the replace explains itself.
    const bool hasQuery = !projects.projectSearchQuery().isEmpty();
    // The fields compare before they write, so the text being typed and its cursor stay as they are.
    m_query->updateFields({localizedString(QStringLiteral("projectSearch.placeholder")), projects.projectSearchQuery(),
                           hasProject, std::nullopt, false});
    m_replace->updateFields({localizedString(QStringLiteral("projectReplace.placeholder")),
                             projects.projectReplaceText(), hasProject && hasQuery, std::nullopt, false});
    // The preview needs a project and a query, since without a search there is nothing to replace.
    m_preview->setEnabled(hasProject && hasQuery);
    refreshOptions();
    refreshResults();
}

void ProjectSearchSection::refreshOptions()
{
    const SearchOptions& options = m_projects.projectSearchOptions();
    const std::pair<QToolButton*, bool> states[] = {
        {m_caseSensitive, options.caseSensitive}, {m_wholeWord, options.wholeWord}, {m_regex, options.regex}};
    for (const auto& [toggle, on] : states) {
        // setChecked emits toggled when the state changes. The blocker keeps that quiet for this
        // toggle until the end of the loop's pass, as the change comes from the workspace and not
        // from the user.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    }
}

// Updates the count, then the message, then the rows; a message means that no rows are listed. The
// count gives the full number of hits and the rows only the first twelve: 40 hits show 40 and
// twelve rows, 5 hits show 5 and five rows. The std::min is required because QList::first must not
// be asked for more items than the list holds.
void ProjectSearchSection::refreshResults()
{
    const WorkspaceProjects& projects = m_projects;
    const QList<ProjectSearchResult>& results = projects.projectSearchResults();

    m_count->setVisible(!results.isEmpty());
    if (!results.isEmpty()) {
        setTextIfChanged(m_count,
                         m_localization.localizedFormat(QStringLiteral("projectSearch.resultCount"), {results.size()}));
    }

    // A missing project comes before missing hits. With a project but an empty query and no hits
    // the text stays empty, so neither a message nor rows appear.
    QString emptyText;
    if (!projects.selectedProject())
        emptyText = localizedString(QStringLiteral("sidebar.noProject"));
    else if (!projects.projectSearchQuery().isEmpty() && results.isEmpty())
        emptyText = localizedString(QStringLiteral("projectSearch.noResults"));
    setTextIfChanged(m_emptyResults, emptyText);
    m_emptyResults->setVisible(!emptyText.isEmpty());

    // Without a project the hits of the last one are not listed, whatever is still published.
    const QList<ProjectSearchResult> listed =
        emptyText.isEmpty() ? results.first(std::min<qsizetype>(results.size(), maximumListedResults))
                            : QList<ProjectSearchResult>();
    m_results->setVisible(!listed.isEmpty());
    // Visibility is already settled at this point. Past it, the number of rows is first matched to
    // the hits and then each row is filled.
    if (listed == m_listedResults)
        return;
    m_listedResults = listed;
    // Rows go from the end, so the ones that stay keep their places: from twelve hits to five, the
    // last seven are taken off.
    while (m_resultRows.size() > listed.size()) {
        // Later: the row being removed may be the one whose press published these results.
        ProjectSearchResultRow* row = m_resultRows.takeLast();
        // Hidden and taken out of the layout at once, because deleteLater leaves the row alive
        // until control is back in the event loop.
        row->hide();
        m_resultsColumn->removeWidget(row);
        row->deleteLater();
    }
    while (m_resultRows.size() < listed.size()) {
        auto* row = new ProjectSearchResultRow(m_results);
        // applyColors reaches only the rows that exist when it runs, so a new row is given the
        // current palette here.
        row->setSidebarPalette(m_palette);
        // The closure asks the row for its hit when it is pressed. Capturing the hit itself would
        // make a reused row open an earlier one.
        connect(row, &QAbstractButton::clicked, this,
                [this, row] { m_projects.openProjectSearchResult(row->result()); });
        m_resultsColumn->addWidget(row);
        m_resultRows.append(row);
    }
    const AppLocalization& localization = m_localization;
    // Both lists now have the same length, so one index serves both. setResult returns early for a
    // row whose hit and help text are unchanged.
    for (qsizetype index = 0; index < listed.size(); ++index) {
        const ProjectSearchResult& result = listed[index];
        m_resultRows[index]->setResult(
            result, localization.localizedFormat(QStringLiteral("help.projectSearchResult"),
                                                 {ProjectSearchResultRow::fileTitle(result.url), result.lineNumber}));
    }
}

// Does nothing when both theme and palette are already in use, so repeated calls do not recolour
// the widgets or render the button's symbol again.
void ProjectSearchSection::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    if (m_theme == theme && m_palette == palette)
        return;
    m_theme = theme;
    m_palette = palette;
    applyColors();
}

// Runs once from the constructor, before there are any rows, and again whenever the theme or
// palette changes.
void ProjectSearchSection::applyColors()
{
    m_title->setSidebarPalette(m_palette);
    setTextColor(m_count, m_palette.secondary);
    setTextColor(m_emptyResults, m_palette.muted);
    // The preview keeps the platform's button look; its symbol takes the button's own text colour.
    m_preview->setIcon(
        symbolIcon(QStringLiteral("text.magnifyingglass"), m_preview->palette().color(QPalette::ButtonText)));
    for (ProjectSearchResultRow* row : m_resultRows)
        row->setSidebarPalette(m_palette);
}

QList<QToolButton*> ProjectSearchSection::optionToggles() const
{
    return {m_caseSensitive, m_wholeWord, m_regex};
}

QList<QAbstractButton*> ProjectSearchSection::resultRows() const
{
    // Copied one by one, since a list of row pointers does not convert to a list of base class
    // pointers.
    QList<QAbstractButton*> rows;
    for (ProjectSearchResultRow* row : m_resultRows)
        rows.append(row);
    return rows;
}

} // namespace lumaroo
