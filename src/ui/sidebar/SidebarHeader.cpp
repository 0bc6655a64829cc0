/*
 * Shows the active document and project as one row: an icon, the title with an unsaved mark, a
 * location line and two buttons. Workspace announcements lead to refresh(), which has
 * currentValues() work out what to show from the tabs and the project and hands it to apply() only
 * if it differs from m_shown. Colours come separately through setSidebarPalette(), which redraws
 * the icon from m_shown, so a theme change needs no new values. The small widget classes at the
 * top paint themselves from the text and colours they are given.
 */
#include "ui/sidebar/SidebarHeader.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// Logical pixels. The symbols sit centred in their frames: 22 in 28 leaves 3 on each side of the
// icon, 14 in 26 leaves 6 around a button's glyph.
constexpr int iconFrame = 28;
constexpr int iconSymbolSize = 22;
constexpr int buttonSize = 26;
constexpr int buttonSymbolSize = 14;
constexpr int dirtyMarkSize = 6;

// A label that keeps to one line and cuts its text to the room it is given, so that a long title or
// path never widens the sidebar; text() stays the whole text.
class OneLineLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // A minimum width of 0 lets the layout squeeze the label below its text's width; the height
    // stays QLabel's own, so the line is not cut vertically.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's painting entirely, so the text is drawn literally and shortened afresh for
    // the current width at each paint. The pen takes the label's foreground role from the palette,
    // which is how setForeground() reaches it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A filled circle as wide as the widget, in the colour last given to setColor().
class DirtyMark final : public QWidget {
public:
    explicit DirtyMark(QWidget* parent) : QWidget(parent) { setFixedSize(dirtyMarkSize, dirtyMarkSize); }

    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The two header buttons' shared look: the symbol on a rounded, outlined tile.
class HeaderButton final : public QToolButton {
public:
    explicit HeaderButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(buttonSize, buttonSize);
        setCursor(Qt::PointingHandCursor);
        // Reachable with the Tab key, but a click does not take the keyboard focus away from where
        // it was.
        setFocusPolicy(Qt::TabFocus);
    }

    // Fill and stroke are read at paint time, but the glyph's colour is baked into the icon, so
    // the icon has to be built again here.
    void setLook(const QColor& fill, const QColor& stroke, const QColor& glyph)
    {
        m_fill = fill;
        m_stroke = stroke;
        m_glyph = glyph;
        applySymbol();
    }

    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        applySymbol();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pressed button dims, as the platform's plain buttons do.
        if (isDown())
            painter.setOpacity(0.6);
        QPainterPath tile;
        // The half-pixel inset centres the 1-pixel outline on pixel middles: on a 26-pixel button
        // the path runs from 0.5 to 25.5, so the stroke covers exactly the outermost pixels and is
        // not clipped.
        tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(tile, m_fill);
        painter.setPen(QPen(m_stroke, 1));
        painter.drawPath(tile);
        const QRect glyph((width() - buttonSymbolSize) / 2, (height() - buttonSymbolSize) / 2, buttonSymbolSize,
                          buttonSymbolSize);
        icon().paint(&painter, glyph, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

private:
    // Called from both setters, so symbol and colours may arrive in either order. The document
    // button gets its colours before its first symbol; the empty check skips the icon until then.
    void applySymbol()
    {
        if (!m_symbol.isEmpty())
            setIcon(symbolIcon(m_symbol, m_glyph));
        update();
    }

    QString m_symbol;
    QColor m_fill;
    QColor m_stroke;
    QColor m_glyph;
};

// The cast is unchecked: pass only buttons that the constructor made as HeaderButton.
HeaderButton* headerButton(QToolButton* button)
{
    return static_cast<HeaderButton*>(button);
}

// The folder holding a file, without a trailing slash: /work/site/a.txt gives /work/site. A URL
// that is not local loses its last path segment in the same way.
QString folderPath(const QUrl& url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).path();
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toDisplayString(QUrl::PreferLocalFile);
}

// Unlike folderPath(), keeps the last segment, since the URL is the folder itself: /work/site/
// gives /work/site.
QString projectPath(const QUrl& url)
{
    return url.adjusted(QUrl::StripTrailingSlash).toDisplayString(QUrl::PreferLocalFile);
}

// Changes only the text colour on a copy of the widget's palette, leaving its other roles as they
// were.
void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

