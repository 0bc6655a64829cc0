/*
 * Builds the dialog in which the writer looks over a prepared request, picks its scope, edits a
 * custom instruction and then starts or cancels it. The shared draft holds the state: the controls
 * write into it, its changed signal leads to refresh, and refresh sets the texts, scope,
 * instruction, preview, hint and Start button from it. The constructor builds the widgets before
 * it connects anything, because the refresh methods use them without further checks, apart from
 * those of the left column's section that was not built. refreshAppearance sets fonts and colours
 * and ends in refresh, so one call brings the whole sheet up to date.
 */
#include "ui/ai/AIRequestSheet.h"

#include "ai/controller/AIController.h"
#include "ai/text/AILocalizedText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/ai/AIRequestCharacterCount.h"
#include "ui/ai/AISegmentedControl.h"
#include "ui/ai/AISourceChanges.h"
#include "ui/ai/AISymbolLabel.h"
#include "ui/sheets/SheetCloseButton.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int sheetPadding = 18;
constexpr int rowSpacing = 14;
constexpr int headerSpacing = 10;
constexpr int sectionSpacing = 8;
constexpr int noteSpacing = 6;
constexpr int leftColumnWidth = 260;
constexpr int instructionMinimumHeight = 150;
constexpr int instructionPadding = 4;
constexpr int placeholderHorizontalPadding = 9;
constexpr int placeholderVerticalPadding = 12;
constexpr int previewPadding = 12;
// The preview's text view stays this far inside its rounded fill, so that its scroll bar never cuts a corner.
constexpr int previewInset = 3;

AISymbolLabel* sectionLabel(QWidget* parent, const char* name, const QString& symbol)
{
    // The label starts without text; refresh fills it in, which also lets a language change reuse
    // the same label.
    auto* label = new AISymbolLabel(symbol, QString(), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A text view without frame or fill of its own, over whatever its holder paints.
void makeTransparent(QPlainTextEdit* edit)
{
    edit->setFrameShape(QFrame::NoFrame);
    edit->setAutoFillBackground(false);
    edit->viewport()->setAutoFillBackground(false);
    QPalette colors = edit->palette();
    // The colour is set in all three groups, otherwise the fill would come back when the window
    // loses focus or the edit is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::Base, Qt::transparent);
    edit->setPalette(colors);
}

// A rounded rectangle behind or around its children: the preview's tinted fill, the instruction's outline.
class RoundedFrame final : public QWidget {
public:
    RoundedFrame(double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

    // Assigning either colour schedules no repaint; refreshAppearance sets them and then updates
    // the sheet.
    QColor fill = Qt::transparent;
    QColor stroke = Qt::transparent;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in, so that the one-pixel stroke lies whole inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(bounds, m_radius, m_radius);
        painter.fillPath(path, fill);
        // With the default transparent stroke no outline is drawn. The preview's panel stays that
        // way and has only a fill, while the instruction's field has only an outline.
        if (stroke.alpha() > 0)
            painter.strokePath(path, QPen(stroke, 1));
    }

private:
    double m_radius;
};

} // namespace

// The draft must not be null, as the counts read it at once. They read m_draft, not the parameter,
// which is empty after the move, so m_draft has to be declared before both counts in the class.
// Counting walks the whole text, so it is done once here and refreshScope only picks one of the
// two numbers.
AIRequestSheet::AIRequestSheet(WorkspaceAI& assistant, UserDefaults& defaults, WorkspaceAnnouncements& announcements,
                               std::shared_ptr<AIRequestDraftState> draft, QWidget* parent)
    : QDialog(parent), m_assistant(assistant), m_defaults(defaults), m_draft(std::move(draft)),
      m_fullCount(aiRequestCharacterCount(m_draft->fullInput)),
      m_selectionCount(aiRequestCharacterCount(m_draft->selectionInput))
{
    setObjectName(QStringLiteral("aiRequestSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    setSizeGripEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(rowSpacing);
    column->addWidget(makeHeader());
    column->addWidget(m_chrome.divider(this));
    // The body takes all the spare height; header, dividers and footer keep their own.
    column->addWidget(makeBody(), 1);
    column->addWidget(m_chrome.divider(this));
    column->addWidget(makeFooter());

    // The sheet is the receiver of these connections, so they end with it even if the shared draft
    // lives on.
    connect(m_draft.get(), &AIRequestDraftState::changed, this, &AIRequestSheet::refresh);
    // Whether the request has an issue is asked of the assistant, so the hint and the Start button
    // can change while the draft stays the same.
    connectAISourceChanges(announcements, this, [this] { refresh(); });
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &AIRequestSheet::refresh);
    // Only these two settings lead to a new look here; a change to another key costs no refresh.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAppearance();
    });

    // This first call also fills in all the texts, since it ends in refresh.
    refreshAppearance();
    // The writer starts where there is something to write; elsewhere the sheet's buttons take the keys.
    if (m_instruction)
        m_instruction->setFocus();
}

