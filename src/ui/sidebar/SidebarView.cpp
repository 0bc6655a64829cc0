/*
 * Builds the sidebar column and keeps it in step with the workspace. The constructor creates the
 * sections, connects the workspace's announcements to the refresh methods and then runs the first
 * theme, outline and recent-files pass itself. After that, tab changes only set marks, while
 * changes to the derived state or the projects may replace the outline's items or the recent rows.
 * Theme colours go through applyTheme, which stores them first and then hands them to the
 * sections; recent rows made later take the stored palette.
 */
#include "ui/sidebar/SidebarView.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/OutlineListModel.h"
#include "ui/sidebar/OutlineListView.h"
#include "ui/sidebar/ProjectBinderSection.h"
#include "ui/sidebar/ProjectSearchSection.h"
#include "ui/sidebar/SidebarHeader.h"
#include "ui/sidebar/SidebarSectionTitle.h"
#include "ui/sidebar/SidebarTabMarks.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaroo {

namespace {

// A hairline in the theme's border colour, with room above and below.
class Divider final : public QWidget {
public:
    Divider(int padding, QWidget* parent) : QWidget(parent), m_padding(padding)
    {
        // One pixel of line plus the padding on both sides: a padding of 2 gives a height of 5
        // with the line at y = 2, and a padding of 0 gives the bare line.
        setFixedHeight(1 + 2 * padding);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(0, m_padding, width(), 1, m_color); }

private:
    int m_padding;
    QColor m_color;
};

QLabel* emptyListLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(localizedString(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setContentsMargins(2, 0, 0, 0);
    return label;
}

QVBoxLayout* rowColumn(QWidget* container, int spacing)
{
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The rows go on the next turn of the event loop: the one pressed may be what made the list change.
template <typename Row> void discardRows(QList<Row*>& rows)
{
    for (Row* row : rows) {
        // A hidden widget takes no room in its layout, so the old rows do not push the new ones
        // down while they wait to be deleted.
        row->hide();
        row->deleteLater();
    }
    rows.clear();
}

QString fileNameWithoutExtension(const QString& fileName)
{
    // A leading dot names a hidden file; it starts no extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "plan.draft.md" becomes "plan.draft". ".profile" has its dot
    // at 0 and a name without a dot gives -1, so both stay whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The folder is cut from the path's text without looking at the disk, so a recent file that no
// longer exists still shows where it was: "/home/notes/a.md" gives "/home/notes".
QString folderPath(const QUrl& url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).path();
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toDisplayString(QUrl::PreferLocalFile);
}

// Qt hands these roles down to child widgets that have not set them themselves. The empty-list
// labels set their own, so they keep the muted colour when the whole view gets the primary one.
void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

// The components are held as references, so the objects behind them have to outlive this view.
SidebarView::SidebarView(Components components, QWidget* parent) : QWidget(parent), m_components(components)
{
    setObjectName(QStringLiteral("sidebarView"));
    m_header = new SidebarHeader(components.tabs, components.projects, components.commands, components.announcements,
                                 components.defaults, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sidebarScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content takes the viewport's width. With the horizontal bar switched off, a section
    // whose minimum width is larger than that would be cut at the edge with no way to scroll to
    // it.
    m_scroll->setWidgetResizable(true);

    // Made without a parent; the scroll area takes ownership in setWidget below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);
    // Records the divider so that applyTheme can colour it, but leaves adding it to a layout to
    // the caller.
    const auto addDivider = [&](int padding, QWidget* parent) {
        auto* divider = new Divider(padding, parent);
        m_dividers.append(divider);
        return divider;
    };

    m_binder =
        new ProjectBinderSection({components.projects, components.commands, components.tabs, components.announcements,
                                  components.operations, components.defaults, components.localization},
                                 content);
    m_search = new ProjectSearchSection(components.projects, components.announcements, components.defaults,
                                        components.localization, content);
    m_outlineTitle = new SidebarSectionTitle(localizedString(QStringLiteral("sidebar.outline")),
                                             QStringLiteral("list.bullet.indent"), content);
    m_outline = new OutlineListView(content);
    m_noHeadings = emptyListLabel(QStringLiteral("sidebar.noHeadings"), content);
    m_recentTitle =
        new SidebarSectionTitle(localizedString(QStringLiteral("sidebar.recent")), QStringLiteral("clock"), content);
    m_recent = new QWidget(content);
    m_recentColumn = rowColumn(m_recent, 4);
    m_noRecent = emptyListLabel(QStringLiteral("sidebar.noRecent"), content);

    column->addWidget(m_binder);
    column->addWidget(addDivider(2, content));
    column->addWidget(m_search);
    column->addWidget(addDivider(2, content));
    column->addWidget(m_outlineTitle);
    column->addWidget(m_outline);
    column->addWidget(m_noHeadings);
    column->addWidget(addDivider(2, content));
    column->addWidget(m_recentTitle);
    column->addWidget(m_recent);
    column->addWidget(m_noRecent);
    column->addStretch(1);
    m_scroll->setWidget(content);
    // The panel's own fill shows through the scrolling column.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    // The edge line keeps its own column, so that the scroll bar never covers it.
    outer->setContentsMargins(0, 0, 1, 0);
    outer->setSpacing(0);
    outer->addWidget(m_header);
    outer->addWidget(addDivider(0, this));
    outer->addWidget(m_scroll, 1);

    // Every keystroke announces the tabs: that only marks rows. The lists themselves follow the derived
    // state (the outline) and the project group (the recent files).
    connect(&m_components.announcements, &WorkspaceAnnouncements::sessionsChanged, this, &SidebarView::refreshForTabs);
    connect(&m_components.announcements, &WorkspaceAnnouncements::derivedStateChanged, this,
            &SidebarView::refreshOutline);
    connect(&m_components.announcements, &WorkspaceAnnouncements::projectsChanged, this,
            &SidebarView::refreshRecentFiles);
    connect(&m_components.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            applyTheme();
    });
    connect(m_outline, &OutlineListView::headingChosen, this,
            [this](const OutlineItem& item) { m_components.find.jumpToOutlineItem(item); });
    // The keyboard's row is brought into the scrolling column's view; the list itself never scrolls.
    connect(m_outline->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // When the current row changes while the list has no focus, the user's scroll position
        // stays as it is.
        if (!index.isValid() || !m_outline->hasFocus())
            return;
        const QRect row = m_outline->visualRect(index);
        const QPoint center = m_outline->viewport()->mapTo(m_scroll->widget(), row.center());
        // The margin is one row height either side of the row's centre, so half a row of context
        // shows above and below. A row 24 pixels high centred at y = 300 covers 288 to 312, and
        // 276 to 324 is brought into view.
        m_scroll->ensureVisible(center.x(), center.y(), 0, row.height());
    });
    // Has to come before the recent rows are built, since they take m_palette. The stored palette
    // still holds invalid colours here, so the early return in applyTheme cannot skip this first
    // run.
    applyTheme();
    refreshOutline();
    // refreshRecentFiles would not do here: with no recent files its list equals the empty
    // m_recentURLs, the rebuild is skipped and the visibility of the "no recent" note is never
    // set.
    for (const RecentMarkdownFile& file : m_components.saving.recentFiles())
        m_recentURLs.append(file.url);
    rebuildRecentRows();
    markRecentRows(SidebarTabMarks::fromTabs(m_components.tabs));
}

QColor SidebarView::panelBackground(InterfaceTheme theme, const UserDefaults& defaults)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return colorFromHex(QStringLiteral("#22241F"));
    case InterfaceTheme::arcticFrost:
        return colorFromHex(QStringLiteral("#E7F0F5"));
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#171D2A"));
    case InterfaceTheme::warmQuartz:
        return colorFromHex(QStringLiteral("#EFE7E5"));
    case InterfaceTheme::crystal:
        // The crystal theme has no solid fill; it leaves the switch for the translucent white
        // below, as would a theme without a case.
        break;
    }
    QColor glass(Qt::white);
    glass.setAlphaF(float(crystalOpacity(0.3, defaults)));
    return glass;
}

void SidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(panelOpacity);
    painter.fillRect(rect(), m_background);
    // The panel's opacity applies to the fill alone. The edge line is drawn after it, over the
    // last pixel column, at the border colour's own strength.
    painter.setOpacity(1);
    painter.fillRect(width() - 1, 0, 1, height(), m_border);
}

void SidebarView::refreshForTabs()
{
    markRecentRows(SidebarTabMarks::fromTabs(m_components.tabs));
    // The active heading follows the caret, which moves with the tabs.
    markOutlineRows();
}

void SidebarView::refreshOutline()
{
    // The rows there are take the new headings in order, so an edit above the headings of a long document,
    // which moves every one of them, makes no row again.
    m_outline->outlineModel()->setItems(m_components.derivedState.cachedOutlineItems());
    const bool hasHeadings = m_outline->outlineModel()->rowCount() > 0;
    // Exactly one of the list and the "no headings" note is visible, decided after the model has
    // taken the new items.
    m_outline->setVisible(hasHeadings);
    m_noHeadings->setVisible(!hasHeadings);
    markOutlineRows();
}

void SidebarView::markOutlineRows()
{
    if (m_outline->outlineModel()->rowCount() == 0)
        return;
    m_outline->outlineModel()->setActiveItemID(m_components.derivedState.activeOutlineItemID());
}

