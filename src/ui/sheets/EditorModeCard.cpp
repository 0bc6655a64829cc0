/*
 * Draws one editing mode as a checkable card and keeps its texts, symbols and border in step with
 * the language, the palette and the checked state. The constructor builds labels inside a button,
 * and paintEvent() draws only the frame behind them. Text changes go through refreshTexts(), while
 * checkStateSet() and changeEvent() lead to refreshSymbol(), because symbols are pixmaps with
 * their colour fixed when they are made. The members for the recommendation and the preview's task
 * stay null on the source card, so the refresh functions must allow for that.
 */
#include "ui/sheets/EditorModeCard.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int cardPadding = 16;
constexpr int cardSpacing = 10;
constexpr double cardCornerRadius = 12;
// Sets both the fixed size of the symbol labels and the size of the pixmaps put in them; the two
// must match or the symbol would be cut or float in its label.
constexpr int symbolSize = 16;

// Between the body and the caption, for the line under a card's name.
QFont subheadlineFont(const QFont& body)
{
    QFont font = sheetFont(SheetTextStyle::body, body);
    // Scales the body size by 15/17: a body of 17 points gives 15, and one of 13.6 gives 12.
    font.setPointSizeF(font.pointSizeF() * 15.0 / 17.0);
    return font;
}

// The secondary colour is a role, not a colour taken now, so the texts follow a later theme.
void makeSecondary(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
}

QString modeNameKey(EditorExperience mode)
{
    // The raw value is part of the localization key, so a new mode needs a matching
    // "settings.editing." text.
    return QStringLiteral("settings.editing.") + editorExperienceRawValue(mode);
}

QPixmap symbolPixmap(const QString& name, const QColor& color, const QWidget* widget)
{
    // The size is in logical pixels and the ratio adds the detail: at a ratio of 2 the 16 by 16
    // symbol is rendered with 32 by 32 real pixels and stays sharp.
    return symbolIcon(name, color).pixmap(QSize(symbolSize, symbolSize), widget->devicePixelRatioF());
}

// Children of a card show it; the card itself takes every click.
void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

EditorModeCard::EditorModeCard(EditorExperience mode, QWidget* parent) : QAbstractButton(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("editorModeCard.") + editorExperienceRawValue(mode));
    setCheckable(true);
    // Tab reaches a card, a click does not take the focus: a click then leaves the sample's editor focused and any
    // composition in it running, so that the switch it asks for can be refused without losing that input.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(cardSpacing);

    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(8);
    m_symbol = sheetPlainLabel(this, QStringLiteral("editorModeCardSymbol"));
    m_symbol->setFixedSize(symbolSize, symbolSize);
    firstLine->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_name = sheetPlainLabel(this, QStringLiteral("editorModeCardName"));
    m_name->setFont(sheetFont(SheetTextStyle::headline, font()));
    firstLine->addWidget(m_name, 0, Qt::AlignVCenter);
    firstLine->addStretch();
    // On the other card m_recommended remains null, which refreshTexts() checks before it sets the
    // text.
    if (mode == EditorExperience::visual) {
        m_recommended = sheetPlainLabel(this, QStringLiteral("editorModeCardRecommended"));
        m_recommended->setFont(sheetFont(SheetTextStyle::caption, font()));
        firstLine->addWidget(m_recommended, 0, Qt::AlignVCenter);
    }
    column->addLayout(firstLine);

    m_detail = sheetPlainLabel(this, QStringLiteral("editorModeCardDetail"), true);
    m_detail->setFont(subheadlineFont(font()));
    makeSecondary(m_detail);
    column->addWidget(m_detail);
    column->addWidget(makePreview());

    // findChildren searches the whole tree, so the labels inside the preview are included. It has
    // to run after makePreview(): a child added later would catch the clicks that land on it.
    for (QWidget* child : findChildren<QWidget*>())
        passClicksThrough(child);
    refreshTexts();
    refreshSymbol();
}

