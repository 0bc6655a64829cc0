#include "ui/shortcuts/WorkflowShortcutBar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QHBoxLayout>

#include <functional>
#include <optional>

namespace lumaroo {

namespace {

struct Item {
    QString titleKey;
    QString symbol;
    QString help; // already localised
    bool needsTab = true;
    std::function<void(MarkdownWorkspace&)> action;
};

} // namespace

WorkflowShortcutBar::WorkflowShortcutBar(MarkdownWorkspace& workspace, QWidget* parent)
    : QScrollArea(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("workflowShortcutBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps at least its row's width, so a narrow pane scrolls instead of squeezing the buttons.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    build();
    connect(&m_workspace, &MarkdownWorkspace::languageChanged, this, &WorkflowShortcutBar::build);
    connect(&m_workspace, &MarkdownWorkspace::sessionsChanged, this, &WorkflowShortcutBar::refreshEnabled);
    connect(&m_workspace.services().defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshTheme();
    });
}

ShortcutButton* WorkflowShortcutBar::button(const QString& titleKey) const
{
    for (ShortcutButton* candidate : m_buttons) {
        if (candidate->objectName() == titleKey)
            return candidate;
    }
    return nullptr;
}

void WorkflowShortcutBar::build()
{
    const auto help = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    const QString pdfHelp = m_workspace.services().localization.localizedFormat(
        QStringLiteral("help.exportAs"), {localizedString(QStringLiteral("export.pdf"))});
    const std::optional<Item> divider;
    const QList<std::optional<Item>> items = {
        Item{"toolbar.new", "plus", help("command.newDocument"), false,
             [](MarkdownWorkspace& w) { w.newDocumentCommand(); }},
        Item{"toolbar.open", "folder", help("help.openDocument"), false,
             [](MarkdownWorkspace& w) { w.openDocumentCommand(); }},
        Item{"toolbar.save", "square.and.arrow.down", help("help.saveDocument"), true,
             [](MarkdownWorkspace& w) { w.saveCommand(); }},
        Item{"toolbar.saveAs", "square.and.pencil", help("command.saveAs.ellipsis"), true,
             [](MarkdownWorkspace& w) { w.saveAsCommand(); }},
        // Always the standard look, whatever platform or theme the preview shows.
        Item{"toolbar.pdf", "doc.richtext", pdfHelp, true,
             [](MarkdownWorkspace& w) {
                 w.exportDocument(ExportFormat::pdf, PreviewPlatform::standard, PublishingTheme::qingyu);
             }},
        Item{"toolbar.closeTab", "xmark", help("command.closeCurrentTab"), true,
             [](MarkdownWorkspace& w) { w.closeCurrentTabCommand(); }},
        divider,
        Item{"toolbar.undo", "arrow.uturn.backward", help("menuItem.undo"), true,
             [](MarkdownWorkspace& w) { w.undoFromEditor(); }},
        Item{"toolbar.redo", "arrow.uturn.forward", help("menuItem.redo"), true,
             [](MarkdownWorkspace& w) { w.redoFromEditor(); }},
        Item{"toolbar.find", "magnifyingglass", help("command.findReplace"), true,
             [](MarkdownWorkspace& w) { w.openFind(); }},
    };

    delete takeWidget();
    m_buttons.clear();
    m_needTab.clear();
    m_dividers.clear();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("workflowShortcutRow"));
    auto* row = new QHBoxLayout(content);
    row->setSpacing(7);
    row->setContentsMargins(14, 7, 14, 7);
    for (const std::optional<Item>& item : items) {
        if (!item) {
            auto* soft = new SoftDivider(content);
            m_dividers.append(soft);
            row->addSpacing(2);
            row->addWidget(soft, 0, Qt::AlignVCenter);
            row->addSpacing(2);
            continue;
        }
        auto* button = new ShortcutButton(item->symbol, localizedString(item->titleKey), item->help, 46, {}, content);
        button->setObjectName(item->titleKey);
        connect(button, &QToolButton::clicked, this, [this, action = item->action] { action(m_workspace); });
        m_buttons.append(button);
        if (item->needsTab)
            m_needTab.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    setWidget(content);
    refreshTheme();
    refreshEnabled();
    content->setMinimumSize(content->sizeHint());
    setFixedHeight(content->sizeHint().height());
}

void WorkflowShortcutBar::refreshEnabled()
{
    const bool hasTab = !m_workspace.sessions().isEmpty();
    for (ShortcutButton* button : m_needTab)
        button->setEnabled(hasTab);
}

void WorkflowShortcutBar::refreshTheme()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_workspace.services().defaults);
    for (ShortcutButton* button : m_buttons)
        button->setInterfaceTheme(theme);
    for (SoftDivider* divider : m_dividers)
        divider->setInterfaceTheme(theme);
    QColor surface = interfaceThemeSurfaceColor(theme, m_workspace.services().defaults);
    surface.setAlphaF(surface.alphaF() * 0.96f);
    setStyleSheet(QStringLiteral("QScrollArea#workflowShortcutBar, QWidget#workflowShortcutRow { background: %1; }")
                      .arg(surface.name(QColor::HexArgb)));
}

} // namespace lumaroo
