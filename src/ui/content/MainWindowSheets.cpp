#include "ui/content/MainWindowSheets.h"

#include "ai/controller/AIController.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace lumaroo {

namespace {

std::optional<QString> whileTrue(bool presented)
{
    return presented ? std::optional<QString>(QStringLiteral("presented")) : std::nullopt;
}

// Values of the assistant are shared objects; a new object is a new value.
template <typename T> std::optional<QString> objectIdentity(const std::shared_ptr<T>& value)
{
    if (!value)
        return std::nullopt;
    return QString::number(reinterpret_cast<quintptr>(value.get()), 16);
}

} // namespace

MainWindowSheets::MainWindowSheets(MarkdownWorkspace& workspace, QWidget* host, MainWindowSheetMakers makers,
                                   QObject* parent)
    : QObject(parent), m_workspace(workspace), m_host(host), m_makers(std::move(makers))
{
    MarkdownWorkspace* w = &workspace;
    using M = MainWindowSheetMakers;
    m_bindings = {
        {&M::editorOnboarding,
         [w] { return whileTrue(w->writingPreferences().isEditorOnboardingPresented()); },
         [w] { w->writingPreferences().setEditorOnboardingPresented(false); },
         {},
         {}},
        {&M::aiRequest,
         [w] { return w->ai() ? objectIdentity(w->ai()->draft()) : std::nullopt; },
         [w] {
             if (w->ai())
                 w->ai()->cancelDraft();
         },
         {},
         {}},
        {&M::aiResult,
         [w] { return w->ai() ? objectIdentity(w->ai()->session()) : std::nullopt; },
         [w] {
             if (w->ai())
                 w->ai()->dismissSession();
         },
         {},
         {}},
        {&M::tableEditor,
         [w] {
             const auto& request = w->sheets().tableEditorRequest();
             return request ? std::optional<QString>(request->id.toString()) : std::nullopt;
         },
         [w] { w->sheets().setTableEditorRequest(std::nullopt); },
         {},
         {}},
        {&M::versionHistory,
         [w] { return whileTrue(w->sheets().isVersionHistoryVisible()); },
         [w] { w->sheets().setIsVersionHistoryVisible(false); },
         {},
         {}},
        {&M::missingInputRecovery,
         [w] { return whileTrue(w->editorInputRecovery().isMissingInputRecoveryVisible()); },
         [w] { w->editorInputRecovery().setIsMissingInputRecoveryVisible(false); },
         {},
         {}},
        {&M::projectedInputRecovery,
         [w] { return whileTrue(w->sheets().isProjectedRecoveryVisible()); },
         [w] { w->sheets().setIsProjectedRecoveryVisible(false); },
         {},
         {}},
        {&M::fileRecovery,
         [w] { return whileTrue(w->sheets().isFileRecoveryManagerVisible()); },
         [w] { w->sheets().setIsFileRecoveryManagerVisible(false); },
         {},
         {}},
        {&M::documentHistory,
         [w] { return whileTrue(w->history().isDocumentHistoryVisible()); },
         [w] { w->history().setIsDocumentHistoryVisible(false); },
         {},
         {}},
    };
    for (auto signal : {&WorkspaceAnnouncements::sheetsChanged, &WorkspaceAnnouncements::preferencesChanged,
                        &WorkspaceAnnouncements::aiChanged})
        connect(&workspace.announcements(), signal, this, qOverload<>(&MainWindowSheets::refresh));
    refresh();
}

MainWindowSheets::~MainWindowSheets()
{
    for (Binding& binding : m_bindings)
        closeWithoutWriting(binding);
}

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
    if (binding.dialog && presented == binding.identity)
        return;
    closeWithoutWriting(binding);
    const MainWindowSheetMakers::Maker& make = m_makers.*binding.maker;
    if (!presented || !make || !m_host)
        return;
    // A sheet shown before its window is mapped has no window to go over: a window manager then places it on its
    // own and stacks the window above it, where the window, blocked by the sheet, takes no key. It waits.
    if (!m_host->window()->isVisible()) {
        awaitHostShown();
        return;
    }
    QDialog* dialog = make(m_host);
    if (!dialog)
        return;
    binding.dialog = dialog;
    binding.identity = *presented;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    dialog->open();
}

void MainWindowSheets::awaitHostShown()
{
    m_host->window()->removeEventFilter(this);
    m_host->window()->installEventFilter(this);
}

bool MainWindowSheets::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && m_host && watched == m_host->window()) {
        watched->removeEventFilter(this);
        // After the show has been handled, so that the window has its place and its native window.
        QTimer::singleShot(0, this, [this] { refresh(); });
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowSheets::closeWithoutWriting(Binding& binding)
{
    QDialog* dialog = binding.dialog;
    binding.dialog = nullptr;
    binding.identity.clear();
    if (!dialog)
        return;
    disconnect(dialog, nullptr, this, nullptr);
    dialog->close();
    dialog->deleteLater();
}

void MainWindowSheets::sheetFinished(QDialog* dialog)
{
    for (Binding& binding : m_bindings) {
        if (binding.dialog != dialog)
            continue;
        const QString identity = binding.identity;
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
