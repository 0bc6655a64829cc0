/*
 * Shows one AI run from consent through streaming to the answer or a failure, with the buttons
 * that fit each stage. The run's shared state drives it: each change reaches refresh, which sets
 * the warnings, picks one page of the stack, updates the preview and hands over to
 * refreshActionRow. Clicks go the other way, to the controller or the workspace, and their effect
 * comes back as a further change of the state. Texts and colours have their own passes, run on a
 * language or theme change. The colours must be loaded before the action row is refreshed, because
 * the prominent buttons take their palette from them.
 */
#include "ui/ai/AIResultSheet.h"

#include "ai/controller/AIController.h"
#include "ai/text/AILocalizedText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/ai/AIResultPreview.h"
#include "ui/ai/AISourceChanges.h"
#include "ui/ai/AISymbolLabel.h"
#include "ui/sheets/SheetCloseButton.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

using Status = AIResultState::Status;

constexpr int sheetPadding = 18;
constexpr int rowSpacing = 12;
constexpr int headerSpacing = 8;
constexpr int contentSpacing = 10;
constexpr int actionSpacing = 10;

// Shows the line when there is a text and hides it otherwise. What counts is whether the optional
// holds a value: an empty string would still show the line, with its symbol alone.
void setShown(AISymbolLabel* line, const std::optional<QString>& text)
{
    if (text)
        line->setText(*text);
    line->setVisible(text.has_value());
}

} // namespace

// The state must not be null, as it is used throughout without a check. After the move the
// parameter is empty, so the body works with m_state.
AIResultSheet::AIResultSheet(WorkspaceAI& assistant, WorkspaceCopies& copies, UserDefaults& defaults,
                             WorkspaceAnnouncements& announcements, std::shared_ptr<AIResultState> state,
                             QWidget* parent)
    : QDialog(parent), m_assistant(assistant), m_copies(copies), m_defaults(defaults), m_state(std::move(state))
{
    setObjectName(QStringLiteral("aiResultSheet"));
    // One size for all stages, so moving from consent to stream to answer does not resize the
    // window.
    setFixedSize(sheetWidth, sheetHeight);
    setSizeGripEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(rowSpacing);
    column->addWidget(makeHeader());
    column->addWidget(m_chrome.divider(this));
    m_applyWarning = warningLine(QStringLiteral("aiResultApplyWarning"), this);
    column->addWidget(m_applyWarning);
    m_truncatedWarning = warningLine(QStringLiteral("aiResultTruncatedWarning"), this);
    column->addWidget(m_truncatedWarning);

    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("aiResultContent"));
    m_content->addWidget(makeConsentCard());
    m_content->addWidget(makeFailureView());
    // The preview shares the state but is not connected to it here; the sheet's refresh passes
    // each change on, so page, buttons and preview move in one step.
    m_preview = new AIResultPreview(m_state, m_content);
    m_content->addWidget(m_preview);
    // The content takes the stretch: when a warning line appears above, this area gives up the
    // height and the action row keeps its place.
    column->addWidget(m_content, 1);
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeActionRow());

    connect(m_state.get(), &AIResultState::changed, this, &AIResultSheet::refresh);
    // Whether the answer can still be applied depends on the workspace too, so a change there must
    // update the warning and the buttons even while the run itself stands still.
    connectAISourceChanges(announcements, this, [this] { refresh(); });
    // Both passes are needed: refreshTexts writes the fixed labels, while the warnings and the
    // consent message are composed in refresh.
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        refreshTexts();
        refresh();
    });
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // Other settings are ignored, since a full pass over fonts, palettes and the symbol is not
        // needed for them.
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAppearance();
    });
    // Appearance comes first because it fills m_colors, which the button palettes read.
    refreshAppearance();
    refreshTexts();
    refresh();
}

AIResultSheet::~AIResultSheet() = default;

// The maker keeps references, so the four objects must outlive it. It looks for the controller and
// the session when it is called, not when it is made, and returns null while either is absent. The
// sheet then shares ownership of the run's state, which stays valid for as long as the sheet
// exists.
MainWindowSheetMakers::Maker AIResultSheet::maker(WorkspaceAI& assistant, WorkspaceCopies& copies,
                                                  UserDefaults& defaults, WorkspaceAnnouncements& announcements)
{
    return [&assistant, &copies, &defaults, &announcements](QWidget* parent) -> QDialog* {
        AIController* ai = assistant.controller();
        if (!ai || !ai->session())
            return nullptr;
        return new AIResultSheet(assistant, copies, defaults, announcements, ai->session(), parent);
    };
}