AIRequestSheet::~AIRequestSheet() = default;

// The maker keeps references to its three arguments, so they must outlive it. The controller and
// its draft are looked up at each call, not when the maker is made, so every sheet gets the draft
// of that moment. Without a controller or a draft there is nothing to show and the answer is null,
// which a caller has to expect.
MainWindowSheetMakers::Maker AIRequestSheet::maker(WorkspaceAI& assistant, UserDefaults& defaults,
                                                   WorkspaceAnnouncements& announcements)
{
    return [&assistant, &defaults, &announcements](QWidget* parent) -> QDialog* {
        AIController* ai = assistant.controller();
        if (!ai || !ai->draft())
            return nullptr;
        return new AIRequestSheet(assistant, defaults, announcements, ai->draft(), parent);
    };
}

// The labels stay empty here, and the symbol gets its picture and size in refreshAppearance,
// because both depend on the theme and the font.
QWidget* AIRequestSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(headerSpacing);

    m_symbol = sheetPlainLabel(header, "aiRequestSymbol");
    m_symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    m_title = sheetPlainLabel(header, "aiRequestTitle");
    m_actionTitle = sheetPlainLabel(header, "aiRequestActionTitle");
    titles->addWidget(m_title);
    titles->addWidget(m_actionTitle);
    row->addLayout(titles);
    // The stretch takes the free width and so pushes the close button to the far end.
    row->addStretch(1);

    m_close = new SheetCloseButton(QStringLiteral("aiRequestClose"), header);
    connect(m_close, &QToolButton::clicked, this, &AIRequestSheet::cancel);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    return header;
}

// Puts the fixed left column beside the preview, which takes the rest of the width.
QWidget* AIRequestSheet::makeBody()
{
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);

    auto* left = new QWidget(body);
    left->setObjectName(QStringLiteral("aiRequestLeftColumn"));
    left->setFixedWidth(leftColumnWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(rowSpacing);
    leftColumn->addWidget(makeScopeSection(left));
    // Decided once, when the sheet is built: a custom instruction gets an editor, other actions
    // get a note. The pointers of the section left out stay null, and the refresh methods test for
    // that.
    leftColumn->addWidget(isCustomInstruction() ? makeInstructionSection(left) : makeStartNote(left));
    leftColumn->addStretch(1);

    // Aligned to the top, so that the left column keeps its natural height beside the taller
    // preview.
    row->addWidget(left, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(makeInputPreview(body), 1);
    return body;
}

// Builds both the note about a missing selection and the control; refreshScope shows or hides the
// note and fills the control's segments.
QWidget* AIRequestSheet::makeScopeSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);
    m_scopeLabel = sectionLabel(section, "aiRequestScopeLabel", QStringLiteral("scope"));
    m_noSelection = sectionLabel(section, "aiRequestNoSelection", QStringLiteral("text.cursor"));
    m_noSelection->setWordWrap(true);
    m_scopePicker = new AISegmentedControl(section);
    m_scopePicker->setObjectName(QStringLiteral("aiRequestScope"));
    // The control knows its segments only as ints. refreshScope casts the scope to int for it, and
    // the choice is cast back here.
    connect(m_scopePicker, &AISegmentedControl::chosen, this,
            [this](int scope) { chooseScope(AIRequestScope(scope)); });
    m_count = sheetPlainLabel(section, "aiRequestCount", true);
    column->addWidget(m_scopeLabel);
    column->addWidget(m_noSelection);
    column->addWidget(m_scopePicker);
    column->addWidget(m_count);
    return section;
}

