#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo {

// How saving the unsaved drafts into a folder ended: the files written in draft order, a localised
// message ready to show, or no folder chosen.
struct UnsavedDraftExportResult {
    enum class Outcome { exported, failed, cancelled };

    Outcome outcome = Outcome::cancelled;
    QList<QUrl> files; // exported
    QString message;   // failed

    static UnsavedDraftExportResult exported(QList<QUrl> files) { return {Outcome::exported, std::move(files), {}}; }
    static UnsavedDraftExportResult failed(QString message) { return {Outcome::failed, {}, std::move(message)}; }
    static UnsavedDraftExportResult cancelled() { return {}; }

    bool operator==(const UnsavedDraftExportResult&) const = default;
};

} // namespace lumaroo
