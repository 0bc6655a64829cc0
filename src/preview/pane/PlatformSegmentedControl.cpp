#include "preview/pane/PlatformSegmentedControl.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WritingPreferences.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace lumaroo {

PlatformSegmentedControl::PlatformSegmentedControl(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    setMaximumWidth(330);
    setToolTip(localizedString(QStringLiteral("help.previewPlatform")));
    setObjectName(QStringLiteral("platformTrack"));
    setAttribute(Qt::WA_StyledBackground);
    refresh();
}

void PlatformSegmentedControl::selectPlatform(MarkdownWorkspace& workspace, PreviewPlatform platform)
{
    if (!workspace.ensurePublishingEnabled() || !workspace.isPreviewPlatformVisible(platform)) {
        return;
    }
    workspace.setSelectedPlatform(platform);
}

void PlatformSegmentedControl::setColors(const PreviewPaneColors& colors, bool darkTheme)
{
    m_colors = colors;
    m_darkTheme = darkTheme;
    refresh();
}

void PlatformSegmentedControl::refresh()
{
    // A segment may be the sender of the click that led here, so it goes on the next turn.
    for (QPushButton* segment : std::as_const(m_segments)) {
        segment->hide();
        segment->deleteLater();
    }
    m_segments.clear();
    QColor track = m_colors.cardFill;
    track.setAlphaF(track.alphaF() * 0.72f);
    setStyleSheet(QStringLiteral("#platformTrack { background: %1; border: 1px solid %2; border-radius: 9px; }")
                      .arg(styleSheetColor(track), styleSheetColor(m_colors.border)));
    const PreviewPlatform effective = m_workspace.effectivePublishingPlatform();
    const QList<PreviewPlatform> platforms =
        visiblePreviewPlatforms(m_workspace.writingPreferences().showsChinesePlatforms());
    for (PreviewPlatform platform : platforms) {
        auto* segment = new QPushButton(previewPlatformTitle(platform), this);
        const bool selected = platform == effective;
        segment->setCheckable(true);
        segment->setChecked(selected);
        segment->setFlat(true);
        segment->setFixedHeight(28);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setToolTip(m_workspace.services().localization.localizedFormat(
            QStringLiteral("command.switchPlatform"), {previewPlatformTitle(platform)}));
        const QString text = selected ? QStringLiteral("#ffffff")
                                      : (m_darkTheme ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A"));
        const QString fill = selected ? previewPlatformAccentColor(platform) : QStringLiteral("transparent");
        segment->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                              "border-radius: 7px; font-size: 13pt; font-weight: %3; }")
                                   .arg(text, fill, selected ? QStringLiteral("600") : QStringLiteral("500")));
        connect(segment, &QPushButton::clicked, this, [this, platform] {
            selectPlatform(m_workspace, platform);
            refresh();
        });
        layout()->addWidget(segment);
        m_segments.append(segment);
    }
}

} // namespace lumaroo