QWidget* AIRequestSheet::makeInstructionSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);
    m_instructionLabel =
        sectionLabel(section, "aiRequestInstructionLabel", QStringLiteral("slider.horizontal.below.rectangle"));
    column->addWidget(m_instructionLabel);

    // Kept in a local as well, since the member serves as a plain widget and refreshAppearance has
    // to cast it back to reach the stroke.
    auto* field = new RoundedFrame(6, section);
    m_instructionField = field;
    field->setObjectName(QStringLiteral("aiRequestInstructionField"));
    field->setMinimumHeight(instructionMinimumHeight);
    // The editor and its placeholder share one cell, the placeholder on top.
    auto* stack = new QGridLayout(field);
    stack->setContentsMargins(0, 0, 0, 0);
    m_instruction = new QPlainTextEdit(field);
    m_instruction->setObjectName(QStringLiteral("aiRequestInstruction"));
    m_instruction->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    makeTransparent(m_instruction);
    m_instruction->setContentsMargins(instructionPadding, instructionPadding, instructionPadding, instructionPadding);
    // The draft's text goes in before textChanged is connected, so filling the editor does not
    // count as an edit. The caret then moves to the end, where typing carries on from any text
    // already there.
    m_instruction->setPlainText(m_draft->instruction());
    m_instruction->moveCursor(QTextCursor::End);
    connect(m_instruction, &QPlainTextEdit::textChanged, this, &AIRequestSheet::instructionEdited);
    stack->addWidget(m_instruction, 0, 0);

    m_placeholder = sheetPlainLabel(field, "aiRequestInstructionPlaceholder", true);
    m_placeholder->setContentsMargins(placeholderHorizontalPadding, placeholderVerticalPadding,
                                      placeholderHorizontalPadding, placeholderVerticalPadding);
    m_placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Clicks on the placeholder reach the editor beneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_placeholder, 0, 0);
    // Both widgets fill the same grid cell, so the stacking order alone decides which is seen on
    // top.
    m_placeholder->raise();
    column->addWidget(field);
    return section;
}

// Stands in the left column in place of the instruction editor when the action takes no custom
// instruction.
QWidget* AIRequestSheet::makeStartNote(QWidget* parent)
{
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("aiRequestStartNote"));
    auto* column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(noteSpacing);
    m_manualStart = sectionLabel(note, "aiRequestManualStart", QStringLiteral("hand.tap"));
    m_manualStartNote = sheetPlainLabel(note, "aiRequestManualStartNote", true);
    column->addWidget(m_manualStart);
    column->addWidget(m_manualStartNote);
    return note;
}

// Builds the read-only view of the text that goes with the request; the text itself comes from
// refreshPreview.
QWidget* AIRequestSheet::makeInputPreview(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);
    m_previewLabel = sectionLabel(section, "aiRequestInputPreviewLabel", QStringLiteral("doc.text.magnifyingglass"));
    column->addWidget(m_previewLabel);

    m_previewPanel = new RoundedFrame(8, section);
    m_previewPanel->setObjectName(QStringLiteral("aiRequestInputPreviewPanel"));
    auto* around = new QVBoxLayout(m_previewPanel);
    around->setContentsMargins(previewInset, previewInset, previewInset, previewInset);
    m_preview = new QPlainTextEdit(m_previewPanel);
    m_preview->setObjectName(QStringLiteral("aiRequestInputPreview"));
    m_preview->setReadOnly(true);
    // The text is only ever replaced as a whole by refreshPreview, so an undo history would be
    // kept for nothing.
    m_preview->setUndoRedoEnabled(false);
    // The reader can select and copy with mouse or keyboard but not edit.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines wrap even inside a long word, so there is nothing to scroll to sideways.
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's layout already keeps the view 3 pixels in, so the document adds the other 9 to
    // put the text 12 pixels from the panel's edge.
    m_preview->document()->setDocumentMargin(previewPadding - previewInset);
    makeTransparent(m_preview);
    around->addWidget(m_preview);
    column->addWidget(m_previewPanel, 1);
    return section;
}

