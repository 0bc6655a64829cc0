/*
 * Lists input waiting for recovery and keeps that list in step with the workspace. Each
 * announcement leads to refresh(), which collects the entries, matches them against the rows
 * already drawn, updates the buttons and then builds the rows near the visible part. Rows are
 * reused whenever their entry is unchanged, so a refresh keeps built rows and their scrolled
 * boxes. Building waits until the sheet is visible and goes on as it is scrolled or resized.
 * Showing the sheet also starts a fresh read of the store, whose result comes back through the
 * same announcements.
 */
#include "ui/sheets/ProjectedInputRecoverySheet.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/ProjectedInputRecoveryRow.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

using Entry = ProjectedInputRecoveryEntry;

// Saved records and unreadable files both belong under the saved heading. listedEntries puts them
// last, so the first one found marks where that heading goes.
bool isStoreEntry(const Entry& entry)
{
    return std::holds_alternative<Entry::Saved>(entry.value) || std::holds_alternative<Entry::Issue>(entry.value);
}

} // namespace

ProjectedInputRecoverySheet::ProjectedInputRecoverySheet(Components components, QWidget* parent)
    : QDialog(parent), m_components(components),
      m_title(sheetPlainLabel(this, QStringLiteral("projectedRecovery.title"))),
      m_done(sheetButton(this, QStringLiteral("projectedRecovery.done"))),
      m_explanation(sheetPlainLabel(this, QStringLiteral("projectedRecovery.explanation"), true)),
      m_sourceSaved(sheetPlainLabel(this, QStringLiteral("projectedRecovery.sourceSaved"), true)),
      m_message(sheetPlainLabel(this, QStringLiteral("projectedRecovery.message"), true)),
      m_progress(new QProgressBar(this)), m_scroll(new QScrollArea(this)), m_list(new QWidget),
      m_listStack(new QVBoxLayout(m_list)),
      m_savedHeading(sheetPlainLabel(m_list, QStringLiteral("projectedRecovery.savedHeading"))),
      m_empty(sheetPlainLabel(m_list, QStringLiteral("projectedRecovery.empty"), true)),
      m_retry(sheetButton(this, QStringLiteral("projectedRecovery.retry")))
{
    setObjectName(QStringLiteral("projectedInputRecoverySheet"));
    setMinimumSize(620, 520);
    resize(820, 700);
    m_title->setFont(sheetFont(SheetTextStyle::title2, font()));
    m_explanation->setFont(sheetFont(SheetTextStyle::callout, font()));
    m_sourceSaved->setFont(sheetFont(SheetTextStyle::caption, font()));
    m_message->setFont(sheetFont(SheetTextStyle::callout, font()));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_savedHeading->setFont(sheetFont(SheetTextStyle::headline, font()));
    m_empty->setFont(sheetFont(SheetTextStyle::body, font()));
    m_progress->setObjectName(QStringLiteral("projectedRecovery.progress"));
    // A range of 0 to 0 makes the bar a busy indicator, as no count of finished steps is known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);

    // Escape also ends in reject(), so both ways of closing take the same path.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_retry, &QPushButton::clicked, this, &ProjectedInputRecoverySheet::retry);

    m_listStack->setContentsMargins(0, 8, 0, 8);
    m_listStack->setSpacing(18);
    // The heading, the empty note and the stretch must be placed here already: if the first
    // refresh lists no entries, redrawRows finds nothing changed and returns before it lays
    // anything out.
    m_listStack->addWidget(m_savedHeading);
    m_listStack->addWidget(m_empty);
    m_listStack->addStretch(1);
    m_scroll->setObjectName(QStringLiteral("projectedRecovery.rows"));
    // The list takes the viewport's width, so rows fit themselves to it; sideways scrolling is
    // left to the text boxes inside them.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // m_list was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_list);
    // Rows are built as they come near the visible part of the list.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ProjectedInputRecoverySheet::buildRowsNearView);
    // The range changes when the list grows or shrinks, for instance when a built row differs in
    // height from its placeholder. That can bring further rows near the view without any
    // scrolling.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &ProjectedInputRecoverySheet::buildRowsNearView);

    auto* header = new QHBoxLayout;
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_done);
    auto* retryLine = new QHBoxLayout;
    retryLine->addWidget(m_retry);
    retryLine->addStretch(1);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addLayout(header);
    stack->addWidget(m_explanation);
    stack->addWidget(m_sourceSaved);
    stack->addWidget(m_message);
    stack->addWidget(m_progress);
    stack->addWidget(m_scroll, 1);
    stack->addLayout(retryLine);

    // The store's lists and flags announce through the recovery group; the editors' input and the tabs through
    // the general change and the sessions.
    for (auto signal : {&WorkspaceAnnouncements::recoveryChanged, &WorkspaceAnnouncements::workspaceChanged,
                        &WorkspaceAnnouncements::sessionsChanged}) {
        connect(&m_components.announcements, signal, this, &ProjectedInputRecoverySheet::refresh);
    }
    // Rows take their localized texts when they are built, and an unchanged entry would keep its
    // old row through a refresh. Dropping them all first makes refresh() create them again in the
    // new language.
    connect(&m_components.announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        refreshTexts();
        dropAllRows();
        refresh();
    });
    refreshTexts();
    refresh();
}

