/*
 * Builds the binder section once and afterwards only shows, hides and refills its widgets. A
 * projects announcement runs refresh(), which updates the project block, the tree and the recent
 * rows and ends with refreshForTabs(); a sessions announcement runs that last part alone. Colours
 * take a separate path: setSidebarPalette() stores theme and palette, and applyPalette() hands
 * them to the widgets. User actions go out through the commands, projects and operations in
 * m_components, which are held by reference and so must outlive the section.
 */
#include "ui/sidebar/ProjectBinderSection.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sidebar/ProjectTreeView.h"
#include "ui/sidebar/SidebarSectionTitle.h"
#include "ui/sidebar/SidebarTextButton.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace lumaroo {

namespace {

// The system font sizes the section uses, in logical pixels.
constexpr int captionSize = 11;
constexpr int caption2Size = 10;
constexpr int calloutSize = 12;

// Holds the project a recent row stands for at the moment. The row's handlers read it when they
// run, so a reused row acts on its new project.
const char* const urlProperty = "projectURL";
const char* const symbolProperty = "symbolName";

// Works on a copy, so the base font, usually the section's own, stays as it is.
QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Labels draw their text with WindowText and buttons with ButtonText, so setting these roles
// together lets one helper serve both kinds of widget.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // QLabel would otherwise guess the format, and a folder name that looks like markup would be
    // shown as rich text.
    label->setTextFormat(Qt::PlainText);
    // Long names are cut to the column's width instead of widening the sidebar.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

QLabel* makeSymbolLabel(const QString& symbol, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The label remembers its symbol's name and not a picture, so paintSymbol() can draw it again
    // in another colour. It stays blank until that first call.
    label->setProperty(symbolProperty, symbol);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void paintSymbol(QLabel* label, const QColor& color, int side)
{
    label->setPixmap(symbolIcon(label->property(symbolProperty).toString(), color).pixmap(side, side));
}

QAction* addEntry(QMenu& menu, const QString& key, const QString& symbol, std::function<void()> action)
{
    // The icon takes the menu's own text colour and not the sidebar palette, so it matches the
    // entry's label.
    QAction* entry = menu.addAction(symbolIcon(symbol, menu.palette().color(QPalette::Text)), localizedString(key));
    // The localization key doubles as the object name, which lets an entry be found whatever the
    // language of its text.
    entry->setObjectName(key);
    // The menu is the connection's context, so the action is not called once the menu is gone.
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

// The folder that holds a folder, as the recent projects show it under the name.
QString parentFolderPath(const QUrl& url)
{
    // Trailing slashes go first, or the last folder would count as its own parent: "/work/notes/"
    // becomes "/work/notes" and gives "/work", where the uncut path would give "/work/notes". The
    // size check keeps a lone "/" from being cut to nothing.
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).path();
}

} // namespace

// The order matters: the make functions create the widgets that applyPalette() and refresh() use
// without a null check, so both come after them. Theme and palette are read before that, since
// applyPalette() and the rows made by refresh() take their colours from the members.
ProjectBinderSection::ProjectBinderSection(Components components, QWidget* parent)
    : QWidget(parent), m_components(components)
{
    setObjectName(QStringLiteral("projectBinderSection"));
    m_theme = storedInterfaceTheme(m_components.defaults);
    m_palette = SidebarPalette::forTheme(m_theme, m_components.defaults);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(makeTitleRow());
    column->addWidget(makeNoProjectBlock());
    column->addWidget(makeProjectBlock());
    column->addWidget(makeRecentProjectsBlock());

    connect(&m_components.announcements, &WorkspaceAnnouncements::projectsChanged, this,
            &ProjectBinderSection::refresh);
    // Every keystroke announces the tabs: only the marks and the offer follow it.
    connect(&m_components.announcements, &WorkspaceAnnouncements::sessionsChanged, this,
            &ProjectBinderSection::refreshForTabs);
    applyPalette();
    refresh();
}

// Makes the heading and the actions button. The button's menu starts empty and is filled just
// before it shows.
QWidget* ProjectBinderSection::makeTitleRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = new SidebarSectionTitle(localizedString(QStringLiteral("sidebar.binder")), QStringLiteral("folder"), row);
    // The title takes the room before the menu button: it elides rather than asks for width, so a
    // stretch beside it would leave it none.
    layout->addWidget(m_title, 1);

