/*
 * Builds the pane for one recovery record a single time, in the constructor, from a copied item; a
 * different record therefore needs a new pane. The constructor stacks title, status, panel and
 * buttons, and makePanel fills the panel by appending path sections and then preview sections to
 * m_sections. Each section is a child widget whose object name is its localization key, which is
 * how sectionKeys and section read the panel back. The menus and Remove only emit signals.
 * Afterwards just the enabled state of the three buttons changes, through setActionsAllowed.
 */
#include "ui/sheets/FileRecoveryDetailPane.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/SelectableText.h"
#include "ui/sheets/SheetTextStyle.h"
#include "workspace/recovery/FileRecoveryTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// The scrolling panel's rounded fill; the scroll area inside it is transparent.
class PanelFill final : public QWidget {
public:
    PanelFill(const QColor& fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The path is filled without an outline, so the corners outside the 8 pixel radius keep
        // showing what lies behind the panel.
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
};

// The text is forced to plain because a QLabel otherwise guesses the format and could read
// characters such as "<b>" as markup. WindowText is the palette role a label draws its text with.
QLabel* captionLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

QColor destructiveColor(ColorScheme scheme)
{
    return colorFromHex(scheme == ColorScheme::dark ? QStringLiteral("#FF453A") : QStringLiteral("#FF3B30"));
}

} // namespace

// The buttons are created in the initializer list, while m_sections stays null until makePanel
// runs in the body. The item is copied, so the caller's row may change or go away while the pane
// is shown.
FileRecoveryDetailPane::FileRecoveryDetailPane(const FileRecoveryItem& item, const FileRecoverySheetColors& colors,
                                               QWidget* parent)
    : QWidget(parent), m_item(item), m_colors(colors), m_openCopy(new QToolButton(this)),
      m_export(new QToolButton(this)), m_remove(new QPushButton(this))
{
    setObjectName(QStringLiteral("fileRecoveryDetail"));
    // Every font in the constructor is derived from the pane's font as it is at this moment.
    const QFont body = font();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* title = new SelectableText(this);
    title->setObjectName(QStringLiteral("fileRecoveryDetailTitle"));
    title->setText(item.title, sheetFont(SheetTextStyle::headline, body), colors.text);
    auto* status = new SelectableText(this);
    status->setObjectName(QStringLiteral("fileRecoveryDetailStatus"));
    status->setText(item.statusText, sheetFont(SheetTextStyle::callout, body), colors.text);
    stack->addWidget(title);
    stack->addWidget(status);
    // The stretch of 1 gives all spare height to the panel, so the texts and buttons around it
    // keep their own height and long contents scroll.
    stack->addWidget(makePanel(), 1);

    m_openCopy->setObjectName(QStringLiteral("file.recovery.manager.openCopy"));
    m_openCopy->setText(localizedString(QStringLiteral("file.recovery.manager.openCopy")));
    m_openCopy->setPopupMode(QToolButton::InstantPopup);
    // setMenu takes no ownership, so the button is made the menu's parent. The menu must exist
    // before addOpenEntry and setActionsAllowed, which both reach through it.
    m_openCopy->setMenu(new QMenu(m_openCopy));
    // The entries stand in this order, which is not the order of the previews above them.
    addOpenEntry(QStringLiteral("file.recovery.manager.openAttempt"), item.canOpenAttempt,
                 FileRecoveryVariant::attempted);
    addOpenEntry(QStringLiteral("file.recovery.manager.openObserved"), item.canOpenObserved,
                 FileRecoveryVariant::observed);
    addOpenEntry(QStringLiteral("file.recovery.manager.openSourceBaseline"), item.canOpenSourceBaseline,
                 FileRecoveryVariant::sourceBaseline);
    addOpenEntry(QStringLiteral("file.recovery.manager.openSourceObserved"), item.canOpenSourceObserved,
                 FileRecoveryVariant::sourceObserved);
    stack->addWidget(m_openCopy, 0, Qt::AlignLeft);

    m_export->setObjectName(QStringLiteral("file.recovery.manager.export"));
    m_export->setText(localizedString(QStringLiteral("file.recovery.manager.export")));
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_export->setMenu(new QMenu(m_export));
    // The entries follow the order of the item's list. Each lambda captures its own copy of the
    // part, since the loop variable is gone by the time an entry is triggered.
    for (MarkdownPendingSaveJournal::ExportPart part : item.availableExportParts) {
        QAction* entry = m_export->menu()->addAction(fileRecoveryPartTitle(part));
        entry->setObjectName(QString::fromLatin1(exportPartRawValue(part)));
        connect(entry, &QAction::triggered, this, [this, part] { emit exportRequested(part); });
    }
    m_remove->setObjectName(QStringLiteral("file.recovery.manager.remove"));
    m_remove->setText(localizedString(QStringLiteral("file.recovery.manager.remove")));
    // Push buttons in a QDialog are auto-default, so Enter could press one. Switching that off
    // keeps Remove from becoming the dialog's default button in this way.
    m_remove->setAutoDefault(false);
    QPalette destructive = m_remove->palette();
    // The Disabled group is left out on purpose: the button keeps its usual greyed text while
    // setActionsAllowed holds it disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        destructive.setColor(group, QPalette::ButtonText, destructiveColor(colors.scheme));
    m_remove->setPalette(destructive);
    connect(m_remove, &QPushButton::clicked, this, &FileRecoveryDetailPane::removeRequested);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_export);
    actions->addStretch(1);
    actions->addWidget(m_remove);
    stack->addLayout(actions);

    stack->addWidget(captionLabel(localizedString(QStringLiteral("file.recovery.manager.singleRecord")),
                                  sheetFont(SheetTextStyle::caption, body), colors.secondary, this));
    // The pane starts with all actions off until its owner allows them. This comes last because it
    // looks at the entries of the finished Open copy menu.
    setActionsAllowed(false);
}