QWidget* AIRequestSheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(headerSpacing);
    m_hint = sheetPlainLabel(footer, "aiRequestHint", true);
    // The hint takes the spare width, which keeps both buttons at the far end and leaves room for
    // a long message.
    row->addWidget(m_hint, 1, Qt::AlignVCenter);

    m_cancel = new QPushButton(footer);
    m_cancel->setObjectName(QStringLiteral("aiRequestCancel"));
    // Return belongs to Start alone, wherever the focus is; Escape, the dialog's own key, cancels.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &AIRequestSheet::cancel);
    m_start = new QPushButton(footer);
    m_start->setObjectName(QStringLiteral("aiRequestStart"));
    m_start->setAutoDefault(false);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, &AIRequestSheet::start);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_start, 0, Qt::AlignVCenter);
    return footer;
}

// The colours used here are the ones refreshAppearance last gave to the chrome.
void AIRequestSheet::paintEvent(QPaintEvent*)
{
    m_chrome.paintBackground(*this);
}

bool AIRequestSheet::isCustomInstruction() const
{
    return m_draft->action.kind == AITextAction::Kind::customInstruction;
}

// Both tests are needed, since a draft can carry the selection scope without having a selection.
// The count and the preview both ask here, so they always speak of the same text.
bool AIRequestSheet::showsSelection() const
{
    return m_draft->scope() == AIRequestScope::selection && m_draft->hasSelection();
}

// An empty answer means that nothing stands in the way; a message goes into the hint and disables
// Start.
std::optional<QString> AIRequestSheet::requestIssue() const
{
    return m_assistant.aiRequestSourceIssueMessage(m_draft);
}

// Picks the footer's line by rank: an issue comes first, then a missing custom instruction, then
// the plain hint. If the source has an issue and the instruction is blank too, the writer reads
// about the issue. The warns flag is worked out apart from the wording and only decides the
// colour.
AIRequestSheet::StartHint AIRequestSheet::startHint(const std::optional<QString>& issue) const
{
    const bool canStart = m_draft->canStart();
    // A blank input cannot start either, though the line keeps its plain wording.
    const bool warns = !canStart || issue.has_value();
    if (issue)
        return {*issue, warns};
    if (isCustomInstruction() && !m_draft->trimmedCustomInstruction())
        return {localizedString(QStringLiteral("ai.request.customInstructionRequired")), warns};
    return {localizedString(QStringLiteral("ai.request.startHint")), warns};
}

void AIRequestSheet::chooseScope(AIRequestScope scope)
{
    // Without a selection every choice becomes the full document, so the draft cannot be set to a
    // text that does not exist.
    m_draft->setScope(m_draft->hasSelection() ? scope : AIRequestScope::fullDocument);
    // The draft announces nothing when the scope stays; the control still shows the draft's own.
    refreshScope();
}

void AIRequestSheet::instructionEdited()
{
    // When the draft reports the change, refreshInstruction finds the same text in the editor and
    // leaves it alone, so the caret stays where the writer is typing.
    m_draft->setInstruction(m_instruction->toPlainText());
}

// Runs the full refresh first and then trusts the button's state, so the rule for starting is
// written only in refresh.
void AIRequestSheet::start()
{
    // The button's state may trail a change no signal announced; the same check decides again.
    refresh();
    if (!m_start->isEnabled())
        return;
    m_assistant.startAIRequest();
}

// Serves both the Cancel button and the close button. Without a controller the sheet just closes.
void AIRequestSheet::cancel()
{
    AIController* ai = m_assistant.controller();
    // A draft that was replaced meanwhile belongs to another sheet.
    if (ai && ai->draft() == m_draft)
        ai->cancelDraft();
    reject();
}

