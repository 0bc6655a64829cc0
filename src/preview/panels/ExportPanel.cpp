#include "preview/panels/ExportPanel.h"

#include "platform/localization/Localization.h"
#include "preview/panels/ExportSamplePage.h"
#include "preview/panels/ExportSampleText.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

QLabel* caption(const QString& text, QWidget* parent, const char* name = "caption")
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

ExportPanel::ExportPanel(MarkdownWorkspace& workspace, Commands commands, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_commands(std::move(commands))
{
    setAutoFillBackground(true);
    // The theme's pane colour comes from the style sheet, which a plain widget subclass paints only when asked.
    setAttribute(Qt::WA_StyledBackground);
    // A type selector would have to spell the namespace; the name is plainer.
    setObjectName(QStringLiteral("exportPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->addWidget(new QLabel(localizedString(QStringLiteral("rightPane.export")), this));
    header->addStretch();
    header->addWidget(caption(previewPlatformTitle(PreviewPlatform::standard), this));
    layout->addLayout(header);
    layout->addWidget(divider(this));

    auto* templates = new QVBoxLayout;
    templates->setContentsMargins(16, 16, 16, 0);
    templates->setSpacing(8);
    templates->addWidget(caption(localizedString(QStringLiteral("section.exportTemplate")), this));
    m_segments = new QWidget(this);
    // The segments never widen the panel: when they do not fit, the drop-down list takes their place.
    m_segments->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* segmentRow = new QHBoxLayout(m_segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_segmentGroup = new QButtonGroup(this);
    m_menuPicker = new QComboBox(this);
    for (ExportTemplate exportTemplate : exportTemplateAllCases) {
        auto* segment = new QToolButton(m_segments);
        segment->setText(exportTemplateTitle(exportTemplate));
        segment->setCheckable(true);
        segment->setToolTip(localizedString(QStringLiteral("help.exportTemplate")));
        m_segmentGroup->addButton(segment, int(exportTemplate));
        segmentRow->addWidget(segment);
        m_menuPicker->addItem(exportTemplateTitle(exportTemplate), int(exportTemplate));
    }
    segmentRow->addStretch();
    m_menuPicker->setToolTip(localizedString(QStringLiteral("help.exportTemplate")));
    connect(m_segmentGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseTemplate(ExportTemplate(id)); });
    connect(m_menuPicker, &QComboBox::activated, this,
            [this](int index) { chooseTemplate(ExportTemplate(m_menuPicker->itemData(index).toInt())); });
    templates->addWidget(m_segments);
    templates->addWidget(m_menuPicker);
    m_summary = caption(QString(), this);
    m_summary->setWordWrap(true);
    templates->addWidget(m_summary);
    layout->addLayout(templates);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 12, 16, 16);
    list->setSpacing(12);

    auto* sampleHeader = new QHBoxLayout;
    sampleHeader->addWidget(caption(localizedString(QStringLiteral("section.exportStylePreview")), content));
    sampleHeader->addStretch();
    m_templateTitle = caption(QString(), content);
    sampleHeader->addWidget(m_templateTitle);
    list->addLayout(sampleHeader);
    m_sample = new ExportSamplePage(content);
    list->addWidget(m_sample);

    for (ExportFormat format : exportFormatAllCases) {
        auto* button = new QPushButton(exportFormatTitle(format) + QStringLiteral("  ›"), content);
        button->setObjectName(QStringLiteral("formatCard"));
        button->setFlat(true);
        button->setToolTip(workspace.services().localization.localizedFormat(QStringLiteral("help.exportAs"),
                                                                             {exportFormatTitle(format)}));
        button->setEnabled(bool(m_commands.exportDocument));
        connect(button, &QPushButton::clicked, this, [this, format] {
            if (hasOpenDocument()) {
                m_commands.exportDocument(format, PreviewPlatform::standard, PublishingTheme::qingyu);
            }
        });
        list->addWidget(button);
        m_formatButtons.append(button);
    }
    auto* separator = divider(content);
    separator->setContentsMargins(0, 6, 0, 6);
    list->addWidget(separator);
    m_copyMarkdown = new QPushButton(localizedString(QStringLiteral("command.copyStandardMarkdown")), content);
    m_copyMarkdown->setEnabled(bool(m_commands.copyStandardMarkdown));
    connect(m_copyMarkdown, &QPushButton::clicked, this, [this] {
        if (hasOpenDocument()) {
            m_commands.copyStandardMarkdown();
        }
    });
    m_copyRichText = new QPushButton(localizedString(QStringLiteral("command.copyRichText")), content);
    m_copyRichText->setEnabled(bool(m_commands.copyRichText));
    connect(m_copyRichText, &QPushButton::clicked, this, [this] {
        if (hasOpenDocument()) {
            m_commands.copyRichText();
        }
    });
    list->addWidget(m_copyMarkdown);
    list->addWidget(m_copyRichText);
    list->addStretch();
    scroll->setWidget(content);
    // The list shows the pane colour behind it, not the window colour of the platform style.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    connect(&workspace, &MarkdownWorkspace::typographyChanged, this, &ExportPanel::refresh);
    // The sample reads the whole document: a hidden panel catches up when it is shown.
    connect(&workspace, &MarkdownWorkspace::sessionsChanged, this, [this] {
        if (isVisible()) {
            refresh();
        }
    });
    connect(&workspace, &MarkdownWorkspace::derivedStateChanged, this, &ExportPanel::refresh);
    refresh();
    updatePickerForm();
}

bool ExportPanel::hasOpenDocument()
{
    if (m_workspace.activeSessionIndex()) {
        return true;
    }
    m_workspace.setStatusMessage(localizedString(QStringLiteral("status.noOpenDocument")));
    return false;
}

void ExportPanel::chooseTemplate(ExportTemplate exportTemplate)
{
    m_workspace.setSelectedExportTemplate(exportTemplate);
}

void ExportPanel::refresh()
{
    const ExportTemplate selected = m_workspace.selectedExportTemplate();
    if (QAbstractButton* segment = m_segmentGroup->button(int(selected))) {
        segment->setChecked(true);
    }
    m_menuPicker->setCurrentIndex(m_menuPicker->findData(int(selected)));
    m_summary->setText(exportTemplateSummary(selected));
    m_templateTitle->setText(exportTemplateTitle(selected));
    const QString text = m_workspace.activeSessionIndex() ? m_workspace.activeSession().text() : QString();
    const auto lookup = [](const QString& key) { return localizedString(key); };
    m_sample->setSample(selected, ExportSampleText::sampleTitle(text, lookup),
                        ExportSampleText::sampleBody(text, lookup), m_colors.border);
}

void ExportPanel::setColors(const PreviewPaneColors& colors)
{
    m_colors = colors;
    setStyleSheet(
        QStringLiteral("QWidget#exportPanel { background: %1; } QLabel { color: %2; } QLabel#caption { color: %3; } "
                       "QFrame#divider { color: %4; } QPushButton#formatCard { background: %5; "
                       "border: 1px solid %4; border-radius: 8px; padding: 12px; text-align: left; "
                       "color: %2; font-size: 14pt; font-weight: 600; }")
            .arg(styleSheetColor(colors.paneBackground), styleSheetColor(colors.primaryText),
                 styleSheetColor(colors.secondaryText), styleSheetColor(colors.border),
                 styleSheetColor(colors.cardFill)));
    refresh();
}

QPushButton* ExportPanel::formatButton(ExportFormat format) const
{
    return m_formatButtons.value(int(format));
}

bool ExportPanel::showsSegmentedPicker() const
{
    return !m_segments->isHidden();
}

void ExportPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void ExportPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePickerForm();
}

void ExportPanel::updatePickerForm()
{
    const bool fits = m_segments->sizeHint().width() <= width() - 32;
    m_segments->setHidden(!fits);
    m_menuPicker->setHidden(fits);
}

} // namespace lumaroo
