#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace lumaroo::test {

class WorkspaceParts;

// The workspace's file layer writes every file whose path holds `folderMarker` (such as "/Locked/") through
// refusingWrite, refused by the system while `refuse` is set, and every other file as usual.
void refuseWritesUnder(WorkspaceParts& workspace, const QString& folderMarker,
                       std::shared_ptr<std::atomic<bool>> refuse);

} // namespace lumaroo::test
