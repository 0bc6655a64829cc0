#include "ui/shortcuts/ShortcutBarArea.h"

#include "platform/defaults/UserDefaults.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QBoxLayout>

namespace lumaroo {

ShortcutBarArea::ShortcutBarArea(MarkdownWorkspace& workspace, const QString& name, QString contentName,
                                 double surfaceOpacity, QWidget* parent)
    : QScrollArea(parent), m_workspace(workspace), m_contentName(std::move(contentName)),
      m_surfaceOpacity(surfaceOpacity)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps at least its rows' width, so a narrow pane scrolls instead of squeezing the buttons.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click on a button would otherwise hand the keyboard to the nearest area that takes focus, this one, where
    // letters go nowhere.
    setFocusPolicy(Qt::NoFocus);
    connect(&m_workspace.services().defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshTheme();
    });
}

ShortcutButton* ShortcutBarArea::button(const QString& name) const
{
    for (ShortcutButton* candidate : m_buttons) {
        if (candidate->objectName() == name)
            return candidate;
    }
    return nullptr;
}

QSize ShortcutBarArea::sizeHint() const
{
    const QSize base = QScrollArea::sizeHint();
    if (!widget())
        return base;
    return QSize(widget()->sizeHint().width() + 2 * frameWidth(), base.height());
}

QWidget* ShortcutBarArea::beginRows()
{
    delete takeWidget();
    m_buttons.clear();
    m_dividers.clear();
    auto* content = new QWidget;
    content->setObjectName(m_contentName);
    return content;
}

void ShortcutBarArea::finishRows(QWidget* content)
{
    setWidget(content);
    refreshTheme();
    content->setMinimumSize(content->sizeHint());
    setFixedHeight(content->sizeHint().height());
}

void ShortcutBarArea::addButton(ShortcutButton* button, QBoxLayout* line)
{
    m_buttons.append(button);
    line->addWidget(button, 0, Qt::AlignVCenter);
}

void ShortcutBarArea::addDivider(QWidget* content, QBoxLayout* line)
{
    auto* soft = new SoftDivider(content);
    m_dividers.append(soft);
    line->addSpacing(2);
    line->addWidget(soft, 0, Qt::AlignVCenter);
    line->addSpacing(2);
}

void ShortcutBarArea::returnFocusToEditor() const
{
    if (m_focusEditor)
        m_focusEditor();
}

void ShortcutBarArea::refreshTheme()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_workspace.services().defaults);
    for (ShortcutButton* button : m_buttons)
        button->setInterfaceTheme(theme);
    for (SoftDivider* divider : m_dividers)
        divider->setInterfaceTheme(theme);
    QColor surface = interfaceThemeSurfaceColor(theme, m_workspace.services().defaults);
    surface.setAlphaF(float(surface.alphaF() * m_surfaceOpacity));
    setStyleSheet(QStringLiteral("QScrollArea#%1, QWidget#%2 { background: %3; }")
                      .arg(objectName(), m_contentName, surface.name(QColor::HexArgb)));
}

} // namespace lumaroo