MainWindowSheetMakers::Maker ProjectedInputRecoverySheet::maker(Components components)
{
    // The lambda holds its own copy of the components, so the struct passed in may end before a
    // sheet is made. The new dialog belongs to the parent it is given.
    return [components](QWidget* parent) -> QDialog* { return new ProjectedInputRecoverySheet(components, parent); };
}

void ProjectedInputRecoverySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The constructor's refresh built nothing, because the sheet was not visible yet; this call
    // fills the first rows.
    buildRowsNearView();
    // A spontaneous show comes from the window system, such as a restore after minimizing, and
    // does not call for another read of the store.
    if (event->spontaneous())
        return;
    // The list as the store holds it now; whoever opened the sheet may have written to it just before.
    QCoro::Task<> rereading = m_components.projectedRecovery.reloadProjectedRecoveryRecords();
}

void ProjectedInputRecoverySheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A taller sheet reaches further down the list, so more placeholders may now be due.
    buildRowsNearView();
}

void ProjectedInputRecoverySheet::refreshTexts()
{
    setWindowTitle(localizedString(QStringLiteral("visual.recovery.title")));
    m_title->setText(localizedString(QStringLiteral("visual.recovery.title")));
    m_done->setText(localizedString(QStringLiteral("visual.recovery.done")));
    m_explanation->setText(localizedString(QStringLiteral("visual.recovery.explanation")));
    m_sourceSaved->setText(localizedString(QStringLiteral("visual.recovery.sourceSaved")));
    m_savedHeading->setText(localizedString(QStringLiteral("visual.recovery.saved")));
    m_empty->setText(localizedString(QStringLiteral("visual.recovery.empty")));
}

void ProjectedInputRecoverySheet::refresh()
{
    const WorkspaceLaunchRestore& restore = m_components.launchRestore;
    const bool persisting = m_components.projectedRecovery.isPersistingProjectedRecovery();
    const std::optional<QString>& message = restore.projectedRecoveryMessage();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    m_progress->setVisible(persisting);
    m_retry->setEnabled(!persisting);
    // The note goes by the saved records alone, so it can show while editor input is listed above
    // it.
    m_empty->setVisible(restore.projectedRecoveryRecords().isEmpty());
    const QList<Entry> entries = listedEntries();
    // With no input waiting there is nothing to save again, only the records to read again; the button says so.
    m_retry->setText(localizedString(entries.isEmpty() ? QStringLiteral("visual.recovery.reload")
                                                       : QStringLiteral("visual.recovery.retry")));
    redrawRows(entries);
    // What the buttons may do can change while the entry stays equal, so kept rows need this as
    // well as new ones. Rows still unbuilt are passed over here and set their buttons at the end
    // of build().
    for (ProjectedInputRecoveryRow* row : std::as_const(m_rows))
        row->refreshEnabling();
    // Must follow redrawRows, which may have added placeholders inside the visible part.
    buildRowsNearView();
}

// Gathers the entries in the order they appear on screen: editor input first, then saved records,
// then issues. redrawRows relies on the last two staying together at the end, because it places
// the saved heading once, before the first of them. Each entry is built afresh here, and only its
// equality links it to a row already drawn.
QList<ProjectedInputRecoveryEntry> ProjectedInputRecoverySheet::listedEntries() const
{
    QList<Entry> entries;
    for (const MacSourceRecoveryObservation& observation : m_components.editorContent.retainedSourceInputs())
        entries.append(Entry{Entry::Source{observation}});
    for (const auto& [providerID, snapshot] : m_components.projectedRecovery.liveProjectedInputObservations())
        entries.append(Entry{Entry::Live{providerID, snapshot}});
    for (const MarkdownEditorContentBoundary::DetachedInputReview& review :
         m_components.projectedRecovery.detachedProjectedInputReviews())
        entries.append(Entry{Entry::Detached{review}});
    entries.append(earlierEntries());
    const WorkspaceLaunchRestore& restore = m_components.launchRestore;
    for (const MarkdownProjectedInputRecoveryStore::Record& record : restore.projectedRecoveryRecords())
        entries.append(Entry{Entry::Saved{record}});
    const QList<HistoryRecordIssue>& issues = restore.projectedRecoveryIssues();
    for (qsizetype position = 0; position < issues.size(); ++position)
        entries.append(Entry{Entry::Issue{position, issues[position]}});
    return entries;
}

QList<ProjectedInputRecoveryEntry> ProjectedInputRecoverySheet::earlierEntries() const
{
    // While records are being written an earlier observation may be on its way into the store, where it would
    // show twice.
    if (m_components.projectedRecovery.isPersistingProjectedRecovery() ||
        m_components.projectedRecovery.projectedPersistenceTask())
        return {};
    QList<Entry> entries;
    for (const MacRetainedProjectedInput& input : m_components.launchRestore.retainedProjectedInputs()) {
        // Retained inputs the workspace does not report as current are left out, so the sheet
        // offers no dismissal for them.
        if (m_components.projectedRecovery.isRetainedProjectedInputCurrent(input))
            entries.append(Entry{Entry::Earlier{input}});
    }
    return entries;
}

