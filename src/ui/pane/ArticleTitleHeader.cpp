/*
 * Keeps a line edit and the active document's title in step, in both directions. User edits go out
 * through write to WorkspaceFormatting; session and editor mode announcements come back through
 * refresh, which reads the title into m_documentTitle only when the document or its revision has
 * changed. Text from the document enters the field in adoptDocumentTitle alone, called by refresh
 * and on loss of focus. Placeholder, tooltip and colours follow language and theme on paths of
 * their own.
 */
#include "ui/pane/ArticleTitleHeader.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFocusEvent>

namespace lumaroo {

ArticleTitleHeader::ArticleTitleHeader(WorkspaceTabs& tabs, WorkspaceFormatting& formatting,
                                       WorkspaceAnnouncements& announcements, UserDefaults& defaults, QWidget* parent)
    : QLineEdit(parent), m_tabs(tabs), m_formatting(formatting), m_defaults(defaults)
{
    setObjectName(QStringLiteral("articleTitle"));
    setFrame(false);
    setMaximumWidth(460);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont titleFont = font();
    titleFont.setPointSizeF(19);
    titleFont.setWeight(QFont::DemiBold);
    setFont(titleFont);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited fires for the user's edits but not for setText, so adopting a title never writes
    // it back to the document.
    connect(this, &QLineEdit::textEdited, this, &ArticleTitleHeader::write);
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::editorModesChanged})
        connect(&announcements, signal, this, &ArticleTitleHeader::refresh);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this,
            &ArticleTitleHeader::refreshTexts);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme"))
            refreshColor();
    });
    // The connections above report only later changes, so the first texts, colours and title are
    // filled in here.
    refreshTexts();
    refreshColor();
    refresh();
}

QColor ArticleTitleHeader::textColor(InterfaceTheme theme)
{
    // The light themes break out to the dark ink below, which also serves a value outside the
    // enumeration.
    switch (theme) {
    case InterfaceTheme::obsidianJade:
    case InterfaceTheme::sapphireNight:
        return QColor(QStringLiteral("#F2F1EC"));
    case InterfaceTheme::arcticFrost:
    case InterfaceTheme::warmQuartz:
    case InterfaceTheme::crystal:
        break;
    }
    return QColor(QStringLiteral("#24272A"));
}

ArticleTitleHeader::Source ArticleTitleHeader::currentSource() const
{
    Source source;
    source.documentID = m_tabs.activeSessionID();
    // activeSession is asked for only when there is an active index; otherwise the revision stays
    // 0.
    if (m_tabs.activeSessionIndex())
        source.revision = m_tabs.activeSession().editingState.currentRevision().revision;
    return source;
}

void ArticleTitleHeader::refresh()
{
    // Set ahead of the early return, so the field's availability is updated even when document and
    // revision are unchanged.
    setEnabled(!m_tabs.sessions().isEmpty());
    const Source source = currentSource();
    // An empty m_source equals no Source, so the first call always reads the title.
    if (m_source == source)
        return;
    const bool switched = !m_source || m_source->documentID != source.documentID;
    m_source = source;
    // Read even while the field keeps its own text, because focusOutEvent later compares against
    // this copy.
    m_documentTitle = m_formatting.articleTitle();
    if (switched || !hasFocus())
        adoptDocumentTitle();
}

void ArticleTitleHeader::adoptDocumentTitle()
{
    // With "My " typed and "My" stored, the trimmed texts match and setText is skipped; calling it
    // would also move the cursor to the end.
    if (text().trimmed() != m_documentTitle)
        setText(m_documentTitle);
}

void ArticleTitleHeader::write(const QString& text)
{
    m_formatting.setArticleTitle(text);
}

void ArticleTitleHeader::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A refused edit leaves the document's old title, which the field shows again from here on.
    adoptDocumentTitle();
}

void ArticleTitleHeader::refreshTexts()
{
    setPlaceholderText(localizedString(QStringLiteral("document.titlePlaceholder")));
    setToolTip(localizedString(QStringLiteral("help.articleTitle")));
}

QColor ArticleTitleHeader::placeholderColor(InterfaceTheme theme)
{
    return colorFromHex(interfaceThemeColorScheme(theme) == ColorScheme::dark ? QStringLiteral("#C8C6BD")
                                                                              : QStringLiteral("#64707A"));
}

void ArticleTitleHeader::refreshColor()
{
    // Every colour group is set, so neither a disabled field (no tab) nor an inactive window falls back to
    // the system's colours, which need not suit the theme's header row.
    const InterfaceTheme theme = storedInterfaceTheme(m_defaults);
    QColor muted = placeholderColor(theme);
    QPalette colors = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Text, group == QPalette::Disabled ? muted : textColor(theme));
        colors.setColor(group, QPalette::PlaceholderText, muted);
    }
    setPalette(colors);
}

} // namespace lumaroo
