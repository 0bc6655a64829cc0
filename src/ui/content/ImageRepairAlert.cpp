/*
 * Keeps at most one message box in step with the prompt held by WorkspaceAssets. Each
 * imagesChanged signal runs refresh, which compares that prompt with m_presented and closes,
 * replaces or opens the box. The user's answer arrives in finish, which clears the local state,
 * queues the repair if it was chosen, and only then sets the workspace's prompt to none.
 */
#include "ui/content/ImageRepairAlert.h"

#include "platform/localization/Localization.h"
#include "ui/sheets/AlertTitleWidth.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QMessageBox>
#include <QPushButton>

namespace lumaroo {

ImageRepairAlert::ImageRepairAlert(WorkspaceAssets& assets, WorkspaceAnnouncements& announcements,
                                   const AppLocalization& localization, QWidget* host, Repair repair, QObject* parent)
    : QObject(parent), m_assets(assets), m_announcements(announcements), m_localization(localization), m_host(host),
      m_repair(std::move(repair))
{
    connect(&announcements, &WorkspaceAnnouncements::imagesChanged, this, &ImageRepairAlert::refresh);
    // Shows a prompt that was already waiting before the signal was connected.
    refresh();
}

ImageRepairAlert::~ImageRepairAlert()
{
    dismissWithoutWriting();
}

QAbstractButton* ImageRepairAlert::repairButton() const
{
    return m_box ? m_box->findChild<QAbstractButton*>(QStringLiteral("imageRepair.repair")) : nullptr;
}

QAbstractButton* ImageRepairAlert::laterButton() const
{
    return m_box ? m_box->findChild<QAbstractButton*>(QStringLiteral("imageRepair.later")) : nullptr;
}

void ImageRepairAlert::refresh()
{
    const std::optional<MarkdownImageReferenceRepair::Prompt>& prompt = m_assets.imageNameRepairPrompt();
    // The signal may come while the prompt is unchanged; returning here keeps the open box from
    // being closed and shown again.
    if (prompt == m_presented)
        return;
    dismissWithoutWriting();
    if (prompt)
        present(*prompt);
}

void ImageRepairAlert::present(const MarkdownImageReferenceRepair::Prompt& prompt)
{
    m_presented = prompt;
    auto* box = new QMessageBox(m_host ? m_host->window() : nullptr);
    box->setObjectName(QStringLiteral("imageRepairAlert"));
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(localizedString(QStringLiteral("imageRepair.title")));
    box->setText(localizedString(QStringLiteral("imageRepair.title")));
    box->setInformativeText(
        m_localization.localizedFormat(QStringLiteral("imageRepair.message"), {qlonglong(prompt.imageCount)}));
    QPushButton* repair =
        box->addButton(localizedString(QStringLiteral("imageRepair.repair")), QMessageBox::AcceptRole);
    repair->setObjectName(QStringLiteral("imageRepair.repair"));
    QPushButton* later = box->addButton(localizedString(QStringLiteral("imageRepair.later")), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("imageRepair.later"));
    box->setDefaultButton(repair);
    box->setEscapeButton(later);
    // Last: the box lays its parts out anew whenever a text is set.
    keepAlertTitleWhole(*box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, &ImageRepairAlert::finish);
    m_box = box;
    box->open();
}

void ImageRepairAlert::dismissWithoutWriting()
{
    // Reset even when there is no box, so refresh does not take an old prompt for one still on
    // screen.
    m_presented.reset();
    if (!m_box)
        return;
    QMessageBox* box = m_box;
    m_box = nullptr;
    // Closing the box emits finished. Cutting the connection and clearing m_box first keeps that
    // from reaching finish, which would wipe the very prompt refresh is about to present.
    disconnect(box, nullptr, this, nullptr);
    box->close();
    box->deleteLater();
}

void ImageRepairAlert::finish()
{
    auto* box = qobject_cast<QMessageBox*>(sender());
    // Ignores a box that is no longer the current one, so a late signal cannot answer a newer
    // prompt.
    if (!box || box != m_box || !m_presented)
        return;
    const MarkdownImageReferenceRepair::Prompt prompt = *m_presented;
    // Has to be read before m_box is cleared, since repairButton searches inside m_box and would
    // return null afterwards.
    const bool repairs = box->clickedButton() == repairButton();
    m_box = nullptr;
    m_presented.reset();
    // The repair runs after the alert has closed and cleared the prompt: it works from its own copy, and lives as
    // long as the workspace (whose announcements it is queued on), not as long as the alert.
    if (repairs && m_repair) {
        QMetaObject::invokeMethod(
            &m_announcements, [repair = m_repair, prompt] { repair(prompt); }, Qt::QueuedConnection);
    }
    // With m_box and m_presented already empty, a refresh set off by this call finds nothing to
    // change and returns.
    m_assets.setImageNameRepairPrompt(std::nullopt);
}

} // namespace lumaroo
