#pragma once

#include "workspace/assets/MarkdownImageReferenceRepair.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace lumaroo {

class AppLocalization;
class WorkspaceAnnouncements;
class WorkspaceAssets;

// The question whether a document's broken image references should be repaired. It is up exactly while
// the workspace holds a repair prompt, on the host's window. "Repair" hands a copy of the prompt to the
// repair on a later turn of the event loop; "Later", Escape and closing the alert repair nothing. However
// it closes, the alert sets the workspace's prompt to none; when the workspace clears the prompt itself,
// the alert just goes.
class ImageRepairAlert final : public QObject {
    Q_OBJECT
public:
    using Repair = std::function<void(const MarkdownImageReferenceRepair::Prompt&)>;

    ImageRepairAlert(WorkspaceAssets& assets, WorkspaceAnnouncements& announcements,
                     const AppLocalization& localization, QWidget* host, Repair repair, QObject* parent = nullptr);
    ~ImageRepairAlert() override;

    // The alert on screen, or none.
    QMessageBox* messageBox() const { return m_box; }
    QAbstractButton* repairButton() const;
    QAbstractButton* laterButton() const;

private:
    void refresh();
    void present(const MarkdownImageReferenceRepair::Prompt& prompt);
    void dismissWithoutWriting();
    void finish();

    WorkspaceAssets& m_assets;
    WorkspaceAnnouncements& m_announcements;
    const AppLocalization& m_localization;
    QPointer<QWidget> m_host;
    Repair m_repair;
    QPointer<QMessageBox> m_box;
    std::optional<MarkdownImageReferenceRepair::Prompt> m_presented;
};

} // namespace lumaroo