// Builds the header without its texts, colours or symbol; those come from the refresh passes. The
// stretch pushes the engine and the close button to the right edge.
QWidget* AIResultSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(headerSpacing);
    m_actionSymbol = new QLabel(header);
    m_actionSymbol->setObjectName(QStringLiteral("aiResultActionSymbol"));
    m_actionTitle = new QLabel(header);
    m_actionTitle->setObjectName(QStringLiteral("aiResultActionTitle"));
    // Plain text keeps characters such as < and & in a title as they are, instead of letting the
    // label detect markup.
    m_actionTitle->setTextFormat(Qt::PlainText);
    m_engine = new AISymbolLabel(QStringLiteral("cpu"), QString(), header);
    m_engine->setObjectName(QStringLiteral("aiResultEngine"));
    m_close = new SheetCloseButton(QStringLiteral("aiResultCloseButton"), header);
    // The dialog's own Escape rejects it like this button; the binding then ends the session.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(m_actionSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_actionTitle, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_engine, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    return header;
}

// Holds only the question and a possible error; the buttons that answer it are in the shared
// action row. The stretch at the end keeps the lines at the top of the tall content area.
QWidget* AIResultSheet::makeConsentCard()
{
    m_consent = new QWidget(this);
    m_consent->setObjectName(QStringLiteral("aiResultConsent"));
    auto* column = new QVBoxLayout(m_consent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(contentSpacing);
    m_consentTitle = new AISymbolLabel(QStringLiteral("lock.shield"), QString(), m_consent);
    m_consentTitle->setObjectName(QStringLiteral("aiResultConsentTitle"));
    m_consentMessage = new QLabel(m_consent);
    m_consentMessage->setObjectName(QStringLiteral("aiResultConsentMessage"));
    // The message includes the engine's label, which must appear literally and not be read as rich
    // text.
    m_consentMessage->setTextFormat(Qt::PlainText);
    m_consentMessage->setWordWrap(true);
    m_consentError = warningLine(QStringLiteral("aiResultConsentError"), m_consent);
    column->addWidget(m_consentTitle);
    column->addWidget(m_consentMessage);
    column->addWidget(m_consentError);
    column->addStretch(1);
    return m_consent;
}

// Uses a text view for the message rather than a label, so a long error scrolls inside the fixed
// sheet and can be selected and copied.
QWidget* AIResultSheet::makeFailureView()
{
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("aiResultFailure"));
    auto* column = new QVBoxLayout(m_failure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(contentSpacing);
    m_failureTitle = new AISymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), m_failure);
    m_failureTitle->setObjectName(QStringLiteral("aiResultFailureTitle"));
    m_failureMessage = new QPlainTextEdit(m_failure);
    m_failureMessage->setObjectName(QStringLiteral("aiResultFailureMessage"));
    m_failureMessage->setReadOnly(true);
    // Must follow setReadOnly, which resets these flags; in the opposite order selecting by
    // keyboard would be lost.
    m_failureMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_failureMessage->setFrameShape(QFrame::NoFrame);
    m_failureMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without the document's own margin the message lines up with the title above it.
    m_failureMessage->document()->setDocumentMargin(0);
    m_failureMessage->viewport()->setAutoFillBackground(false);
    m_failureMessage->setAutoFillBackground(false);
    column->addWidget(m_failureTitle);
    column->addWidget(m_failureMessage, 1);
    return m_failure;
}

