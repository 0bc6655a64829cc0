/*
 * Keeps the main window's dialogs in step with state that other objects own. The constructor
 * builds a table of bindings, each joining a maker to a reader that returns an identity or none
 * and to a writer that clears the state. Announcements and new makers run refresh, which compares
 * identities and then keeps, closes or makes each dialog. A dialog that finishes by itself goes
 * through sheetFinished and may write its state back; one closed by refresh or the destructor is
 * disconnected first and writes nothing.
 */
#include "ui/content/MainWindowSheets.h"

#include "ai/controller/AIController.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace lumaroo {

namespace {

// An on/off state has just one identity, so repeated refreshes leave its dialog alone while the
// flag stays true.
std::optional<QString> whileTrue(bool presented)
{
    return presented ? std::optional<QString>(QStringLiteral("presented")) : std::nullopt;
}

// Values of the assistant are shared objects; a new object is a new value.
template <typename T> std::optional<QString> objectIdentity(const std::shared_ptr<T>& value)
{
    // The identity is the object's address in hexadecimal: an object at 0x5f0 gives "5f0". An
    // object altered in place therefore keeps its dialog, while one at another address gets a new
    // dialog.
    if (!value)
        return std::nullopt;
    return QString::number(reinterpret_cast<quintptr>(value.get()), 16);
}

} // namespace

MainWindowSheets::MainWindowSheets(Components components, QWidget* host, MainWindowSheetMakers makers,
                                   QObject* parent)
    : QObject(parent), m_host(host), m_makers(std::move(makers))
{
    // The lambdas below outlive the by-value components parameter, so they capture pointers to the
    // owners themselves. Those owners must stay alive as long as this object can refresh.
    WorkspaceSheets* sheets = &components.sheets;
    WritingPreferences* preferences = &components.preferences;
    WorkspaceAI* assistant = &components.assistant;
    WorkspaceEditorInputRecovery* editorInputRecovery = &components.editorInputRecovery;
    WorkspaceHistory* history = &components.history;
    using M = MainWindowSheetMakers;
    // The two empty braces closing each entry are its dialog and identity: nothing is on screen
    // yet.
    m_bindings = {
        {&M::editorOnboarding,
         [preferences] { return whileTrue(preferences->isEditorOnboardingPresented()); },
         [preferences] { preferences->setEditorOnboardingPresented(false); },
         {},
         {}},
        {&M::aiRequest,
         [assistant] {
             // The controller can be null, so it is asked for at each call instead of being
             // captured; without one there is no draft to present.
             AIController* ai = assistant->controller();
             return ai ? objectIdentity(ai->draft()) : std::nullopt;
         },
         [assistant] {
             if (assistant->controller())
                 assistant->controller()->cancelDraft();
         },
         {},
         {}},
        {&M::aiResult,
         [assistant] {
             AIController* ai = assistant->controller();
             return ai ? objectIdentity(ai->session()) : std::nullopt;
         },
         [assistant] {
             if (assistant->controller())
                 assistant->controller()->dismissSession();
         },
         {},
         {}},
        {&M::tableEditor,
         [sheets] {
             // A request with another id replaces the dialog, while the same id leaves it open.
             const auto& request = sheets->tableEditorRequest();
             return request ? std::optional<QString>(request->id.toString()) : std::nullopt;
         },
         [sheets] { sheets->setTableEditorRequest(std::nullopt); },
         {},
         {}},
        {&M::versionHistory,
         [sheets] { return whileTrue(sheets->isVersionHistoryVisible()); },
         [sheets] { sheets->setIsVersionHistoryVisible(false); },
         {},
         {}},
        {&M::missingInputRecovery,
         [editorInputRecovery] { return whileTrue(editorInputRecovery->isMissingInputRecoveryVisible()); },
         [editorInputRecovery] { editorInputRecovery->setIsMissingInputRecoveryVisible(false); },
         {},
         {}},
        {&M::projectedInputRecovery,
         [sheets] { return whileTrue(sheets->isProjectedRecoveryVisible()); },
         [sheets] { sheets->setIsProjectedRecoveryVisible(false); },
         {},
         {}},
        {&M::fileRecovery,
         [sheets] { return whileTrue(sheets->isFileRecoveryManagerVisible()); },
         [sheets] { sheets->setIsFileRecoveryManagerVisible(false); },
         {},
         {}},
        {&M::documentHistory,
         [history] { return whileTrue(history->isDocumentHistoryVisible()); },
         [history] { history->setIsDocumentHistoryVisible(false); },
         {},
         {}},
    };
    // All three signals lead to the refresh without arguments, which goes through the whole table;
    // qOverload picks it from the two of that name.
    for (auto signal : {&WorkspaceAnnouncements::sheetsChanged, &WorkspaceAnnouncements::preferencesChanged,
                        &WorkspaceAnnouncements::aiChanged})
        connect(&components.announcements, signal, this, qOverload<>(&MainWindowSheets::refresh));
    // A state may already present something, with no signal to come for it.
    refresh();
}