// Returns the outer fill widget, which holds the scroll area, which in turn holds m_sections. It
// sets m_sections before any section is added, since both add methods use it as parent and append
// to its layout.
QWidget* FileRecoveryDetailPane::makePanel()
{
    auto* fill = new PanelFill(m_colors.panel, this);
    auto* scroll = new QScrollArea(fill);
    scroll->setObjectName(QStringLiteral("fileRecoveryPanel"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The contents follow the viewport's width, so texts wrap to it; that is why the horizontal
    // bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("fileRecoveryPanelSections"));
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(12, 12, 12, 12);
    sections->setSpacing(16);
    // The scroll area takes ownership of m_sections here. The layout is already in place, as a
    // layout added after this call would leave the contents unshown.
    scroll->setWidget(m_sections);
    // This has to follow setWidget, which turns the automatic background fill on for the widget it
    // receives. Any of the three left filling would cover the rounded panel.
    for (QWidget* clear : {static_cast<QWidget*>(scroll), scroll->viewport(), m_sections})
        clear->setAutoFillBackground(false);
    auto* around = new QVBoxLayout(fill);
    around->setContentsMargins(0, 0, 0, 0);
    around->addWidget(scroll);

    const FileRecoveryItem& item = m_item;
    // Only an absent value is skipped; a path that is present but empty still gets its section.
    const auto path = [this](const char* key, const std::optional<QString>& value) {
        if (value)
            addPathSection(QString::fromLatin1(key), *value);
    };
    path("file.recovery.manager.source", item.sourcePath);
    path("file.recovery.manager.destination", item.destinationPath);
    path("file.recovery.manager.actualSource", item.actualSourcePath);
    path("file.recovery.manager.actualDestination", item.actualDestinationPath);
    // All asset folders share one section with one path per line, so two folders give a single
    // value of two lines.
    if (!item.assetDirectoryPaths.isEmpty())
        addPathSection(QStringLiteral("file.recovery.manager.assetLocations"),
                       item.assetDirectoryPaths.join(QLatin1Char('\n')));
    // The optional separates two cases: no value means no section, while an empty text gets a
    // section in which addPreviewSection puts a note.
    const auto preview = [this](const char* key, const std::optional<QString>& text, bool truncated) {
        if (text)
            addPreviewSection(QString::fromLatin1(key), *text, truncated);
    };
    preview("file.recovery.manager.attempted", item.previewText, item.previewTruncated);
    preview("file.recovery.part.sourceBaseline", item.sourceBaselinePreviewText, item.sourceBaselinePreviewTruncated);
    preview("file.recovery.manager.observed", item.observedPreviewText, item.observedPreviewTruncated);
    preview("file.recovery.manager.sourceObserved", item.sourceObservedPreviewText,
            item.sourceObservedPreviewTruncated);
    // This tests whether previews are present, not whether they hold text. One empty preview is
    // enough to keep the message away.
    if (!item.previewText && !item.sourceBaselinePreviewText && !item.observedPreviewText &&
        !item.sourceObservedPreviewText) {
        QLabel* none = captionLabel(localizedString(QStringLiteral("file.recovery.manager.noPreview")),
                                    sheetFont(SheetTextStyle::body, font()), m_colors.secondary, m_sections);
        // The message sits directly in the sections layout, so sectionKeys lists this name like
        // that of a section.
        none->setObjectName(QStringLiteral("file.recovery.manager.noPreview"));
        sections->addWidget(none);
    }
    // The stretch keeps a short list at the top of the panel. It must come after the last section,
    // because sections are appended to the end of the layout.
    sections->addStretch(1);
    return fill;
}

// The key serves twice, as the localized heading and as the section's object name. Sections appear
// in the order of the calls.
void FileRecoveryDetailPane::addPathSection(const QString& key, const QString& value)
{
    auto* section = new QWidget(m_sections);
    section->setObjectName(key);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(captionLabel(localizedString(key), sheetFont(SheetTextStyle::caption, font(), QFont::DemiBold),
                                  m_colors.text, section));
    auto* text = new SelectableText(section);
    text->setObjectName(QStringLiteral("value"));
    text->setText(value, sheetFont(SheetTextStyle::caption, font()), m_colors.secondary);
    stack->addWidget(text);
    m_sections->layout()->addWidget(section);
}

// Works like addPathSection, but the body depends on the text: a preview with content gets a child
// named "value", an empty one gets a note under its own name and has no "value" child.
void FileRecoveryDetailPane::addPreviewSection(const QString& key, const QString& text, bool truncated)
{
    auto* section = new QWidget(m_sections);
    section->setObjectName(key);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(captionLabel(localizedString(key), sheetFont(SheetTextStyle::caption, font(), QFont::DemiBold),
                                  m_colors.text, section));
    if (text.isEmpty()) {
        QLabel* empty = captionLabel(localizedString(QStringLiteral("file.recovery.manager.emptyDocument")),
                                     sheetFont(SheetTextStyle::callout, font()), m_colors.secondary, section);
        empty->setObjectName(QStringLiteral("file.recovery.manager.emptyDocument"));
        stack->addWidget(empty);
    } else {
        auto* view = new SelectableText(section);
        view->setObjectName(QStringLiteral("value"));
        view->setText(text, sheetFont(SheetTextStyle::callout, font(), QFont::Normal, true), m_colors.text);
        stack->addWidget(view);
    }
    // The note goes below the text, inside the same section, so it stays with the preview that was
    // cut.
    if (truncated) {
        QLabel* cut = captionLabel(localizedString(QStringLiteral("file.recovery.manager.truncated")),
                                   sheetFont(SheetTextStyle::caption, font()), m_colors.secondary, section);
        cut->setObjectName(QStringLiteral("file.recovery.manager.truncated"));
        stack->addWidget(cut);
    }
    m_sections->layout()->addWidget(section);
}

// An entry that is not listed is left out rather than shown disabled, so an item without any
// openable variant leaves the menu empty.
void FileRecoveryDetailPane::addOpenEntry(const QString& key, bool listed, FileRecoveryVariant variant)
{
    if (!listed)
        return;
    QAction* entry = m_openCopy->menu()->addAction(localizedString(key));
    entry->setObjectName(key);
    connect(entry, &QAction::triggered, this, [this, variant] { emit openRequested(variant); });
}

void FileRecoveryDetailPane::setActionsAllowed(bool allowed)
{
    // Permission alone is not enough: with allowed true and no openable variant the menu has no
    // entries, and the button stays disabled instead of opening an empty popup.
    m_openCopy->setEnabled(allowed && !m_openCopy->menu()->actions().isEmpty());
    m_export->setEnabled(allowed && m_item.canExport);
    m_remove->setEnabled(allowed && m_item.canRemove);
}

QStringList FileRecoveryDetailPane::sectionKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_sections->layout()->count(); ++i) {
        // The closing stretch is a layout item without a widget, so it adds no key.
        if (QWidget* widget = m_sections->layout()->itemAt(i)->widget())
            keys.append(widget->objectName());
    }
    return keys;
}

QWidget* FileRecoveryDetailPane::section(const QString& key) const
{
    // The search stops at direct children, so labels and values nested inside a section are not
    // found by their names. The result is null when the panel has no section of that key.
    return m_sections->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly);
}

} // namespace lumaroo
