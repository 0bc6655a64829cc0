#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// Why an item could not be moved to the trash. Whatever the reason, the item is still where it was
// and nothing of the attempt is left behind. what() is an English sentence naming the path.
class TrashError final : public std::exception {
public:
    enum class Reason {
        notAnAbsolutePath, // a relative path, or one that names no item of its own ("/")
        itemMissing,       // nothing at the path
        noTrashFolder, // no trash folder can be used or made for the item's file system; path() names the last tried
        systemCall,    // writing the info file or the move itself failed; code() is the errno
    };

    TrashError(Reason reason, QString path, int code = 0);

    Reason reason() const { return m_reason; }
    const QString& path() const { return m_path; }
    // The errno for itemMissing and systemCall, 0 otherwise.
    int code() const { return m_code; }

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Reason m_reason;
    QString m_path;
    int m_code;
    std::string m_message;
};

} // namespace lumaroo