// Sets everything that depends on the draft, the language or the request's issue. It runs for many
// signals and may run again at any time, so its steps must not disturb typing or reading: the
// editor and the preview are only touched when their content differs.
void AIRequestSheet::refresh()
{
    const QString title = localizedString(QStringLiteral("ai.request.title"));
    setWindowTitle(title);
    m_title->setText(title);
    m_actionTitle->setText(m_draft->action.title());
    m_close->refreshTexts();
    m_scopeLabel->setText(localizedString(QStringLiteral("ai.request.scope")));
    m_previewLabel->setText(localizedString(QStringLiteral("ai.request.inputPreview")));
    // Both labels are made together in makeStartNote, so testing one is enough.
    if (m_manualStart) {
        m_manualStart->setText(localizedString(QStringLiteral("ai.request.manualStart")));
        m_manualStartNote->setText(localizedString(QStringLiteral("ai.request.manualStartNote")));
    }
    m_cancel->setText(localizedString(QStringLiteral("command.cancel")));
    m_start->setText(localizedString(QStringLiteral("ai.request.start")));

    refreshScope();
    refreshInstruction();
    refreshPreview();

    // Asked once and used for both the hint and the button, so the two cannot disagree within a
    // refresh.
    const std::optional<QString> issue = requestIssue();
    const StartHint hint = startHint(issue);
    m_hint->setText(hint.text);
    setSheetTextColor(m_hint, hint.warns ? m_colors.orange : m_colors.secondary, true);
    // Start needs both: a draft that can start and a source without an issue. A draft that is
    // complete still leaves the button disabled while there is an issue, and the hint then says
    // why.
    m_start->setEnabled(m_draft->canStart() && !issue);
}

// Also called on its own by chooseScope, so it must leave the note, the control and the count
// right without the rest of refresh.
void AIRequestSheet::refreshScope()
{
    const bool hasSelection = m_draft->hasSelection();
    const QString fullDocument = localizedString(QStringLiteral("ai.request.scope.fullDocument"));
    m_noSelection->setText(localizedString(QStringLiteral("ai.request.noSelection")));
    m_noSelection->setVisible(!hasSelection);
    const AISegmentedControl::Segment whole{int(AIRequestScope::fullDocument), fullDocument,
                                            QStringLiteral("aiRequestScope.fullDocument")};
    // With a selection the writer chooses between two segments, the selection first; without one
    // the full document is the only segment.
    if (hasSelection)
        m_scopePicker->setSegments(
            {{int(AIRequestScope::selection), localizedString(QStringLiteral("ai.request.scope.selection")),
              QStringLiteral("aiRequestScope.selection")},
             whole});
    else
        m_scopePicker->setSegments({whole});
    m_scopePicker->setAccessibleName(localizedString(QStringLiteral("ai.request.scope")));
    // Without a selection the whole document is what is sent, whatever scope the draft was prepared with.
    m_scopePicker->setCurrentValue(int(hasSelection ? m_draft->scope() : AIRequestScope::fullDocument));

    const bool selection = showsSelection();
    // The wording and the number are picked by the same flag. With 5000 characters in the document
    // and 120 selected, the selection scope shows 120 with the selection's wording, and the full
    // document shows 5000 with the other.
    m_count->setText(aiLocalizedFormat(selection ? QStringLiteral("ai.request.selectionCount")
                                                 : QStringLiteral("ai.request.fullCount"),
                                       {QString::number(selection ? m_selectionCount : m_fullCount)}));
}

void AIRequestSheet::refreshInstruction()
{
    if (!m_instruction)
        return;
    m_instructionLabel->setText(localizedString(QStringLiteral("ai.request.instruction")));
    // Setting the text again would move the caret and clear the undo history, so it is done only
    // when the draft holds something else than the editor.
    if (m_instruction->toPlainText() != m_draft->instruction()) {
        // Keeps textChanged from calling instructionEdited, which would write the text straight
        // back into the draft it came from.
        const QSignalBlocker quiet(m_instruction);
        m_instruction->setPlainText(m_draft->instruction());
        m_instruction->moveCursor(QTextCursor::End);
    }
    m_placeholder->setText(localizedString(QStringLiteral("ai.request.customInstructionPlaceholder")));
    // Spaces and line breaks alone count as no instruction, so the placeholder stays visible over
    // them.
    m_placeholder->setVisible(m_draft->instruction().trimmed().isEmpty());
}

