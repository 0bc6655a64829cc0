#pragma once

#include <QUrl>

#include <functional>

namespace lumaroo::MarkdownImageReferenceRepair {

// The questions a repair plan asks the file system, replaceable so that a plan can be made against another
// volume's rules. A check that cannot be answered answers false.
struct FileChecks {
    // Anything at the path, a dangling link included: a name it holds is taken.
    std::function<bool(const QUrl&)> fileExists;
    // A regular file that is not itself a link.
    std::function<bool(const QUrl&)> isRegularFile;
    // Two regular files with the same bytes.
    std::function<bool(const QUrl&, const QUrl&)> contentsEqual;

    static FileChecks defaults();
};

} // namespace lumaroo::MarkdownImageReferenceRepair
