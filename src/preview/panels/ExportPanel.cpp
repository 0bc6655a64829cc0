/*
 * Builds the export view's widgets once, in the constructor, and afterwards only updates what they
 * show. A choice in either template picker goes through chooseTemplate into the publishing state;
 * refresh reads that state and the active document back into the pickers, the summary and the
 * sample page. It runs on workspace announcements, when the panel is shown and when its colours
 * change. The format and copy buttons run the commands handed to the constructor, after
 * hasOpenDocument has found an active tab.
 */
#include "preview/panels/ExportPanel.h"

#include "platform/localization/Localization.h"
#include "preview/panels/ExportSamplePage.h"
#include "preview/panels/ExportSampleText.h"
#include "preview/panels/PanelLayout.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/tabs/WorkspaceTabs.h"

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

QLabel* caption(const QString& text, QWidget* parent, const char* name = "caption")
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A button sized by what it holds rather than by a text of its own.
class CardButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton measures its own text and icon, and a card has neither, so without this override
    // it would come out too small for the labels in its layout.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // With the minimum equal to the hint, a tight layout does not squeeze the card below its
    // labels.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A card as wide as the list: the format's title at the leading edge and a chevron at the trailing one.
// The whole card is the button.
QPushButton* formatCard(const QString& title, QWidget* parent)
{
    auto* button = new CardButton(parent);
    button->setObjectName(QStringLiteral("formatCard"));
    // The button has no text, so assistive technology needs the title given separately.
    button->setAccessibleName(title);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* name = new QLabel(title, button);
    name->setObjectName(QStringLiteral("formatTitle"));
    auto* chevron = new QLabel(QStringLiteral("›"), button);
    chevron->setObjectName(QStringLiteral("caption"));
    // Mouse events pass through the labels to the button beneath; otherwise the labels would get
    // them first.
    for (QLabel* label : {name, chevron}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(name);
    row->addStretch();
    row->addWidget(chevron);
    return button;
}

} // namespace

ExportPanel::Commands ExportPanel::workspaceCommands(WorkspaceExport& exporting, WorkspaceCopies& copies)
{
    Commands commands;
    // The lambdas hold references, so both workspace objects must outlive every panel that keeps
    // these commands.
    commands.exportDocument = [&exporting](ExportFormat format, PreviewPlatform platform, PublishingTheme theme) {
        exporting.exportDocument(format, platform, theme);
    };
    commands.copyStandardMarkdown = [&copies] { copies.copyMarkdown(); };
    commands.copyRichText = [&copies] { copies.copyAsRichText(); };
    return commands;
}

ExportPanel::ExportPanel(const WorkspaceTabs& tabs, WorkspaceStatus& status, WorkspacePublishing& publishing,
                         const AppLocalization& localization, WorkspaceAnnouncements& announcements, Commands commands,
                         QWidget* parent)
    : QWidget(parent), m_tabs(tabs), m_status(status), m_publishing(publishing), m_commands(std::move(commands))
{
    setAutoFillBackground(true);
    // The theme's pane colour comes from the style sheet, which a plain widget subclass paints only when asked.
    setAttribute(Qt::WA_StyledBackground);
    // A type selector would have to spell the namespace; the name is plainer.
    setObjectName(QStringLiteral("exportPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    addPanelHeader(layout, this, localizedString(QStringLiteral("rightPane.export")),
                   caption(previewPlatformTitle(PreviewPlatform::standard), this));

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
    // Both pickers are filled from the same list and carry the template's integer value, as button
    // id in one and item data in the other. That is how refresh finds the selection in either.
    for (ExportTemplate exportTemplate : exportTemplateAllCases) {
        auto* segment = new QToolButton(m_segments);
        segment->setObjectName(QStringLiteral("panelButton"));
        segment->setText(exportTemplateTitle(exportTemplate));
        segment->setCheckable(true);
        segment->setToolTip(localizedString(QStringLiteral("help.exportTemplate")));
        m_segmentGroup->addButton(segment, int(exportTemplate));
        segmentRow->addWidget(segment);
        m_menuPicker->addItem(exportTemplateTitle(exportTemplate), int(exportTemplate));
    }
    segmentRow->addStretch();
    m_menuPicker->setToolTip(localizedString(QStringLiteral("help.exportTemplate")));
    // Both signals answer the user's action and not setChecked or setCurrentIndex, so refresh can
    // set the pickers without calling chooseTemplate again.
    connect(m_segmentGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseTemplate(ExportTemplate(id)); });
    connect(m_menuPicker, &QComboBox::activated, this,
            [this](int index) { chooseTemplate(ExportTemplate(m_menuPicker->itemData(index).toInt())); });
    templates->addWidget(m_segments);
    templates->addWidget(m_menuPicker);
    m_summary = caption(QString(), this);
    m_summary->setWordWrap(true);
    templates->addWidget(m_summary);
    layout->addLayout(templates);

    auto* content = new QWidget(this);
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
        QPushButton* button = formatCard(exportFormatTitle(format), content);
        button->setToolTip(localization.localizedFormat(QStringLiteral("help.exportAs"), {exportFormatTitle(format)}));
        // An empty std::function converts to false. A disabled button does not emit clicked, which
        // is why the handler below calls the command without testing it.
        button->setEnabled(bool(m_commands.exportDocument));
        // The format is captured by value because the loop variable is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, format] {
            if (hasOpenDocument()) {
                // Platform and theme are constants here. The chosen template is not passed along;
                // it is held in the publishing state.
                m_commands.exportDocument(format, PreviewPlatform::standard, PublishingTheme::qingyu);
            }
        });
        list->addWidget(button);
        // formatButton uses the enum value as an index into this list, so exportFormatAllCases
        // must follow the order of the enum values.
        m_formatButtons.append(button);
    }
    auto* separator = panelDivider(content);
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
    // The stretch of 1 gives the scroll area the spare height; the header and the template picker
    // stay in place while the sample and the buttons scroll.
    layout->addWidget(panelScrollArea(this, content), 1);

    connect(&announcements, &WorkspaceAnnouncements::typographyChanged, this, &ExportPanel::refresh);
    // The sample reads the whole document: a hidden panel catches up when it is shown.
    connect(&announcements, &WorkspaceAnnouncements::sessionsChanged, this, [this] {
        if (isVisible()) {
            refresh();
        }
    });
    connect(&announcements, &WorkspaceAnnouncements::derivedStateChanged, this, &ExportPanel::refresh);
    // Must follow the building of the widgets, since refresh writes to both pickers, the labels
    // and the sample page.
    refresh();
    updatePickerForm();
}