void AIRequestSheet::refreshPreview()
{
    const bool selection = showsSelection();
    // Most refreshes do not switch the text, and returning here keeps the reader's scroll position
    // and selection. It relies on the draft's two inputs staying the same while the sheet is open,
    // as the counts taken in the constructor do.
    if (m_previewShowsSelection == selection)
        return;
    m_previewShowsSelection = selection;
    m_preview->setPlainText(selection ? m_draft->selectionInput : m_draft->fullInput);
    // The reader starts at the top of the text, not where the view's caret ended up.
    m_preview->moveCursor(QTextCursor::Start);
}

// Reads the theme anew and passes its colours and fonts on to the widgets. The order matters at
// the end: m_colors must be set before refresh, which takes the hint's colour from it.
void AIRequestSheet::refreshAppearance()
{
    const UserDefaults& defaults = m_defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    m_colors = AISheetColors::of(theme, defaults);
    setPalette(m_colors.palette(palette()));

    const QFont body = font();
    const QFont callout = sheetFont(SheetTextStyle::callout, body);
    const QFont calloutBold = sheetFont(SheetTextStyle::callout, body, QFont::DemiBold);
    const QFont caption = sheetFont(SheetTextStyle::caption, body);

    const QFont title3 = sheetFont(SheetTextStyle::title3, body);
    // The symbol's square is as high as a line of the title3 font, so it grows with the font. The
    // pixmap is made for the screen's pixel ratio: a side of 24 at ratio 2 gives 48 by 48 device
    // pixels shown in the same 24 by 24 box.
    const int symbolSide = QFontMetrics(title3).height();
    m_symbol->setFixedSize(symbolSide, symbolSide);
    m_symbol->setPixmap(symbolIcon(m_draft->action.symbolName(), m_colors.tint)
                            .pixmap(QSize(symbolSide, symbolSide), devicePixelRatioF()));
    m_title->setFont(sheetFont(SheetTextStyle::headline, body));
    setSheetTextColor(m_title, m_colors.text, true);
    m_actionTitle->setFont(callout);
    setSheetTextColor(m_actionTitle, m_colors.secondary, true);
    m_close->setColor(m_colors.secondary);

    // Either the instruction's label or the start note's label is null, depending on which section
    // makeBody built.
    for (AISymbolLabel* label : {m_scopeLabel, m_instructionLabel, m_manualStart, m_previewLabel}) {
        if (!label)
            continue;
        label->setTextFont(calloutBold);
        label->setColor(m_colors.text);
    }
    m_scopePicker->setColors(m_colors);
    m_scopePicker->setFont(sheetFont(SheetTextStyle::callout, body));
    m_noSelection->setTextFont(caption);
    m_noSelection->setColor(m_colors.secondary);
    m_count->setFont(caption);
    setSheetTextColor(m_count, m_colors.secondary, true);
    if (m_manualStartNote) {
        m_manualStartNote->setFont(caption);
        setSheetTextColor(m_manualStartNote, m_colors.secondary, true);
    }
    // The editor, its placeholder and its field are made together, so this one test covers all
    // three.
    if (m_instruction) {
        m_instruction->setFont(callout);
        setSheetTextColor(m_instruction, m_colors.text, true);
        m_placeholder->setFont(callout);
        setSheetTextColor(m_placeholder, m_colors.tertiary, true);
        // The cast holds because makeInstructionSection stores a RoundedFrame in this member and
        // nothing else does here.
        static_cast<RoundedFrame*>(m_instructionField)->stroke = AISheetColors::withAlpha(m_colors.secondary, 0.24);
    }
    m_preview->setFont(sheetFont(SheetTextStyle::body, body));
    setSheetTextColor(m_preview, m_colors.text, true);
    // Another RoundedFrame behind a plain member, made in makeInputPreview; only its fill is set,
    // so it has no outline.
    static_cast<RoundedFrame*>(m_previewPanel)->fill = AISheetColors::withAlpha(m_colors.secondary, 0.08);
    m_hint->setFont(caption);

    // Start is the prominent button.
    m_start->setPalette(m_colors.prominentButtonPalette(m_start->palette()));

    // Only stored for now; paintEvent uses them once update below has asked for a repaint.
    m_chrome.setColors(m_colors.background, interfaceThemeBorderColor(theme));
    // The hint's colour comes with the state.
    refresh();
    // Repaints the background and the rounded frames, whose colours were merely assigned above.
    update();
}

} // namespace lumaroo
