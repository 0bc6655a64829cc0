/*
 * Builds the help page from two static tables of symbols, action names and text keys. rebuild()
 * picks the entries that apply, has the row makers turn them into labels, and swaps the finished
 * widget tree into the scroll area. Nothing in a page is updated in place: the constructor builds
 * the first one, and a preference or language announcement runs the same rebuild().
 */
#include "app/help/HelpGuideView.h"

#include "app/shortcuts/MenuShortcuts.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WritingPreferences.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// Looks the key up on every call and keeps nothing, which is what lets a rebuilt page come out in
// a newly chosen language.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// pointScale multiplies the label's own font size, so it expects a font sized in points: at 10 pt,
// the header's 1.5 gives 15 pt.
QLabel* makeLabel(const QString& content, QWidget* parent, double pointScale = 1.0, bool bold = false)
{
    auto* label = new QLabel(content, parent);
    QFont font = label->font();
    if (pointScale != 1.0)
        font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Fades the label's own text colour instead of naming a grey, so it suits light and dark palettes
// alike. The alpha is set, not multiplied: a second call fades no further.
void setSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.65);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

int HelpGuideView::glyphColumnWidth(const QFontMetrics& metrics)
{
    // Linux spells its modifiers out ("Ctrl+Alt+Shift+N"), so the column grows to the longest shortcut
    // instead of cutting it; every row shares the width, so the titles still line up.
    int width = minimumGlyphColumnWidth;
    // Publishing shortcuts are measured even while their rows are hidden, so switching them on
    // does not shift the column. With a longest text of 60 pixels the result stays 72; with 130 it
    // becomes 134.
    for (const Shortcut& shortcut : shortcuts())
        width = qMax(width, metrics.horizontalAdvance(MenuShortcuts::glyphs(QLatin1String(shortcut.action))) + 4);
    return width;
}

// Rows appear in table order. An entry that leaves out the last flag is shown whatever the
// preferences say.
const std::vector<HelpGuideView::Topic>& HelpGuideView::topics()
{
    static const std::vector<Topic> table{
        {"folder", "help.guide.project.title", "help.guide.project.detail"},
        {"folder.badge.plus", "help.guide.projectActions.title", "help.guide.projectActions.detail"},
        {"rectangle.stack", "help.guide.tabs.title", "help.guide.tabs.detail"},
        {"square.and.arrow.down", "help.guide.saveRename.title", "help.guide.saveRename.detail"},
        {"doc.text", "help.guide.defaultMarkdown.title", "help.guide.defaultMarkdown.detail"},
        {"paperplane", "help.guide.previewExport.title", "help.guide.previewExport.detail"},
        {"magnifyingglass", "help.guide.search.title", "help.guide.search.detail"},
        {"keyboard", "help.guide.writing.title", "help.guide.writing.detail"},
        {"doc.on.doc", "help.guide.wechat.title", "help.guide.wechat.detail", true},
    };
    return table;
}

// The table holds no key combinations: each action name is looked up through
// MenuShortcuts::glyphs, for the column width and again for the row, so it must be spelled as that
// lookup expects.
const std::vector<HelpGuideView::Shortcut>& HelpGuideView::shortcuts()
{
    static const std::vector<Shortcut> table{
        {"openProject:", "command.openProjectFolder"},
        {"newProjectFile:", "command.newProjectFile"},
        {"newProjectFolder:", "command.newProjectFolder"},
        {"newDocument:", "command.newDocument"},
        {"save:", "command.save"},
        {"closeCurrentTab:", "command.closeCurrentTab"},
        {"copy:", "menuItem.copy"},
        {"paste:", "menuItem.paste"},
        {"selectAll:", "menuItem.selectAll"},
        {"closeAllTabs:", "command.closeAllTabs"},
        {"renameDocument:", "command.rename"},
        {"selectPreviousTab:", "command.previousTab"},
        {"selectNextTab:", "command.nextTab"},
        {"openFind:", "command.findReplace"},
        {"findNext:", "command.findNext"},
        {"findPrevious:", "command.findPrevious"},
        {"openCommandPalette:", "command.commandPalette"},
        {"toggleFocusMode:", "command.focusMode"},
        {"toggleTypewriterMode:", "command.typewriterMode"},
        {"copyPlatformContent:", "command.copyPlatformContent", true},
        {"runPreflight:", "command.preflight", true},
    };
    return table;
}