// Also reports the failure: when this returns false the status message is already set, and the
// caller only has to do nothing.
bool ExportPanel::hasOpenDocument()
{
    if (m_tabs.activeSessionIndex()) {
        return true;
    }
    m_status.setStatusMessage(localizedString(QStringLiteral("status.noOpenDocument")));
    return false;
}

// Stores the choice and leaves the controls alone; refresh is what brings them in line with it.
void ExportPanel::chooseTemplate(ExportTemplate exportTemplate)
{
    m_publishing.setSelectedExportTemplate(exportTemplate);
}

void ExportPanel::refresh()
{
    const ExportTemplate selected = m_publishing.selectedExportTemplate();
    // The group gives null for an id without a segment. It is exclusive by default, so checking
    // one segment unchecks the one before.
    if (QAbstractButton* segment = m_segmentGroup->button(int(selected))) {
        segment->setChecked(true);
    }
    // findData answers -1 for a value not in the list, and index -1 leaves the drop-down list
    // without a selection.
    m_menuPicker->setCurrentIndex(m_menuPicker->findData(int(selected)));
    m_summary->setText(exportTemplateSummary(selected));
    m_templateTitle->setText(exportTemplateTitle(selected));
    // The session is read only when one is active. With no text, sampleTitle and sampleBody find
    // no usable line and return their localized fallbacks.
    const QString text = m_tabs.activeSessionIndex() ? m_tabs.activeSession().text() : QString();
    const auto lookup = [](const QString& key) { return localizedString(key); };
    m_sample->setSample(selected, ExportSampleText::sampleTitle(text, lookup),
                        ExportSampleText::sampleBody(text, lookup), m_colors.border);
}

void ExportPanel::setColors(const PreviewPaneColors& colors)
{
    // Stored before refresh runs, because the sample page paints its border from m_colors and not
    // from the style sheet.
    m_colors = colors;
    // The formatCard selector is more specific than the shared QPushButton rule and so overrides
    // its radius and padding. The padding is zero because the card's layout already has margins of
    // 12.
    setStyleSheet(panelStyleSheet(QStringLiteral("exportPanel"), colors) +
                  QStringLiteral("QPushButton#formatCard { border-radius: 8px; padding: 0; } "
                                 "QLabel#formatTitle { font-size: 14px; font-weight: 600; } "
                                 "QLabel#formatTitle:disabled { color: %1; }")
                      .arg(styleSheetColor(colors.secondaryText)));
    refresh();
}

QPushButton* ExportPanel::formatButton(ExportFormat format) const
{
    // value() answers null for an index outside the list.
    return m_formatButtons.value(int(format));
}

bool ExportPanel::showsSegmentedPicker() const
{
    // isHidden looks at the segments' own flag, so the answer also holds while the whole panel is
    // off screen, when isVisible would be false.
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

// Shows exactly one of the two pickers. The 32 is the left and right margin of 16 around the
// template column: segments that need 300 pixels fit a panel 340 wide, which leaves 308, but not
// one 330 wide, which leaves 298.
void ExportPanel::updatePickerForm()
{
    const bool fits = m_segments->sizeHint().width() <= width() - 32;
    m_segments->setHidden(!fits);
    m_menuPicker->setHidden(fits);
}

} // namespace lumaroo
