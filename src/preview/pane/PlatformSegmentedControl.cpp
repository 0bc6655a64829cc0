/*
 * Draws the platform picker as a row of custom-painted buttons and keeps it in step with the
 * workspace. A click goes through selectPlatform to the publishing state, and refresh then reads
 * the effective platform back and restyles the segments from it, so the row shows what the
 * workspace holds and not what was clicked. refresh also replaces the segments when the list of
 * visible platforms changes. Colours come in through setColors, which stores them before
 * refreshing.
 */
#include "preview/pane/PlatformSegmentedControl.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace lumaroo {

namespace {

constexpr int segmentHeight = 28;
constexpr int segmentTextPadding = 8;

} // namespace

PlatformSegment::PlatformSegment(PreviewPlatform platform, QWidget* parent)
    : QAbstractButton(parent), m_platform(platform)
{
    setText(previewPlatformTitle(platform));
    setCheckable(true);
    setFixedHeight(segmentHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont segmentFont = font();
    segmentFont.setPixelSize(13);
    setFont(segmentFont);
}

// The font set here is the one shownText measures with and paintEvent draws with, so the ellipsis
// is worked out in the weight that is on screen.
void PlatformSegment::setAppearance(bool selected, const QColor& textColor)
{
    m_selected = selected;
    m_textColor = textColor;
    setChecked(selected);
    QFont segmentFont = font();
    segmentFont.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    setFont(segmentFont);
    updateGeometry();
    update();
}

QRect PlatformSegment::textRect() const
{
    return rect().adjusted(segmentTextPadding, 0, -segmentTextPadding, 0);
}

QString PlatformSegment::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

QSize PlatformSegment::sizeHint() const
{
    // Measured in the semibold face, so that choosing a segment never widens it.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // A title 50 pixels wide asks for 50 + 16 + 1 = 67; textRect then leaves 51, one more than the
    // title needs, so it is not shortened at this width.
    return {QFontMetrics(bold).horizontalAdvance(text()) + 2 * segmentTextPadding + 1, segmentHeight};
}

QSize PlatformSegment::minimumSizeHint() const
{
    // Only the ellipsis has to fit, which lets the layout squeeze segments below the width of
    // their titles when the row is short of room.
    return {2 * segmentTextPadding + fontMetrics().horizontalAdvance(QStringLiteral("…")), segmentHeight};
}

void PlatformSegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, colorFromHex(previewPlatformAccentColor(m_platform)));
    }
    painter.setPen(m_textColor);
    painter.setFont(font());
    painter.drawText(textRect(), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

PlatformSegmentedControl::PlatformSegmentedControl(WorkspacePublishing& publishing,
                                                   const WritingPreferences& preferences,
                                                   const AppLocalization& localization, QWidget* parent)
    : QWidget(parent), m_publishing(publishing), m_preferences(preferences), m_localization(localization)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    setMaximumWidth(330);
    setToolTip(localizedString(QStringLiteral("help.previewPlatform")));
    setObjectName(QStringLiteral("platformTrack"));
    // Without this attribute a QWidget subclass does not paint the style sheet background that
    // refresh sets for this object name.
    setAttribute(Qt::WA_StyledBackground);
    refresh();
}

void PlatformSegmentedControl::selectPlatform(WorkspacePublishing& publishing, PreviewPlatform platform)
{
    // Publishing is asked first and ends the test when it is off, so visibility is looked at only
    // once publishing is on.
    if (!publishing.ensurePublishingEnabled() || !publishing.isPreviewPlatformVisible(platform)) {
        return;
    }
    publishing.setSelectedPlatform(platform);
}

void PlatformSegmentedControl::setColors(const PreviewPaneColors& colors, bool darkTheme)
{
    m_colors = colors;
    m_darkTheme = darkTheme;
    refresh();
}

void PlatformSegmentedControl::rebuildSegments(const QList<PreviewPlatform>& platforms)
{
    // A segment may be the sender of the click that led here, so it goes on the next turn.
    for (PlatformSegment* segment : std::as_const(m_segments)) {
        segment->hide();
        segment->deleteLater();
    }
    m_segments.clear();
    for (PreviewPlatform platform : platforms) {
        auto* segment = new PlatformSegment(platform, this);
        connect(segment, &QAbstractButton::clicked, this, [this, platform] {
            selectPlatform(m_publishing, platform);
            // The click has already toggled the button's own checked state, so the row is
            // refreshed even when selectPlatform changed nothing; setAppearance puts the state
            // back.
            refresh();
        });
        layout()->addWidget(segment);
        // Made while the picker is already on screen, a segment would otherwise stay hidden.
        segment->setVisible(true);
        m_segments.append(segment);
    }
}

void PlatformSegmentedControl::refresh()
{
    QColor track = m_colors.cardFill;
    // Scales the card's own opacity instead of replacing it: an alpha of 0.5 becomes 0.36.
    track.setAlphaF(track.alphaF() * 0.72f);
    setStyleSheet(QStringLiteral("#platformTrack { background: %1; border: 1px solid %2; border-radius: 9px; }")
                      .arg(styleSheetColor(track), styleSheetColor(m_colors.border)));
    const QList<PreviewPlatform> platforms = visiblePreviewPlatforms(m_preferences.showsChinesePlatforms());
    QList<PreviewPlatform> shown;
    for (const PlatformSegment* segment : std::as_const(m_segments)) {
        shown.append(segment->platform());
    }
    // Order counts in this comparison as well as content. An unchanged list keeps its buttons,
    // which then only get new texts and colours below.
    if (shown != platforms) {
        rebuildSegments(platforms);
    }
    const PreviewPlatform effective = m_publishing.effectivePublishingPlatform();
    const QColor unselectedText = colorFromHex(m_darkTheme ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A"));
    for (PlatformSegment* segment : std::as_const(m_segments)) {
        const PreviewPlatform platform = segment->platform();
        const bool selected = platform == effective;
        segment->setText(previewPlatformTitle(platform));
        segment->setToolTip(
            m_localization.localizedFormat(QStringLiteral("command.switchPlatform"), {previewPlatformTitle(platform)}));
        segment->setAppearance(selected, selected ? QColor(Qt::white) : unselectedText);
    }
}

} // namespace lumaroo