void SidebarView::refreshRecentFiles()
{
    QList<QUrl> urls;
    for (const RecentMarkdownFile& file : m_components.saving.recentFiles())
        urls.append(file.url);
    // The order counts too: the same files in another order make the rows again.
    if (urls != m_recentURLs) {
        m_recentURLs = urls;
        rebuildRecentRows();
    }
    markRecentRows(SidebarTabMarks::fromTabs(m_components.tabs));
}

void SidebarView::rebuildRecentRows()
{
    // Row i always stands for m_recentURLs[i], and markRecentRows relies on that, so the rows have
    // to be rebuilt whenever that list is replaced.
    discardRows(m_recentRows);
    const AppLocalization& localization = m_components.localization;
    for (const QUrl& url : std::as_const(m_recentURLs)) {
        auto* row = new DocumentRow(m_recent);
        row->setSidebarPalette(m_palette);
        // Both marks start as false; the callers run markRecentRows straight after the rebuild to
        // set them.
        row->setValues({fileNameWithoutExtension(url.fileName()), folderPath(url), false, false});
        row->setToolTip(localization.localizedFormat(QStringLiteral("help.openRecent"), {url.fileName()}));
        // The URL is captured by value, because opening the file may replace m_recentURLs while
        // this handler is still running.
        connect(row, &DocumentRow::clicked, this, [this, url] { m_components.operations.openProjectOrFile(url); });
        m_recentColumn->addWidget(row);
        m_recentRows.append(row);
    }
    m_recent->setVisible(!m_recentRows.isEmpty());
    m_noRecent->setVisible(m_recentRows.isEmpty());
}

void SidebarView::markRecentRows(const SidebarTabMarks& marks)
{
    for (qsizetype i = 0; i < m_recentRows.size(); ++i) {
        DocumentRow::Values values = m_recentRows[i]->values();
        const SidebarTabMarks::Marks tab = marks.marksFor(m_recentURLs[i]);
        values.isActive = tab.isActive;
        values.isDirty = tab.isDirty;
        m_recentRows[i]->setValues(values);
    }
}

void SidebarView::applyTheme()
{
    const UserDefaults& defaults = m_components.defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    const SidebarPalette palette = SidebarPalette::forTheme(theme, defaults);
    const QColor background = panelBackground(theme, defaults);
    // The border is not compared because it depends on the theme alone. A changed crystal opacity
    // ends here under the other themes, whose colours do not use it.
    if (theme == m_theme && palette == m_palette && background == m_background)
        return;
    m_theme = theme;
    m_palette = palette;
    m_background = background;
    m_border = interfaceThemeBorderColor(theme);

    setForeground(this, palette.primary);
    setForeground(m_noHeadings, palette.muted);
    setForeground(m_noRecent, palette.muted);
    // The list is typed as QWidget because Divider is known only in this source file. The cast
    // holds as long as addDivider is the only code that appends to it.
    for (QWidget* divider : std::as_const(m_dividers))
        static_cast<Divider*>(divider)->setColor(m_border);
    m_header->setSidebarPalette(theme, palette);
    m_binder->setSidebarPalette(theme, palette);
    m_search->setSidebarPalette(theme, palette);
    m_outlineTitle->setSidebarPalette(palette);
    m_recentTitle->setSidebarPalette(palette);
    m_outline->setSidebarPalette(palette);
    for (DocumentRow* row : std::as_const(m_recentRows))
        row->setSidebarPalette(palette);
    update();
}

} // namespace lumaroo
