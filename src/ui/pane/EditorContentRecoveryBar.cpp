/*
 * Lays out the bar's row once, then lets refresh() rewrite texts, visibility and menu from the
 * recovery object whenever one of three announcements arrives. Both buttons act through that
 * object's data: one asks it to open the copies, the other offers the texts read at the last
 * refresh. The recovery object is held by reference and must outlive the bar.
 */
#include "ui/pane/EditorContentRecoveryBar.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace lumaroo {

EditorContentRecoveryBar::EditorContentRecoveryBar(WorkspaceEditorInputRecovery& recovery,
                                                   WorkspaceAnnouncements& announcements, QWidget* parent)
    : QWidget(parent), m_recovery(recovery), m_message(new QLabel(this)), m_recover(new QPushButton(this)),
      m_copies(new QToolButton(this))
{
    setObjectName(QStringLiteral("editorContentRecoveryBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    QFont caption = m_message->font();
    caption.setPixelSize(11);
    m_message->setFont(caption);
    m_copies->setPopupMode(QToolButton::InstantPopup);
    // The menu must exist before the first refresh(), which uses m_copies->menu() without a null
    // check.
    m_copies->setMenu(new QMenu(m_copies));
    row->addWidget(m_message);
    row->addWidget(m_recover);
    row->addWidget(m_copies);
    row->addStretch(1);
    connect(m_recover, &QPushButton::clicked, this, [this] { m_recovery.openEditorRecoveryCopies(); });

    // The boundary's recovery changes arrive as the workspace's general change; titles follow the tabs.
    for (auto signal : {&WorkspaceAnnouncements::workspaceChanged, &WorkspaceAnnouncements::sessionsChanged,
                        &WorkspaceAnnouncements::languageChanged}) {
        connect(&announcements, signal, this, &EditorContentRecoveryBar::refresh);
    }
    // The signals report later changes only; this call sets the first texts and hides a bar with
    // nothing to offer.
    refresh();
}

void EditorContentRecoveryBar::refresh()
{
    const bool detached = m_recovery.hasDetachedEditorInput();
    const QList<WorkspaceEditorInputRecovery::EditorRecoveryCopy> copies = m_recovery.editorRecoveryCopies();
    m_message->setText(localizedString(QStringLiteral("editor.content.unconfirmed")));
    m_recover->setText(localizedString(QStringLiteral("editor.content.recoverDrafts")));
    m_copies->setText(localizedString(QStringLiteral("editor.content.copyRecovery")));
    // The two conditions are independent: with copies but no detached input, only the copy menu
    // shows.
    m_message->setVisible(detached);
    m_recover->setVisible(detached);
    m_copies->setVisible(!copies.isEmpty());

    QMenu* menu = m_copies->menu();
    // Clearing first keeps repeated refreshes from piling up duplicate entries.
    menu->clear();
    for (const WorkspaceEditorInputRecovery::EditorRecoveryCopy& copy : copies) {
        QAction* item = menu->addAction(copy.title);
        item->setData(copy.id);
        // The text is captured by value because the local list is gone by the time an entry is
        // chosen.
        connect(item, &QAction::triggered, this, [text = copy.text] {
            QClipboard* clipboard = QApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
    }
    // Without anything to recover the bar takes no space at all.
    setVisible(detached || !copies.isEmpty());
}

} // namespace lumaroo