    m_actionsButton = new QToolButton(row);
    m_actionsButton->setObjectName(QStringLiteral("projectActionsButton"));
    m_actionsButton->setFixedSize(22, 22);
    m_actionsButton->setIconSize({captionSize, captionSize});
    m_actionsButton->setAutoRaise(true);
    // A plain press opens the menu; the button has no click action of its own.
    m_actionsButton->setPopupMode(QToolButton::InstantPopup);
    m_actionsButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                  "QToolButton::menu-indicator { image: none; width: 0; }"));
    m_actionsButton->setAccessibleName(localizedString(QStringLiteral("command.projectActions")));
    m_actionsButton->setToolTip(localizedString(QStringLiteral("help.projectActions")));
    // QToolButton::setMenu() does not take ownership, so the menu is given the button as its
    // parent to be deleted with it.
    auto* menu = new QMenu(m_actionsButton);
    // The entries depend on the project and the active tab at the moment the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without this the entries of earlier openings would stay and the menu would grow at each
        // one.
        menu->clear();
        fillActionsMenu(*menu);
    });
    m_actionsButton->setMenu(menu);
    layout->addWidget(m_actionsButton);
    return row;
}

// Makes the label row, the tree and the hint for a project without files. The texts and the choice
// between tree and hint are left to refresh().
QWidget* ProjectBinderSection::makeProjectBlock()
{
    m_projectBlock = new QWidget(this);
    auto* column = new QVBoxLayout(m_projectBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* labelRow = new QWidget(m_projectBlock);
    auto* row = new QHBoxLayout(labelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_projectIcon = makeSymbolLabel(QStringLiteral("folder.fill"), 16, labelRow);
    m_projectLabel = makeLabel(QString(), sizedFont(font(), 13, QFont::DemiBold), labelRow);
    m_projectLabel->setObjectName(QStringLiteral("projectLabel"));
    row->addWidget(m_projectIcon);
    row->addWidget(m_projectLabel, 1);
    // The menu belongs to the whole row, so a right click on the icon or beside the name opens it
    // as well.
    labelRow->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(labelRow, &QWidget::customContextMenuRequested, this, [this, labelRow](const QPoint& position) {
        // The menu lives on the stack: exec() returns when it closes, and the menu and its entries
        // go with it.
        QMenu menu(this);
        fillProjectLabelMenu(menu);
        menu.exec(labelRow->mapToGlobal(position));
    });
    column->addWidget(labelRow);

    // The tree opens files through this callback and does not need to know the operations object.
    // Capturing this is sound because the tree sits inside the section and is destroyed with it.
    m_tree = new ProjectTreeView(
        m_components.projects, m_components.commands, m_components.tabs, m_components.announcements,
        m_components.localization, [this](const QUrl& url) { m_components.operations.openProjectOrFile(url); },
        m_projectBlock);
    column->addWidget(m_tree);
    m_noMarkdownFiles = makeLabel(localizedString(QStringLiteral("sidebar.noMarkdownFiles")),
                                  sizedFont(font(), calloutSize), m_projectBlock);
    m_noMarkdownFiles->setObjectName(QStringLiteral("noMarkdownFilesLabel"));
    m_noMarkdownFiles->setWordWrap(true);
    column->addWidget(m_noMarkdownFiles);
    return m_projectBlock;
}

// Makes the hint and the offer below it. The block as a whole follows the project in refresh(),
// while the button inside also follows the active tab in refreshForTabs().
QWidget* ProjectBinderSection::makeNoProjectBlock()
{
    m_noProjectBlock = new QWidget(this);
    auto* column = new QVBoxLayout(m_noProjectBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_noProject = makeLabel(localizedString(QStringLiteral("sidebar.noProject")), sizedFont(font(), calloutSize),
                            m_noProjectBlock);
    m_noProject->setObjectName(QStringLiteral("noProjectLabel"));
    m_noProject->setWordWrap(true);
    column->addWidget(m_noProject);

    m_openContainingFolder =
        new SidebarTextButton(localizedString(QStringLiteral("command.openContainingFolderAsProject")),
                              localizedString(QStringLiteral("help.openContainingFolderAsProject")), m_noProjectBlock);
    m_openContainingFolder->setObjectName(QStringLiteral("openContainingFolderButton"));
    m_openContainingFolder->setProperty(symbolProperty, QStringLiteral("folder.badge.gearshape"));
    m_openContainingFolder->setFont(sizedFont(font(), captionSize, QFont::DemiBold));
    m_openContainingFolder->setFlat(true);
    // The button fills the column's width. Its background and text colours are missing here
    // because applyPalette() sets them in a style sheet.
    m_openContainingFolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_openContainingFolder, &QPushButton::clicked, this,
            [this] { m_components.commands.openContainingFolderAsProject(); });
    column->addWidget(m_openContainingFolder);
    return m_noProjectBlock;
}

QWidget* ProjectBinderSection::makeRecentProjectsBlock()
{
    m_recentProjects = new QWidget(this);
    m_recentProjects->setObjectName(QStringLiteral("recentProjectsBlock"));
    // The layout is kept in a member because rows are added to it later, below the heading, as the
    // list of recent projects grows.
    m_recentRowsLayout = new QVBoxLayout(m_recentProjects);
    m_recentRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_recentRowsLayout->setSpacing(6);
    m_recentProjectsHeading = makeLabel(localizedString(QStringLiteral("sidebar.recentProjects")),
                                        sizedFont(font(), captionSize, QFont::DemiBold), m_recentProjects);
    m_recentRowsLayout->addWidget(m_recentProjectsHeading);
    return m_recentProjects;
}

// Rows are kept and given a new project rather than rebuilt: a row's own click or menu may change the
// list while the row is still handling it.
QPushButton* ProjectBinderSection::makeRecentProjectRow(const QUrl& url)
{
    // The row is a button with its own layout of labels inside, since QPushButton can show just
    // one text and one icon.
    auto* row = new QPushButton(m_recentProjects);
    row->setObjectName(QStringLiteral("recentProjectRow"));
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    row->setProperty(urlProperty, url);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    QLabel* symbol = makeSymbolLabel(QStringLiteral("folder"), 16, row);
    // The object names set on these three labels are how refreshRecentProjects() and
    // applyRecentRowPalette() find them again. Both use the result without a null check, so a name
    // changed here must be changed there too.
    symbol->setObjectName(QStringLiteral("recentProjectSymbol"));
    layout->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = makeLabel(QString(), sizedFont(font(), 12, QFont::Medium), row);
    name->setObjectName(QStringLiteral("recentProjectName"));
    QLabel* folder = makeLabel(QString(), sizedFont(font(), caption2Size), row);
    folder->setObjectName(QStringLiteral("recentProjectFolder"));
    texts->addWidget(name);
    texts->addWidget(folder);
    layout->addLayout(texts, 1);
    // The labels cover most of the button. Letting the mouse through them makes a click on the
    // name or the folder count as a click on the row.
    for (QLabel* label : {symbol, name, folder})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // QPushButton works out its size hint from its own text and icon, both empty here, and not
    // from the layout set on it. The height is therefore taken from the layout.
    row->setFixedHeight(layout->sizeHint().height());

    connect(row, &QPushButton::clicked, this,
            [this, row] { m_components.operations.openProject(row->property(urlProperty).toUrl()); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row](const QPoint& position) {
        QMenu menu(this);
        // The menu gets the project the row has at this moment; a later change of the row does not
        // alter what the open menu acts on.
        fillRecentProjectMenu(menu, row->property(urlProperty).toUrl());
        menu.exec(row->mapToGlobal(position));
    });
    // applyPalette() reaches just the rows already in m_recentRows, so a new one has to be
    // coloured here.
    applyRecentRowPalette(row);
    return row;
}

// Brings the widgets in line with the projects object. Exactly one of the two blocks is made
// visible, depending on whether a project is selected.
void ProjectBinderSection::refresh()
{
    const WorkspaceProjects& projects = m_components.projects;
    const std::optional<ProjectFolder>& project = projects.selectedProject();
    m_projectBlock->setVisible(project.has_value());
    m_noProjectBlock->setVisible(!project);
    // Without a project the label keeps its old text, which does not show because its block is
    // hidden.
    if (project) {
        m_projectLabel->setText(lastPathComponent(project->url));
        m_projectLabel->setToolTip(project->url.toLocalFile());
        // The row gets the path as well, so that pointing at the icon shows it too.
        m_projectLabel->parentWidget()->setToolTip(project->url.toLocalFile());
    }
    m_tree->refreshTree();
    // The test reads the project tree itself and not the widget. Either the tree or the hint
    // shows, and with no project both are inside a hidden block.
    const bool noFiles = projects.projectTree().isEmpty();
    m_tree->setVisible(!noFiles);
    m_noMarkdownFiles->setVisible(noFiles);
    refreshRecentProjects();
    // Comes after refreshTree(), so the marks are set on the tree as it now stands.
    refreshForTabs();
}

void ProjectBinderSection::refreshForTabs()
{
    m_tree->refreshMarks();
    // The button is a child of the no-project block, so a true value here still shows nothing
    // while a project is open.
    m_openContainingFolder->setVisible(m_components.commands.canOpenContainingFolderAsProject());
}

// Compares the addresses with those shown last and refills the rows just when they differ, in
// content or in order.
void ProjectBinderSection::refreshRecentProjects()
{
    QList<QUrl> urls;
    for (const RecentProjectFolder& entry : m_components.projects.recentProjects())
        urls.append(entry.url);
    // Must come before the early return: on the first call an empty list equals the empty
    // m_shownRecentProjects, and the block would otherwise stay visible with a lone heading.
    m_recentProjects->setVisible(!urls.isEmpty());
    if (urls == m_shownRecentProjects)
        return;
    m_shownRecentProjects = urls;
    // Rows are added but not removed. If the list goes from 3 projects to 1, two rows are hidden;
    // when it is back at 3, they are used again and no new one is made.
    while (m_recentRows.size() < urls.size()) {
        // The empty address is a placeholder: the loop below gives the new row its project in the
        // same call.
        QPushButton* row = makeRecentProjectRow(QUrl());
        m_recentRowsLayout->addWidget(row);
        m_recentRows.append(row);
    }
    for (qsizetype position = 0; position < m_recentRows.size(); ++position) {
        QPushButton* row = m_recentRows.at(position);
        row->setVisible(position < urls.size());
        // A spare row keeps its old project, which does no harm while it is hidden and is
        // overwritten before it shows again.
        if (position >= urls.size())
            continue;
        const QUrl& url = urls.at(position);
        const QString name = lastPathComponent(url);
        // From here on a click on the row opens this project; the texts below are for display.
        row->setProperty(urlProperty, url);
        row->setAccessibleName(name);
        row->setToolTip(m_components.localization.localizedFormat(QStringLiteral("help.openRecentProject"), {name}));
        row->findChild<QLabel*>(QStringLiteral("recentProjectName"))->setText(name);
        row->findChild<QLabel*>(QStringLiteral("recentProjectFolder"))->setText(parentFolderPath(url));
    }
}

QList<QPushButton*> ProjectBinderSection::recentProjectRows() const
{
    // Leaves out the hidden spare rows at the end. With 3 rows made and 1 project shown, the
    // result holds the first row.
    return m_recentRows.mid(0, m_shownRecentProjects.size());
}

void ProjectBinderSection::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    // The theme is compared as well as the palette because the tree is given both. Equal values
    // return early and spare the new icons and style sheets.
    if (theme == m_theme && palette == m_palette)
        return;
    m_theme = theme;
    m_palette = palette;
    applyPalette();
}

// Pushes the stored palette into the widgets. Icons are drawn again because a symbol's colour is
// part of its picture and does not follow the widget's palette.
void ProjectBinderSection::applyPalette()
{
    m_title->setSidebarPalette(m_palette);
    m_actionsButton->setIcon(symbolIcon(QStringLiteral("plus"), m_palette.secondary));
    setTextColor(m_actionsButton, m_palette.secondary);
    setTextColor(m_projectLabel, m_palette.primary);
    paintSymbol(m_projectIcon, m_palette.primary, 14);
    m_tree->setSidebarPalette(m_theme, m_palette);
    setTextColor(m_noMarkdownFiles, m_palette.muted);
    setTextColor(m_noProject, m_palette.muted);

    QColor tile = m_palette.tile;
    // Scales the tile's own opacity and does not replace it: a tile at 0.5 comes out at 0.3.
    tile.setAlphaF(tile.alphaF() * 0.6f);
    m_openContainingFolder->setIcon(symbolIcon(QStringLiteral("folder.badge.gearshape"), m_palette.primary));
    // HexArgb writes the colour as #AARRGGBB, so the opacity reaches the style sheet; the default
    // form of name() would drop it.
    m_openContainingFolder->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                       " padding: 7px 9px; text-align: left; }")
            .arg(tile.name(QColor::HexArgb), m_palette.primary.name(QColor::HexArgb)));

    setTextColor(m_recentProjectsHeading, m_palette.secondary);
    // Hidden spare rows are coloured too, so they have the current palette when they are used
    // again.
    for (QPushButton* row : std::as_const(m_recentRows))
        applyRecentRowPalette(row);
}

