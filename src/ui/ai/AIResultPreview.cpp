/*
 * Shows a run's input and answer side by side, or as a line diff once the run is done. The owner
 * calls refresh after each change of the shared state; it reads the status, updates the columns
 * and picks the face, while two single-shot timers hold back streamed text and the start of a
 * diff. The comparison itself runs on a worker thread, and its result returns to diffComputed on
 * the widget's own thread. The answer text recorded when a diff starts ties the two ends together,
 * so a late result for another answer is dropped. Fonts and colours arrive separately through
 * refreshAppearance.
 */
#include "ui/ai/AIResultPreview.h"

#include "ai/controller/AIRequestState.h"
#include "ai/text/AILocalizedText.h"
#include "platform/localization/Localization.h"
#include "ui/ai/AIDiffListModel.h"
#include "ui/ai/AIDiffRowDelegate.h"
#include "ui/ai/AISegmentedControl.h"
#include "ui/ai/AISheetColors.h"
#include "ui/ai/AITextPreviewColumn.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QFuture>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int sectionSpacing = 10;
constexpr int columnSpacing = 10;
constexpr int diffSpacing = 6;
constexpr int modeControlWidth = 190;
constexpr qreal cornerRadius = 6;
// Alpha given to the text colour, so the wash follows the theme: dark on a light one, light on a
// dark one.
constexpr double diffWashOpacity = 0.035;
// A streamed answer reaches the result column at most this often: about once per displayed frame.
constexpr int frameMilliseconds = 16;

// Returns a page with the bar in its centre, ready to be added to a stack. The name goes to the
// bar, not to the page.
QWidget* busyIndicator(QWidget* parent, const QString& name)
{
    auto* page = new QWidget(parent);
    auto* centred = new QVBoxLayout(page);
    auto* progress = new QProgressBar(page);
    progress->setObjectName(name);
    // No range: it only says that the comparison is on its way.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(72, 8);
    centred->addWidget(progress, 0, Qt::AlignCenter);
    return page;
}

// The scroll area of the diff, on a faint rounded wash of the text colour.
class RoundedWash final : public QWidget {
public:
    using QWidget::QWidget;
    // Written by refreshAppearance, which also asks for the repaint; assigning a colour here does
    // not repaint by itself.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(path, fill);
    }
};

// Joins the selected rows' texts in document order, with no newline after the last. Qt returns
// selected indexes in no promised order, so rows picked as 7, 3, 5 are sorted to 3, 5, 7 first. An
// empty selection gives an empty string.
QString selectedLines(const QListView& list, const AIDiffListModel& rows)
{
    QList<int> selected;
    for (const QModelIndex& index : list.selectionModel()->selectedIndexes())
        selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    QStringList lines;
    for (int row : selected)
        lines.append(rows.entry(row).text);
    return lines.join(QLatin1Char('\n'));
}

// The summary line: added lines first, then removed ones; unchanged lines are not counted.
QString diffSummary(const QList<LineDiffEntry>& entries)
{
    int added = 0;
    int removed = 0;
    for (const LineDiffEntry& entry : entries) {
        // Each comparison counts as 0 or 1: two added, one removed and five unchanged entries give
        // 2 and 1.
        added += entry.kind == LineDiffKind::added;
        removed += entry.kind == LineDiffKind::removed;
    }
    return aiLocalizedFormat(QStringLiteral("ai.result.diffSummary"),
                             {QString::number(added), QString::number(removed)});
}

} // namespace