// Sets m_previewTitle in both modes but creates the task's two labels only for the visual one. It
// reads m_mode, so that must be set before the call.
QWidget* EditorModeCard::makePreview()
{
    auto* preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("editorModeCardPreview"));
    auto* column = new QVBoxLayout(preview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    if (m_mode == EditorExperience::source) {
        // The source card shows the same note as Markdown text.
        m_previewTitle = sheetPlainLabel(preview, QStringLiteral("editorModeCardPreviewText"), true);
        m_previewTitle->setFont(sheetFont(SheetTextStyle::body, font(), QFont::Normal, true));
        column->addWidget(m_previewTitle);
        return preview;
    }
    m_previewTitle = sheetPlainLabel(preview, QStringLiteral("editorModeCardPreviewTitle"), true);
    m_previewTitle->setFont(sheetFont(SheetTextStyle::title3, font(), QFont::Bold));
    column->addWidget(m_previewTitle);
    auto* task = new QHBoxLayout;
    task->setSpacing(6);
    m_previewTaskSymbol = sheetPlainLabel(preview, QStringLiteral("editorModeCardPreviewTaskSymbol"));
    m_previewTaskSymbol->setFixedSize(symbolSize, symbolSize);
    task->addWidget(m_previewTaskSymbol, 0, Qt::AlignVCenter);
    m_previewTask = sheetPlainLabel(preview, QStringLiteral("editorModeCardPreviewTask"), true);
    // The stretch gives the text the width left beside the symbol, within which it can wrap.
    task->addWidget(m_previewTask, 1, Qt::AlignVCenter);
    column->addLayout(task);
    return preview;
}

QString EditorModeCard::symbolName() const
{
    return isChecked() ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
}

void EditorModeCard::refreshTexts()
{
    const QString name = localizedString(modeNameKey(m_mode));
    m_name->setText(name);
    // The button's own text is not drawn, since paintEvent() paints only the frame; m_name is what
    // the user sees.
    setText(name);
    if (m_recommended)
        m_recommended->setText(localizedString(QStringLiteral("onboarding.editor.recommended")));
    m_detail->setText(localizedString(m_mode == EditorExperience::source
                                          ? QStringLiteral("onboarding.editor.sourceDetail")
                                          : QStringLiteral("onboarding.editor.visualDetail")));
    // The accessible name is the fixed object name, the same in every language; the localized
    // wording is given as the description.
    setAccessibleName(objectName());
    setAccessibleDescription(m_detail->text());
    const QString title = localizedString(QStringLiteral("onboarding.editor.sampleTitle"));
    const QString task = localizedString(QStringLiteral("onboarding.editor.sampleTask"));
    if (m_mode == EditorExperience::source) {
        // With a title "Trip" and a task "Pack" this gives the lines "# Trip", an empty one and "-
        // [x] Pack", the Markdown for the heading and ticked task that the visual card shows.
        m_previewTitle->setText(QStringLiteral("# ") + title + QStringLiteral("\n\n- [x] ") + task);
        return;
    }
    m_previewTitle->setText(title);
    m_previewTask->setText(task);
}

// Must run again whenever the checked state or the palette changes, since a pixmap keeps the
// colour it was made with, unlike the labels that use a colour role.
void EditorModeCard::refreshSymbol()
{
    const QColor color = palette().color(QPalette::WindowText);
    m_symbol->setPixmap(symbolPixmap(symbolName(), isChecked() ? palette().color(QPalette::Highlight) : color, this));
    if (m_previewTaskSymbol)
        m_previewTaskSymbol->setPixmap(symbolPixmap(QStringLiteral("checkmark.square"), color, this));
}

// Qt calls this from setChecked(), but not for the toggle that a click makes itself. After a click
// the chooser calls setChecked() on every card, which leads here; that also checks a selected card
// again after a click has toggled it off.
void EditorModeCard::checkStateSet()
{
    refreshSymbol();
    update();
}

void EditorModeCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshSymbol();
}

// Paints beneath the child labels, which draw themselves afterwards. Every colour is read from the
// palette at each paint, so a new theme needs nothing stored here.
void EditorModeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const bool selected = isChecked();
    // A stroke is centred on its path, so the shape below is inset by half this width: 1 on each
    // side for the selected card, 0.5 for the others.
    const double lineWidth = selected ? 2.0 : 1.0;
    // The stroke stays inside the card, so that the selected border is not cut by the card's edge.
    const QRectF shape = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath path;
    path.addRoundedRect(shape, cardCornerRadius, cardCornerRadius);
    QColor fill = secondary;
    fill.setAlphaF(0.06f);
    painter.fillPath(path, fill);
    QColor border = selected ? palette().color(QPalette::Highlight) : secondary;
    // The unselected border is the secondary colour at a quarter strength; the selected one stays
    // fully opaque.
    if (!selected)
        border.setAlphaF(0.25f);
    QPen pen(border, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    // Drawn last, over the border and along the same path. At 35% opacity it lets the border show
    // through, so focus and selection can be told apart on one card.
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.35f);
        painter.strokePath(path, QPen(focus, 4));
    }
}

} // namespace lumaroo