// Shared by makeRecentProjectRow() for a new row and applyPalette() for the existing ones, so both
// get the same colours.
void ProjectBinderSection::applyRecentRowPalette(QPushButton* row)
{
    setTextColor(row, m_palette.primary);
    paintSymbol(row->findChild<QLabel*>(QStringLiteral("recentProjectSymbol")), m_palette.primary, 14);
    setTextColor(row->findChild<QLabel*>(QStringLiteral("recentProjectName")), m_palette.primary);
    setTextColor(row->findChild<QLabel*>(QStringLiteral("recentProjectFolder")), m_palette.secondary);
}

void ProjectBinderSection::fillActionsMenu(QMenu& menu)
{
    // The entries run after this method has returned, so they copy pointers to the long-lived
    // objects and do not refer to its locals.
    WorkspaceCommands* commands = &m_components.commands;
    WorkspaceProjects* projects = &m_components.projects;
    addEntry(menu, QStringLiteral("command.openProjectFolder"), QStringLiteral("folder.badge.plus"),
             [commands] { commands->openProjectCommand(); });
    if (commands->canOpenContainingFolderAsProject())
        addEntry(menu, QStringLiteral("command.openContainingFolderAsProject"),
                 QStringLiteral("folder.badge.gearshape"), [commands] { commands->openContainingFolderAsProject(); });
    // Without a project the menu ends here, with one entry, or two when the active file's folder
    // can be opened.
    if (!projects->selectedProject())
        return;
    menu.addSeparator();
    addEntry(menu, QStringLiteral("command.newProjectFile"), QStringLiteral("doc.badge.plus"),
             [commands] { commands->newProjectFile(); });
    addEntry(menu, QStringLiteral("command.newProjectFolder"), QStringLiteral("folder.badge.plus"),
             [commands] { commands->newProjectFolder(); });
    // The project may have closed while the menu was open: the folder is read when the entry is chosen.
    addEntry(menu, QStringLiteral("command.showInFinder"), QStringLiteral("arrow.up.forward.app"),
             [commands, projects] {
                 if (const std::optional<ProjectFolder>& project = projects->selectedProject())
                     commands->revealInFinder(project->url);
             });
    menu.addSeparator();
    // The two closing entries run the same command and differ in its argument: true for the one
    // that names the tabs.
    addEntry(menu, QStringLiteral("command.closeProject"), QStringLiteral("folder"),
             [commands] { commands->closeProjectCommand(false); });
    addEntry(menu, QStringLiteral("command.closeProjectAndTabs"), QStringLiteral("xmark.rectangle"),
             [commands] { commands->closeProjectCommand(true); });
}