// Creates all the buttons once, for every stage; refreshActionRow then shows those that fit. The
// order in the list is their order from left to right.
QWidget* AIResultSheet::makeActionRow()
{
    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("aiResultActions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(actionSpacing);
    row->addStretch(1);

    m_streamingProgress = new QProgressBar(actions);
    m_streamingProgress->setObjectName(QStringLiteral("aiResultStreamingProgress"));
    // No range, so the bar moves without claiming a share done: the length of a streamed answer is
    // not known in advance.
    m_streamingProgress->setRange(0, 0);
    m_streamingProgress->setTextVisible(false);
    m_streamingProgress->setFixedSize(48, 6);
    row->addWidget(m_streamingProgress, 0, Qt::AlignVCenter);

    m_stopButton = actionButton(QStringLiteral("ai.action.stop"), actions);
    m_cancelButton = actionButton(QStringLiteral("command.cancel"), actions);
    m_agreeButton = actionButton(QStringLiteral("ai.consent.agree"), actions);
    m_closeButton = actionButton(QStringLiteral("command.close"), actions);
    m_copyButton = actionButton(QStringLiteral("ai.action.copy"), actions);
    m_retryButton = actionButton(QStringLiteral("ai.action.retry"), actions);
    m_insertBelowButton = actionButton(QStringLiteral("ai.action.insertBelow"), actions);
    m_replaceButton = actionButton(QStringLiteral("ai.action.replace"), actions);
    for (QPushButton* button : {m_stopButton, m_cancelButton, m_agreeButton, m_closeButton, m_copyButton, m_retryButton,
                                m_insertBelowButton, m_replaceButton})
        row->addWidget(button, 0, Qt::AlignVCenter);

    // Each reads the assistant at the click: the workspace may have dropped it, and the click may close the sheet.
    const auto withAI = [this](void (AIController::*operation)()) {
        // The returned handler keeps the member pointer by value, so it stays valid after this
        // method returns, and one helper serves all the plain controller calls.
        return [this, operation] {
            if (AIController* ai = m_assistant.controller())
                (ai->*operation)();
        };
    };
    connect(m_stopButton, &QPushButton::clicked, this, withAI(&AIController::stopStreaming));
    // Cancel and Close lead to the same call; they differ in the stage they are shown in, consent
    // for the one, done or failed for the other.
    connect(m_cancelButton, &QPushButton::clicked, this, withAI(&AIController::dismissSession));
    connect(m_agreeButton, &QPushButton::clicked, this, withAI(&AIController::acceptCloudConsent));
    connect(m_closeButton, &QPushButton::clicked, this, withAI(&AIController::dismissSession));
    connect(m_copyButton, &QPushButton::clicked, this, &AIResultSheet::copyResult);
    connect(m_retryButton, &QPushButton::clicked, this, withAI(&AIController::retrySession));
    // Inserting and replacing go through the workspace rather than the controller, because they
    // change the document. The flag is true for inserting below and false for replacing.
    connect(m_insertBelowButton, &QPushButton::clicked, this, [this] { m_assistant.applyAIResult(true); });
    connect(m_replaceButton, &QPushButton::clicked, this, [this] { m_assistant.applyAIResult(false); });
    return actions;
}

// The key serves as object name and as localization key: refreshTexts looks each button's text up
// by its name, so renaming a button would change its label.
QPushButton* AIResultSheet::actionButton(const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    // Return presses only the default button the status chooses, never the one that happens to have focus.
    button->setAutoDefault(false);
    return button;
}

// Starts hidden, so no empty warning shows before the first refresh; from then on setShown
// decides.
AISymbolLabel* AIResultSheet::warningLine(const QString& name, QWidget* parent)
{
    auto* line = new AISymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), parent);
    line->setObjectName(name);
    line->setWordWrap(true);
    line->setVisible(false);
    return line;
}