// The widgets are built first, because refreshTexts and refresh at the end write to nearly all of
// them. Colours and fonts are not set here; the owner has to call refreshAppearance.
AIResultPreview::AIResultPreview(std::shared_ptr<AIResultState> state, QWidget* parent)
    : QWidget(parent), m_state(std::move(state))
{
    setObjectName(QStringLiteral("aiResultPreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);
    column->addWidget(makeModeRow());
    m_body = new QStackedWidget(this);
    m_body->addWidget(makeSideBySide());
    m_body->addWidget(makeDiffView());
    column->addWidget(m_body, 1);

    // The first change of a stream starts the frame and later ones fall into it: changes at 0, 5
    // and 12 ms give one update at about 16 ms, with the text as it is then.
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMilliseconds);
    connect(&m_frame, &QTimer::timeout, this, &AIResultPreview::showResultText);
    m_diffStart.setSingleShot(true);
    // A zero interval fires when control is back in the event loop, so after the chain of calls
    // that changed the run.
    m_diffStart.setInterval(0);
    connect(&m_diffStart, &QTimer::timeout, this, [this] {
        // The writer may have switched back, or a retry begun, between the start of the timer and
        // now; no comparison is spent on a view that is not shown.
        if (!showsDiff())
            return;
        refreshDiff();
        // Needed even when refreshDiff finds nothing to do, since the face may still show progress
        // from a moment when the text differed.
        refreshDiffFace();
    });
    refreshTexts();
    refresh();
}

AIResultPreview::~AIResultPreview() = default;

QWidget* AIResultPreview::makeModeRow()
{
    m_modeRow = new QWidget(this);
    m_modeRow->setObjectName(QStringLiteral("aiResultPreviewModeRow"));
    auto* row = new QHBoxLayout(m_modeRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_modeTitle = sheetPlainLabel(m_modeRow, QStringLiteral("aiResultPreviewTitle"));
    row->addWidget(m_modeTitle, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto* control = new AISegmentedControl(m_modeRow);
    control->setObjectName(QStringLiteral("aiResultPreviewMode"));
    control->setFixedWidth(modeControlWidth);
    // refreshModeSegments works through the member, so it has to be set before that call.
    m_modes = control;
    refreshModeSegments();
    m_modes->setCurrentValue(int(ResultPreviewMode::sideBySide));
    // The segments carry the enum's integer values, so the chosen value converts straight back to
    // a mode.
    connect(m_modes, &AISegmentedControl::chosen, this, [this](int mode) { setPreviewMode(ResultPreviewMode(mode)); });
    row->addWidget(control, 0, Qt::AlignVCenter);
    return m_modeRow;
}

QWidget* AIResultPreview::makeSideBySide()
{
    m_sideBySide = new QWidget(this);
    m_sideBySide->setObjectName(QStringLiteral("aiResultSideBySide"));
    auto* row = new QHBoxLayout(m_sideBySide);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(columnSpacing);
    m_original = new AITextPreviewColumn(m_sideBySide);
    m_original->setObjectName(QStringLiteral("aiResultOriginalColumn"));
    m_result = new AITextPreviewColumn(m_sideBySide);
    m_result->setObjectName(QStringLiteral("aiResultResultColumn"));
    // Equal stretch factors keep both columns the same width, whatever the lengths of their texts.
    row->addWidget(m_original, 1);
    row->addWidget(m_result, 1);
    return m_sideBySide;
}

// Builds the three faces of the diff: the rows with their summary, the note for a comparison
// without a result, and the progress bar. refreshDiffFace alone chooses among them.
QWidget* AIResultPreview::makeDiffView()
{
    m_diff = new QStackedWidget(this);
    m_diff->setObjectName(QStringLiteral("aiResultDiffView"));

    m_diffListPage = new QWidget(m_diff);
    auto* column = new QVBoxLayout(m_diffListPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(diffSpacing);
    m_summary = sheetPlainLabel(m_diffListPage, QStringLiteral("aiResultDiffSummary"));
    column->addWidget(m_summary);
    auto* wash = new RoundedWash(m_diffListPage);
    wash->setObjectName(QStringLiteral("aiResultDiffPanel"));
    auto* around = new QVBoxLayout(wash);
    around->setContentsMargins(0, 0, 0, 0);
    m_diffList = new QListView(wash);
    m_diffList->setObjectName(QStringLiteral("aiResultDiffList"));
    // The list is the model's parent and so frees it; setModel itself takes no ownership.
    m_diffRows = new AIDiffListModel(m_diffList);
    m_diffList->setModel(m_diffRows);
    m_diffDelegate = new AIDiffRowDelegate(*m_diffList);
    m_diffList->setItemDelegate(m_diffDelegate);
    // Lets several rows be selected with Shift or Ctrl, which the copy shortcut below relies on.
    m_diffList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_diffList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_diffList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the wrapping and
    // height of the rows.
    m_diffList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_diffList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows wrap to the width, so a new width lays them out again; long diffs are laid out a batch at a time.
    m_diffList->setResizeMode(QListView::Adjust);
    m_diffList->setLayoutMode(QListView::Batched);
    m_diffList->setFrameShape(QFrame::NoFrame);
    // Both the viewport and the list must leave their background unfilled, or they would cover the
    // wash painted by their parent.
    m_diffList->viewport()->setAutoFillBackground(false);
    m_diffList->setAutoFillBackground(false);
    around->addWidget(m_diffList);
    column->addWidget(wash, 1);
    // The rows are drawn, not text views: selected rows copy as their lines.
    auto* copy = new QShortcut(QKeySequence::Copy, m_diffList, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut has widget context: it fires while the list itself has the focus and leaves
    // Copy to the text columns otherwise.
    connect(copy, &QShortcut::activated, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(selectedLines(*m_diffList, *m_diffRows));
    });
    m_diff->addWidget(m_diffListPage);

    m_tooLarge = sheetPlainLabel(m_diff, QStringLiteral("aiResultDiffTooLarge"));
    m_tooLarge->setAlignment(Qt::AlignCenter);
    m_tooLarge->setWordWrap(true);
    m_diff->addWidget(m_tooLarge);

    m_progressPage = busyIndicator(m_diff, QStringLiteral("aiResultDiffProgress"));
    m_diff->addWidget(m_progressPage);
    return m_diff;
}

// The control is set even when the mode stays the same, so a call from code and a click on a
// segment leave both in agreement. The refresh after a real change is what starts a missing diff.
void AIResultPreview::setPreviewMode(ResultPreviewMode mode)
{
    m_modes->setCurrentValue(int(mode));
    if (mode == m_previewMode)
        return;
    m_previewMode = mode;
    refresh();
}

// The chosen mode alone is not enough: during a retry the mode stays at diff while the columns
// show the stream, and the diff comes back when the run is done.
bool AIResultPreview::showsDiff() const
{
    return m_state->status() == AIResultState::Status::done && m_previewMode == ResultPreviewMode::diff;
}

// May be called at any time and any number of times; it derives everything from the state and the
// mode. The mode row is hidden until the run is done, since there is no complete answer to compare
// before that.
void AIResultPreview::refresh()
{
    const bool done = m_state->status() == AIResultState::Status::done;
    m_modeRow->setVisible(done);
    m_original->setText(m_state->input);
    if (m_state->status() == AIResultState::Status::streaming) {
        // A running frame is left alone. Restarting it at each change would push it back again and
        // again, and a stream with gaps shorter than 16 ms would show nothing until it paused.
        if (!m_frame.isActive())
            m_frame.start();
    } else {
        // Outside streaming the text is shown at once, so the final answer does not wait for a
        // frame, and a pending frame has nothing left to do.
        m_frame.stop();
        showResultText();
    }
    if (showsDiff()) {
        // The run changes several members in one step (a retry empties the text before it streams again):
        // the diff starts once the step is over, for the text it ends with.
        if (m_diffSourceText != m_state->text() && !m_diffStart.isActive())
            m_diffStart.start();
        // Runs before the diff timer fires. With a new answer the recorded text no longer matches,
        // so the progress face is in place before the body switches, and the old diff is not seen
        // beside the new answer.
        refreshDiffFace();
        m_body->setCurrentWidget(m_diff);
    } else {
        m_body->setCurrentWidget(m_sideBySide);
    }
}

// Reads the text when called, not when the frame was started. An empty answer shows an ellipsis,
// so the column does not look blank before the first words arrive.
void AIResultPreview::showResultText()
{
    const QString& text = m_state->text();
    m_result->setText(text.isEmpty() ? QStringLiteral("\u2026") : text);
}

// Starts a comparison unless one for this very text is done or under way, so switching modes back
// and forth costs nothing more.
void AIResultPreview::refreshDiff()
{
    const QString text = m_state->text();
    // An empty optional equals no text, not even an empty one, so the first call always goes on.
    if (m_diffSourceText == text)
        return;
    // Recorded before the worker starts: diffComputed accepts a result only for this text. A
    // comparison still running for an earlier answer is not cancelled, merely ignored when it
    // ends.
    m_diffSourceText = text;
    m_diffEntries.reset();
    m_diffComputing = true;
    ++m_diffComputations;
    QPointer<AIResultPreview> self(this);
    // The worker gets its own copies of both texts, so the run may change meanwhile. Passing this
    // as context brings the continuation back to the widget's thread, where the labels and the
    // model may be touched.
    QtConcurrent::run(&lineDiff, m_state->input, text)
        .then(this, [self, text](const std::optional<QList<LineDiffEntry>>& entries) {
            if (self)
                self->diffComputed(text, entries);
        });
}

// Takes a finished comparison. If answer A is being compared when B replaces it, A's result no
// longer matches the recorded text and is dropped, and the progress flag stays set for B.
void AIResultPreview::diffComputed(const QString& text, const std::optional<QList<LineDiffEntry>>& entries)
{
    // A retry may have brought another answer meanwhile: this diff belongs to an earlier one.
    if (!m_diffSourceText || *m_diffSourceText != text)
        return;
    m_diffComputing = false;
    m_diffEntries = entries;
    // Without a result the model is emptied, so no rows or counts of an earlier answer stay behind
    // the note.
    m_diffRows->setEntries(entries.value_or(QList<LineDiffEntry>()));
    m_summary->setText(diffSummary(m_diffRows->entries()));
    refreshDiffFace();
}

// Judges by the recorded text as well as by the flag: entries kept from answer A do not count once
// the state holds answer B, and progress shows until B's own diff arrives.
void AIResultPreview::refreshDiffFace()
{
    // The progress face also covers the computation under way, whose diff is absent like a too-large one.
    const bool current = m_diffSourceText == m_state->text() && !m_diffComputing;
    if (!current)
        m_diff->setCurrentWidget(m_progressPage);
    else if (m_diffEntries)
        m_diff->setCurrentWidget(m_diffListPage);
    else
        m_diff->setCurrentWidget(m_tooLarge);
}

// Called again on a language change, because the titles are stored in the segments as finished
// text.
void AIResultPreview::refreshModeSegments()
{
    // The segments are named after their titles' keys.
    const auto segment = [](ResultPreviewMode mode, const QString& key) {
        return AISegmentedControl::Segment{int(mode), localizedString(key), key};
    };
    m_modes->setSegments({segment(ResultPreviewMode::sideBySide, QStringLiteral("ai.result.previewSideBySide")),
                          segment(ResultPreviewMode::diff, QStringLiteral("ai.result.previewDiff"))});
}

void AIResultPreview::refreshTexts()
{
    m_modeTitle->setText(localizedString(QStringLiteral("ai.result.previewTitle")));
    refreshModeSegments();
    m_modes->setAccessibleName(localizedString(QStringLiteral("ai.result.previewTitle")));
    m_original->setTitle(localizedString(QStringLiteral("ai.result.original")));
    m_result->setTitle(localizedString(QStringLiteral("ai.result.result")));
    m_tooLarge->setText(localizedString(QStringLiteral("ai.result.diffTooLarge")));
    // The summary holds localized words around its numbers, so it is rebuilt from the model's
    // entries; before the first diff both counts are 0.
    m_summary->setText(diffSummary(m_diffRows->entries()));
}

// Derives each font from the widget's own, so a changed base font takes effect at the next call.
void AIResultPreview::refreshAppearance(const AISheetColors& colors)
{
    const QFont body = font();
    m_modeTitle->setFont(sheetFont(SheetTextStyle::callout, body, QFont::DemiBold));
    setSheetTextColor(m_modeTitle, colors.secondary, true);
    m_modes->setColors(colors);
    const QFont caption = sheetFont(SheetTextStyle::caption, body, QFont::DemiBold);
    m_original->setFonts(caption, sheetFont(SheetTextStyle::body, body));
    m_result->setFonts(caption, sheetFont(SheetTextStyle::body, body));
    m_original->setColors(colors.text, colors.secondary);
    m_result->setColors(colors.text, colors.secondary);
    m_summary->setFont(sheetFont(SheetTextStyle::caption, body));
    setSheetTextColor(m_summary, colors.secondary, true);
    m_tooLarge->setFont(sheetFont(SheetTextStyle::callout, body));
    setSheetTextColor(m_tooLarge, colors.secondary, true);
    // The cast holds because the list is created as a child of the wash and sits in its layout.
    // Placing the list in another parent would make it invalid.
    static_cast<RoundedWash*>(m_diffList->parentWidget())->fill =
        AISheetColors::withAlpha(colors.text, diffWashOpacity);
    m_diffDelegate->setColors({colors.text, colors.secondary, colors.green, colors.red, colors.tint});
    // The delegate paints the rows from these colours and no model data changed, so the viewport
    // has to be told to repaint.
    m_diffList->viewport()->update();
    update();
}

} // namespace lumaroo