// The states keep their values here, since the user has dismissed nothing.
MainWindowSheets::~MainWindowSheets()
{
    for (Binding& binding : m_bindings)
        closeWithoutWriting(binding);
}

// A sheet that was asked for while it had no maker appears now. A dialog already open with an
// unchanged identity stays, even though the old maker made it.
void MainWindowSheets::setMakers(MainWindowSheetMakers makers)
{
    m_makers = std::move(makers);
    refresh();
}

QDialog* MainWindowSheets::presentedSheet(MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet) const
{
    for (const Binding& binding : m_bindings) {
        if (binding.maker == sheet)
            return binding.dialog;
    }
    return nullptr;
}

void MainWindowSheets::refresh()
{
    for (Binding& binding : m_bindings)
        refresh(binding);
}

void MainWindowSheets::refresh(Binding& binding)
{
    const std::optional<QString> presented = binding.presented();
    // Leaves a matching dialog untouched. If the table editor shows request A and the state moves
    // to B, the code goes on: A closes without a write and a dialog for B is made.
    if (binding.dialog && presented == binding.identity)
        return;
    // Comes before the checks below, so a state that now presents nothing still gets its dialog
    // closed.
    closeWithoutWriting(binding);
    const MainWindowSheetMakers::Maker& make = m_makers.*binding.maker;
    if (!presented || !make || !m_host)
        return;
    // A sheet shown before its window is mapped has no window to go over: a window manager then places it on its
    // own and stacks the window above it, where the window, blocked by the sheet, takes no key. It waits.
    if (!m_host->window()->isVisible()) {
        // The binding stays empty, so the refresh after the window shows tries this sheet again.
        awaitHostShown();
        return;
    }
    QDialog* dialog = make(m_host);
    if (!dialog)
        return;
    // Recorded before the dialog opens, so that sheetFinished can find the binding and a refresh
    // meanwhile sees the sheet as present.
    binding.dialog = dialog;
    binding.identity = *presented;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    // Returns at once, unlike exec; the outcome arrives later through finished.
    dialog->open();
}

// Several sheets may wait in the same refresh. They share one filter on the window, and its show
// event serves them all.
void MainWindowSheets::awaitHostShown()
{
    m_host->window()->removeEventFilter(this);
    m_host->window()->installEventFilter(this);
}

bool MainWindowSheets::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && m_host && watched == m_host->window()) {
        // One show is enough, since the refresh that follows installs the filter again if the
        // window is still not visible.
        watched->removeEventFilter(this);
        // After the show has been handled, so that the window has its place and its native window.
        QTimer::singleShot(0, this, [this] { refresh(); });
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowSheets::closeWithoutWriting(Binding& binding)
{
    // The binding is emptied first, so code that runs while the dialog closes no longer finds it
    // there.
    QDialog* dialog = binding.dialog;
    binding.dialog = nullptr;
    binding.identity.clear();
    if (!dialog)
        return;
    // Must come before close(), which rejects a visible dialog and emits finished; sheetFinished
    // would then treat this as the user's dismissal.
    disconnect(dialog, nullptr, this, nullptr);
    dialog->close();
    dialog->deleteLater();
}

void MainWindowSheets::sheetFinished(QDialog* dialog)
{
    for (Binding& binding : m_bindings) {
        if (binding.dialog != dialog)
            continue;
        // Copied before the binding is cleared, for the comparison below. If a sheet for request A
        // finishes when the state already holds B, the identities differ and B is not wiped out.
        const QString identity = binding.identity;
        // Cleared before the write, because the write may set off a refresh, which must not meet
        // the finished dialog.
        binding.dialog = nullptr;
        binding.identity.clear();
        dialog->deleteLater();
        // A sheet whose state moved on meanwhile has nothing to write back.
        if (binding.presented() == identity)
            binding.dismissed();
        return;
    }
}

} // namespace lumaroo
