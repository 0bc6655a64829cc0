/*
 * Ties a uniquely named folder under the system's temporary path to the lifetime of one object.
 * Construction aborts the process if the folder cannot be made, while removal ignores errors.
 */
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumaroo::test {

TemporaryDirectory::TemporaryDirectory()
{
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaroo-case-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    m_path = QString::fromStdString(pattern);
}

TemporaryDirectory::~TemporaryDirectory()
{
    // Tests may leave read-only folders behind; give the owner access back before removing.
    std::error_code ignored;
    const std::filesystem::path root(m_path.toStdString());
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Access is restored before the iterator steps into the folder. Links are skipped because
        // the change would reach their targets.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root, ignored);
}

QString TemporaryDirectory::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

} // namespace lumaroo::test