// Can be repeated freely, as it reads everything anew from the run and the workspace and remembers
// nothing between calls.
void AIResultSheet::refresh()
{
    const Status status = m_state->status();
    // Asked once and handed on to the action row, so the warning and the disabled buttons cannot
    // disagree within one pass.
    const std::optional<QString> applyIssue = m_assistant.aiApplySourceIssueMessage(m_state);
    setShown(m_applyWarning, applyIssue);
    // While the run streams or has failed the line stays hidden, whatever the flag says; it speaks
    // of a finished answer.
    setShown(m_truncatedWarning, status == Status::done && m_state->isTruncated()
                                     ? std::optional<QString>(localizedString(QStringLiteral("ai.result.truncated")))
                                     : std::nullopt);
    m_engine->setText(m_state->engineLabel());
    // A run that failed before an engine was chosen has none to name.
    m_engine->setVisible(!m_state->engineLabel().isEmpty());

    switch (status) {
    case Status::needsConsent:
        m_consentMessage->setText(aiLocalizedFormat(QStringLiteral("ai.consent.message"), {m_state->engineLabel()}));
        setShown(m_consentError, m_state->errorMessage());
        m_content->setCurrentWidget(m_consent);
        break;
    case Status::failed:
        // Rewriting the same text would clear the reader's selection and scroll position, and a
        // refresh may come from the workspace while the message is being read.
        if (m_failureMessage->toPlainText() != m_state->errorMessage().value_or(QString()))
            m_failureMessage->setPlainText(m_state->errorMessage().value_or(QString()));
        // A failure without a message leaves just the title, not an empty text area.
        m_failureMessage->setVisible(m_state->errorMessage().has_value());
        m_content->setCurrentWidget(m_failure);
        break;
    // Both stages share the preview, which tells them apart itself by reading the same status.
    case Status::streaming:
    case Status::done:
        m_content->setCurrentWidget(m_preview);
        break;
    }
    // Called on every page, not just its own: when a stream fails or is sent back to consent, this
    // is what stops the preview's pending frame.
    m_preview->refresh();
    refreshActionRow(applyIssue);
}

// Derives every button from the status. A complete, replaceable answer shows Close, Copy, Retry,
// Insert Below and Replace, with Replace as default; a failed run shows Close and Retry with no
// default; a streaming one shows Stop and the progress bar.
void AIResultSheet::refreshActionRow(const std::optional<QString>& applyIssue)
{
    const Status status = m_state->status();
    const bool fits = !applyIssue;
    const bool replaceable = m_state->action.allowsReplace();
    // An answer cut at the provider's output limit is never applied by a bare Return.
    const bool applyByReturn = status == Status::done && !m_state->isTruncated();

    m_streamingProgress->setVisible(status == Status::streaming);
    m_stopButton->setVisible(status == Status::streaming);
    m_cancelButton->setVisible(status == Status::needsConsent);
    m_agreeButton->setVisible(status == Status::needsConsent);
    m_closeButton->setVisible(status == Status::done || status == Status::failed);
    m_copyButton->setVisible(status == Status::done);
    m_retryButton->setVisible(status == Status::done || status == Status::failed);
    m_insertBelowButton->setVisible(status == Status::done);
    m_replaceButton->setVisible(status == Status::done && replaceable);

    // An issue with the source blocks what would send or apply text. Stop, Cancel, Close and Copy
    // stay enabled, so the writer can still leave or keep the answer.
    m_agreeButton->setEnabled(fits);
    m_retryButton->setEnabled(fits);
    m_insertBelowButton->setEnabled(fits);
    m_replaceButton->setEnabled(fits);

    // Stays null while streaming, after a failure and for a truncated answer, so Return then
    // triggers none of these buttons.
    QPushButton* defaultButton = nullptr;
    if (status == Status::needsConsent)
        defaultButton = m_agreeButton;
    else if (applyByReturn)
        defaultButton = replaceable ? m_replaceButton : m_insertBelowButton;
    // Every button is set, not just the new default, because with no default at all the previous
    // one has to be cleared as well.
    for (QPushButton* button : {m_stopButton, m_cancelButton, m_agreeButton, m_closeButton, m_copyButton, m_retryButton,
                                m_insertBelowButton, m_replaceButton})
        button->setDefault(button == defaultButton);

    // Prominence is a matter of colour and independent of the default: Retry stands out after a
    // failure although Return does not press it, and Replace keeps its tint for a truncated
    // answer.
    setProminent(m_agreeButton, true);
    setProminent(m_retryButton, status == Status::failed);
    setProminent(m_insertBelowButton, !replaceable);
    setProminent(m_replaceButton, true);
}

// The property records the state last painted, so repeated refreshes do not set the palette again.
void AIResultSheet::setProminent(QPushButton* button, bool prominent)
{
    // An absent property reads as false. Without the validity check, a plain button whose property
    // was cleared would seem up to date and keep the palette of the old theme.
    if (button->property("prominent").toBool() == prominent && button->property("prominent").isValid())
        return;
    button->setProperty("prominent", prominent);
    button->setPalette(prominent ? m_colors.prominentButtonPalette(palette()) : palette());
}

