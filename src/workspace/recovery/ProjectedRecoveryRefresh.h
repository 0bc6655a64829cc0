#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

namespace lumaroo {

class MarkdownWorkspace;

// Writes the pending recovery records, then rereads the saved ones whatever the writing answered: a failed write
// may still have stored some, and the recovery sheet lists what is on disk.
QCoro::Task<> persistThenReloadProjectedRecovery(QPointer<MarkdownWorkspace> workspace);

} // namespace lumaroo