// Matches entries to existing rows and replaces only what differs. With rows A, B, C and entries
// A, C, D, the rows for A and C are kept, D gets a new placeholder, and B is left in unused and
// removed. The layout is then filled again in entry order.
void ProjectedInputRecoverySheet::redrawRows(const QList<ProjectedInputRecoveryEntry>& entries)
{
    QList<ProjectedInputRecoveryRow*> unused = m_rows;
    QList<ProjectedInputRecoveryRow*> rows;
    for (const Entry& entry : entries) {
        const auto same = std::find_if(unused.begin(), unused.end(), [&entry](const ProjectedInputRecoveryRow* row) {
            return row->entry() == entry;
        });
        if (same != unused.end()) {
            rows.append(*same);
            // A matched row leaves the pool, so two equal entries end up with two rows and never
            // share one widget.
            unused.erase(same);
        } else {
            rows.append(new ProjectedInputRecoveryRow(m_components.projectedRecovery, m_components.dialogs,
                                                      entry, m_list));
        }
    }
    // The comparison is by pointer and order. If it holds, every row was reused and none is left
    // over, so the layout and the scroll position can stay untouched.
    if (rows == m_rows)
        return;
    // A row may go while its own button's click is still being handled (the action announces the change it
    // made): it leaves the list now and is deleted once the click has returned.
    for (ProjectedInputRecoveryRow* row : std::as_const(unused)) {
        row->hide();
        row->deleteLater();
    }
    m_rows = rows;
    // Deleting a layout item does not delete its widget: rows, heading and note remain children of
    // m_list and are added again below. Only the old stretch is truly gone, which is why a new one
    // is appended at the end.
    while (QLayoutItem* item = m_listStack->takeAt(0))
        delete item;
    bool headingPlaced = false;
    for (ProjectedInputRecoveryRow* row : std::as_const(m_rows)) {
        if (!headingPlaced && isStoreEntry(row->entry())) {
            m_listStack->addWidget(m_savedHeading);
            m_listStack->addWidget(m_empty);
            headingPlaced = true;
        }
        m_listStack->addWidget(row);
        // A widget added under a visible parent stays hidden until it is shown, and
        // buildRowsNearView, which runs later in the same refresh, skips hidden widgets.
        row->show();
    }
    // Without any store entry the heading and its note still appear, below the editor input.
    if (!headingPlaced) {
        m_listStack->addWidget(m_savedHeading);
        m_listStack->addWidget(m_empty);
    }
    m_listStack->addStretch(1);
}

// Takes the rows out of the layout but leaves the heading, the note and the stretch in place, so
// the list is still complete if the next refresh finds no entries. Rows are deleted later, as in
// redrawRows, since one may be on the call stack.
void ProjectedInputRecoverySheet::dropAllRows()
{
    for (ProjectedInputRecoveryRow* row : std::as_const(m_rows)) {
        m_listStack->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
}

void ProjectedInputRecoverySheet::buildRowsNearView()
{
    if (!isVisible())
        return;
    // Places come from the widgets' own heights rather than from their geometry (or the layout's cached hints),
    // which lag until the list has been laid out; a placeholder keeps about the height its built row will take.
    const int reach = std::max(m_scroll->viewport()->height(), height());
    const int top = m_scroll->verticalScrollBar()->value() - reach;
    const int bottom = m_scroll->verticalScrollBar()->value() + 2 * reach;
    int place = m_listStack->contentsMargins().top();
    for (int index = 0; index < m_listStack->count() && place < bottom; ++index) {
        QWidget* widget = m_listStack->itemAt(index)->widget();
        // The closing stretch has no widget, and hidden ones, such as the empty note when records
        // exist, take up no room.
        if (!widget || widget->isHidden())
            continue;
        auto* row = qobject_cast<ProjectedInputRecoveryRow*>(widget);
        const bool placeholder = row && !row->isBuilt();
        // A row counts as near if its lower edge lies past top. With top at 300, a placeholder of
        // 250 at place 100 ends at 350 and is built; one at place 40 ends at 290 and is left
        // alone.
        if (placeholder && place + row->minimumHeight() > top)
            row->build();
        // isBuilt() is asked again because build() may just have run. A row built in this pass is
        // measured by its real contents, so the places of the rows after it follow from its new
        // height and not from the placeholder's.
        const int height = placeholder && !row->isBuilt()
                               ? row->minimumHeight()
                               : std::max(widget->sizeHint().height(), widget->minimumHeight());
        place += height + m_listStack->spacing();
    }
}

void ProjectedInputRecoverySheet::retry()
{
    // Serves the button under both of its titles. The task is left running; progress, message and
    // list change when the workspace announces them, and refresh() disables the button while
    // records are being written.
    QCoro::Task<> retrying = m_components.projectedRecovery.persistThenReloadProjectedRecovery();
}

} // namespace lumaroo