void AIResultSheet::copyResult()
{
    // Without a clipboard nothing would be copied: the sheet stays, so the answer is not lost.
    if (!m_copies.pasteboard())
        return;
    // The whole answer as it came, white space included; only applying trims it.
    m_copies.pasteboard()->replaceContents({m_state->text(), std::nullopt});
    // Comes last, after the text is on the pasteboard, as ending the session may close the sheet.
    if (AIController* ai = m_assistant.controller())
        ai->dismissSession();
}

// Covers the texts that depend on the language and the action alone; those that follow the run's
// status belong to refresh.
void AIResultSheet::refreshTexts()
{
    setWindowTitle(m_state->action.title());
    m_actionTitle->setText(m_state->action.title());
    m_close->refreshTexts();
    m_consentTitle->setText(localizedString(QStringLiteral("ai.consent.title")));
    m_failureTitle->setText(localizedString(QStringLiteral("ai.result.failed")));
    for (QPushButton* button : {m_stopButton, m_cancelButton, m_agreeButton, m_closeButton, m_copyButton, m_retryButton,
                                m_insertBelowButton, m_replaceButton})
        button->setText(localizedString(button->objectName()));
    m_preview->refreshTexts();
}

// The order matters: the colours are loaded first, then the sheet's palette, from which the
// buttons' palettes are derived further down.
void AIResultSheet::refreshAppearance()
{
    const UserDefaults& defaults = m_defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    m_colors = AISheetColors::of(theme, defaults);
    setPalette(m_colors.palette(palette()));
    const QFont body = font();

    // Sizes the square symbol by the title's font, so both grow together: an ascent of 14 gives a
    // side of 16.
    const int symbolSide = QFontMetrics(sheetFont(SheetTextStyle::headline, body)).ascent() + 2;
    m_actionSymbol->setPixmap(
        symbolIcon(m_state->action.symbolName(), m_colors.tint).pixmap(QSize(symbolSide, symbolSide)));
    m_actionTitle->setFont(sheetFont(SheetTextStyle::headline, body));
    setSheetTextColor(m_actionTitle, m_colors.text, true);
    m_engine->setTextFont(sheetFont(SheetTextStyle::caption, body));
    m_engine->setColor(m_colors.secondary);
    m_close->setColor(m_colors.secondary);

    for (AISymbolLabel* warning : {m_applyWarning, m_truncatedWarning, m_consentError}) {
        warning->setTextFont(sheetFont(SheetTextStyle::caption, body));
        warning->setColor(m_colors.orange);
    }
    m_consentTitle->setTextFont(sheetFont(SheetTextStyle::callout, body, QFont::DemiBold));
    m_consentTitle->setColor(m_colors.text);
    m_consentMessage->setFont(sheetFont(SheetTextStyle::callout, body));
    setSheetTextColor(m_consentMessage, m_colors.secondary, true);
    m_failureTitle->setTextFont(sheetFont(SheetTextStyle::callout, body, QFont::DemiBold));
    m_failureTitle->setColor(m_colors.orange);
    m_failureMessage->setFont(sheetFont(SheetTextStyle::callout, body));
    QPalette message = m_failureMessage->palette();
    // All three groups are set, so the message keeps its colour and its clear background when the
    // window loses the focus or the view is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        message.setColor(group, QPalette::Text, m_colors.secondary);
        message.setColor(group, QPalette::Base, Qt::transparent);
    }
    m_failureMessage->setPalette(message);

    m_chrome.setColors(m_colors.background, interfaceThemeBorderColor(theme));
    // The prominent buttons take the new tint.
    for (QPushButton* button : {m_agreeButton, m_retryButton, m_insertBelowButton, m_replaceButton})
        button->setProperty("prominent", QVariant());
    m_preview->refreshAppearance(m_colors);
    // Completes the step above: the cleared properties make setProminent assign every one of those
    // palettes again, now from the new colours.
    if (m_state)
        refreshActionRow(m_assistant.aiApplySourceIssueMessage(m_state));
    update();
}

// The base class is not called; the chrome paints the background, in the colours last given to it
// by refreshAppearance.
void AIResultSheet::paintEvent(QPaintEvent*)
{
    m_chrome.paintBackground(*this);
}

} // namespace lumaroo
