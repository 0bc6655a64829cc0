/*
 * Builds a dialog from an address field, an error line and three buttons, and passes each button's
 * click on to a callback. The constructor creates the widgets first, because buildLayout styles
 * and places them, and connects the buttons last. Applying reads the field and writes the
 * callback's answer into the error line, while the other two buttons only forward. A cancel or
 * source callback that is not installed makes its button do nothing.
 */
#include "editor/visual/links/MacLinkTargetEditorController.h"

#include "editor/visual/links/MacLinkAddressField.h"
#include "platform/localization/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int preferredWidth = 540;
constexpr int preferredHeight = 240;

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

} // namespace

MacLinkTargetEditorController::MacLinkTargetEditorController(const QString& destination, bool isCreating,
                                                             QWidget* parent)
    : QDialog(parent), m_isCreating(isCreating)
{
    m_addressField = new MacLinkAddressField(this);
    m_errorLabel = new QLabel(this);
    m_applyButton = new QPushButton(text("visual.link.apply"), this);
    m_cancelButton = new QPushButton(text("button.cancel"), this);
    m_sourceButton = new QPushButton(text("visual.link.useSource"), this);
    m_addressField->setText(destination);
    buildLayout();
    resize(preferredWidth, preferredHeight);

    // Return anywhere in the form is the apply button; the other two never take it over.
    m_applyButton->setDefault(true);
    m_applyButton->setAutoDefault(true);
    // Push buttons inside a dialog are auto-default from the start, so a focused one would take
    // Return for itself unless this is switched off.
    m_cancelButton->setAutoDefault(false);
    m_sourceButton->setAutoDefault(false);
    connect(m_applyButton, &QPushButton::clicked, this, [this] { applyAddress(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_sourceButton, &QPushButton::clicked, this, [this] { useSource(); });
}

void MacLinkTargetEditorController::buildLayout()
{
    auto* title = new QLabel(text(m_isCreating ? "visual.link.createTitle" : "visual.link.title"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(16);
    title->setFont(titleFont);

    auto* hint = new QLabel(text(m_isCreating ? "visual.link.createHint" : "visual.link.hint"), this);
    hint->setWordWrap(true);

    m_addressField->setPlaceholderText(QStringLiteral("https://example.com / ./guide.md"));
    m_addressField->setAccessibleName(text("link.dialog.url"));

    m_errorLabel->setWordWrap(true);
    // A label draws its text in the WindowText role; the palette is changed as a copy and set
    // back.
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_errorLabel->setPalette(palette);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_sourceButton, 0, Qt::AlignVCenter);
    buttons->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    buttons->addWidget(m_applyButton, 0, Qt::AlignVCenter);
    buttons->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(hint);
    column->addWidget(m_addressField);
    column->addWidget(m_errorLabel);
    column->addLayout(buttons);
    // Spare height goes below the buttons, so the rows stay together at the top when the dialog is
    // taller than they need.
    column->addStretch();
}

void MacLinkTargetEditorController::applyAddress()
{
    // Text still being composed is not part of text(), so applying now would hand over an
    // incomplete address.
    if (m_addressField->hasMarkedText()) {
        m_errorLabel->setText(text("editor.content.inputInProgress"));
        return;
    }
    // Without a callback, or with an answer of none, the label becomes empty, which also clears
    // the message of an earlier attempt. The label is written after the callback returns, so the
    // host must not delete the dialog inside it.
    const std::optional<QString> message = onApply ? onApply(m_addressField->text()) : std::nullopt;
    m_errorLabel->setText(message.value_or(QString()));
}

void MacLinkTargetEditorController::cancel()
{
    if (onCancel)
        onCancel();
}

void MacLinkTargetEditorController::useSource()
{
    if (onUseSource)
        onUseSource();
}

void MacLinkTargetEditorController::reject()
{
    // QDialog::reject is deliberately not called, so the dialog stays visible. A host cannot close
    // it through reject or close, as both end here again; done and accept still hide it.
    cancel();
}

} // namespace lumaroo