SidebarHeader::SidebarHeader(const WorkspaceTabs& tabs, const WorkspaceProjects& projects, WorkspaceCommands& commands,
                             WorkspaceAnnouncements& announcements, const UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_tabs(tabs), m_projects(projects), m_commands(commands), m_icon(new QLabel(this)),
      m_title(new OneLineLabel(this)), m_dirtyMark(new DirtyMark(this)), m_location(new OneLineLabel(this)),
      m_documentButton(new HeaderButton(this)), m_openProjectButton(new HeaderButton(this))
{
    setObjectName(QStringLiteral("sidebarHeader"));
    m_icon->setFixedSize(iconFrame, iconFrame);
    m_icon->setAlignment(Qt::AlignCenter);

    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // Without this, QLabel could take a title containing tags for rich text and measure it as
    // such, while OneLineLabel paints the raw characters.
    m_title->setTextFormat(Qt::PlainText);
    QFont captionFont = m_location->font();
    captionFont.setPixelSize(11);
    m_location->setFont(captionFont);
    m_location->setTextFormat(Qt::PlainText);
    m_dirtyMark->setToolTip(localizedString(QStringLiteral("help.documentDirty")));
    m_dirtyMark->setAccessibleName(m_dirtyMark->toolTip());
    m_dirtyMark->hide();

    m_documentButton->setObjectName(QStringLiteral("sidebarHeader.document"));
    m_openProjectButton->setObjectName(QStringLiteral("sidebarHeader.openProject"));
    headerButton(m_openProjectButton)->setSymbol(QStringLiteral("folder.badge.plus"));
    m_openProjectButton->setAccessibleName(localizedString(QStringLiteral("command.openProjectFolder")));
    m_openProjectButton->setToolTip(localizedString(QStringLiteral("help.openProjectFolder")));
    connect(m_documentButton, &QToolButton::clicked, this, &SidebarHeader::pressDocumentButton);
    connect(m_openProjectButton, &QToolButton::clicked, this, [this] { m_commands.openProjectCommand(); });

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(5);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_dirtyMark, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the mark stays right behind a short title. When room
    // is short the title shrinks, as the mark's size is fixed.
    titleRow->addStretch(1);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addLayout(titleRow);
    texts->addWidget(m_location);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_documentButton, 0, Qt::AlignVCenter);
    row->addWidget(m_openProjectButton, 0, Qt::AlignVCenter);

    // The title, the mark and the location follow the tabs; the icon and the draft's location the project.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::projectsChanged,
                        &WorkspaceAnnouncements::languageChanged})
        connect(&announcements, signal, this, &SidebarHeader::refresh);
    // The palette comes first so that the icon, first drawn by refresh(), already has the theme's
    // accent.
    setSidebarPalette(m_theme, SidebarPalette::forTheme(m_theme, defaults));
    refresh();
}

QColor SidebarHeader::buttonStrokeColor(InterfaceTheme theme)
{
    QColor stroke(Qt::white);
    stroke.setAlphaF(interfaceThemeColorScheme(theme) == ColorScheme::dark ? 0.24f : 0.42f);
    return stroke;
}

// Works out the whole header without touching a widget. The location is the first that applies:
// the active file's folder, the project's path, then the local draft text. An unsaved draft with
// the project /work/site open therefore shows /work/site.
SidebarHeader::Shown SidebarHeader::currentValues() const
{
    const std::optional<ProjectFolder>& project = m_projects.selectedProject();
    Shown values;
    values.iconSymbol = project ? QStringLiteral("folder") : QStringLiteral("doc.text");
    values.title = m_tabs.activeDocumentTitle();
    if (m_tabs.sessions().isEmpty()) {
        values.documentSymbol = QStringLiteral("square.and.pencil");
        values.documentLabel = localizedString(QStringLiteral("command.newDocument"));
        values.documentHelp = values.documentLabel;
    } else {
        const DocumentSession active = m_tabs.activeSession();
        values.isDirty = active.isDirty();
        values.documentSymbol = QStringLiteral("pencil");
        values.documentLabel = localizedString(active.fileURL ? QStringLiteral("command.renameShort")
                                                              : QStringLiteral("command.setFilename"));
        values.documentHelp = localizedString(active.fileURL ? QStringLiteral("help.renameDocument")
                                                             : QStringLiteral("help.setFilename"));
        if (active.fileURL)
            values.location = folderPath(*active.fileURL);
    }
    if (values.location.isEmpty())
        values.location = project ? projectPath(project->url) : localizedString(QStringLiteral("document.localDraft"));
    return values;
}

void SidebarHeader::refresh()
{
    const Shown values = currentValues();
    if (values == m_shown)
        return;
    apply(values);
}

void SidebarHeader::apply(const Shown& values)
{
    // Compared with the values still on show, so m_shown may be replaced only after this test. A
    // change of accent alone is handled by setSidebarPalette().
    if (values.iconSymbol != m_shown.iconSymbol)
        m_icon->setPixmap(symbolIcon(values.iconSymbol, m_palette.accent)
                              .pixmap(QSize(iconSymbolSize, iconSymbolSize), devicePixelRatioF()));
    m_title->setText(values.title);
    m_title->setToolTip(values.title);
    m_dirtyMark->setVisible(values.isDirty);
    m_location->setText(values.location);
    m_location->setToolTip(values.location);
    m_documentSymbol = values.documentSymbol;
    headerButton(m_documentButton)->setSymbol(values.documentSymbol);
    m_documentButton->setAccessibleName(values.documentLabel);
    m_documentButton->setToolTip(values.documentHelp);
    m_shown = values;
    m_title->update();
    m_location->update();
}

// A draft without a file goes through the same rename command as a saved document; only the
// button's label and help differ.
void SidebarHeader::pressDocumentButton()
{
    // Decided again now: the tabs may have changed since the button was drawn.
    if (m_tabs.sessions().isEmpty())
        m_commands.newDocumentCommand();
    else
        m_commands.renameActiveDocument();
}

void SidebarHeader::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
    setForeground(m_title, palette.primary);
    setForeground(m_location, palette.secondary);
    static_cast<DirtyMark*>(m_dirtyMark)->setColor(palette.accent);
    // Empty while the constructor sets the first palette: no icon has been chosen yet, and
    // refresh() draws it.
    if (!m_shown.iconSymbol.isEmpty())
        m_icon->setPixmap(symbolIcon(m_shown.iconSymbol, palette.accent)
                              .pixmap(QSize(iconSymbolSize, iconSymbolSize), devicePixelRatioF()));
    for (QToolButton* button : {m_documentButton, m_openProjectButton})
        headerButton(button)->setLook(palette.highlight, buttonStrokeColor(theme), palette.deep);
}

} // namespace lumaroo