void ProjectBinderSection::fillProjectLabelMenu(QMenu& menu)
{
    WorkspaceCommands* commands = &m_components.commands;
    const WorkspaceProjects& projects = m_components.projects;
    addEntry(menu, QStringLiteral("command.newProjectFile"), QStringLiteral("doc.badge.plus"),
             [commands] { commands->newProjectFile(); });
    addEntry(menu, QStringLiteral("command.newProjectFolder"), QStringLiteral("folder.badge.plus"),
             [commands] { commands->newProjectFolder(); });
    menu.addSeparator();
    // The address is copied while the menu is being filled, so this entry keeps the project the
    // menu was opened on. The entry in fillActionsMenu() reads the selected project when it is
    // chosen.
    const std::optional<QUrl> project =
        projects.selectedProject() ? std::optional(projects.selectedProject()->url) : std::nullopt;
    addEntry(menu, QStringLiteral("command.showInFinder"), QStringLiteral("arrow.up.forward.app"),
             [commands, project] { commands->revealInFinder(project); });
    addEntry(menu, QStringLiteral("command.closeProject"), QStringLiteral("folder"),
             [commands] { commands->closeProjectCommand(false); });
    addEntry(menu, QStringLiteral("command.closeProjectAndTabs"), QStringLiteral("xmark.rectangle"),
             [commands] { commands->closeProjectCommand(true); });
}

// The address is captured by value, because the parameter is a reference that may end before the
// entry is chosen. Both entries change the list of recent projects through the projects object and
// do not touch the rows here.
void ProjectBinderSection::fillRecentProjectMenu(QMenu& menu, const QUrl& projectURL)
{
    WorkspaceProjects* projects = &m_components.projects;
    addEntry(menu, QStringLiteral("command.removeFromRecent"), QStringLiteral("minus.circle"),
             [projects, projectURL] { projects->removeRecentProject(projectURL); });
    addEntry(menu, QStringLiteral("command.clearRecentProjects"), QStringLiteral("trash"),
             [projects] { projects->clearRecentProjects(); });
}

} // namespace lumaroo