// The preferences are kept by reference for later rebuilds and must outlive the view; the
// announcements are used only to connect.
HelpGuideView::HelpGuideView(const WritingPreferences& preferences, WorkspaceAnnouncements& announcements,
                             QWidget* parent)
    : QScrollArea(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("helpGuide"));
    setFixedSize(pageWidth, pageHeight);
    // The page takes the viewport's width, so long details wrap there and only the height scrolls.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    rebuild();
    connect(&announcements, &WorkspaceAnnouncements::preferencesChanged, this, &HelpGuideView::rebuild);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &HelpGuideView::rebuild);
}

void HelpGuideView::rebuild()
{
    const bool publishing = m_preferences.publishingEnabled();
    // Both switches are needed. With publishing off the page has 8 topics and 19 shortcuts,
    // publishing alone makes it 8 and 21, and both together 9 and 21.
    const bool wechat = publishing && m_preferences.showsChinesePlatforms();

    // Has no parent until setWidget() below adopts it; the rows are its children from the start
    // and go with it.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->addWidget(makeHeader(page));

    auto* topicColumn = new QVBoxLayout;
    topicColumn->setSpacing(12);
    for (const Topic& topic : topics()) {
        if (!topic.wechatOnly || wechat)
            topicColumn->addWidget(makeTopicRow(topic, page));
    }
    column->addLayout(topicColumn);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto* shortcutColumn = new QVBoxLayout;
    shortcutColumn->setSpacing(10);
    shortcutColumn->addWidget(makeLabel(text("help.guide.shortcuts.title"), page, 1.1, true));
    for (const Shortcut& shortcut : shortcuts()) {
        if (!shortcut.publishingOnly || publishing)
            shortcutColumn->addWidget(makeShortcutRow(shortcut, page));
    }
    column->addLayout(shortcutColumn);
    // Takes up spare height, so a page shorter than the viewport keeps its rows together at the
    // top.
    column->addStretch();

    // The old page may still be handling the event that led here; it goes on the next turn.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    // The scroll area takes ownership here. Had the old page not been taken out first, this call
    // would delete it at once.
    setWidget(page);
}

QWidget* HelpGuideView::makeHeader(QWidget* parent) const
{
    auto* header = new QWidget(parent);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(makeLabel(text("help.guide.title"), header, 1.5, true));
    QLabel* subtitle = makeLabel(text("help.guide.subtitle"), header);
    subtitle->setWordWrap(true);
    setSecondary(subtitle);
    stack->addWidget(subtitle);
    return header;
}

QWidget* HelpGuideView::makeTopicRow(const Topic& topic, QWidget* parent) const
{
    auto* row = new QWidget(parent);
    // Named after the key, not the translated title, so the name stays the same in every language.
    row->setObjectName(QStringLiteral("helpTopic:") + QLatin1String(topic.titleKey));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* symbol = new QLabel(row);
    symbol->setFixedSize(28, 28);
    symbol->setAlignment(Qt::AlignCenter);
    // Drawn for the screen's pixel ratio: at 2, the 20-unit symbol is asked for at 40 pixels and
    // stays sharp. The highlight colour is fixed into the pixmap until the next rebuild.
    symbol->setPixmap(symbolIcon(QLatin1String(topic.symbol), palette().color(QPalette::Highlight))
                          .pixmap(QSize(20, 20), devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeLabel(text(topic.titleKey), row, 1.0, true));
    QLabel* detail = makeLabel(text(topic.detailKey), row, 0.95);
    detail->setWordWrap(true);
    setSecondary(detail);
    texts->addWidget(detail);
    // The stretch gives the texts all the width the symbol leaves.
    layout->addLayout(texts, 1);
    return row;
}

QWidget* HelpGuideView::makeShortcutRow(const Shortcut& shortcut, QWidget* parent) const
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("helpShortcut:") + QLatin1String(shortcut.action));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* glyphs = new QLabel(MenuShortcuts::glyphs(QLatin1String(shortcut.action)), row);
    glyphs->setObjectName(QStringLiteral("glyphs"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    glyphs->setFont(mono);
    // Must follow setFont(), since the width is measured in the bold fixed font. Each row measures
    // the whole table with that same font and so arrives at the same width.
    glyphs->setFixedWidth(glyphColumnWidth(glyphs->fontMetrics()));
    layout->addWidget(glyphs);

    QLabel* title = makeLabel(text(shortcut.titleKey), row);
    title->setObjectName(QStringLiteral("title"));
    setSecondary(title);
    layout->addWidget(title);
    layout->addStretch();
    return row;
}

} // namespace lumaroo
