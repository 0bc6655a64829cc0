#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// A failure of the file system as the operating system reported it (an errno), or a file that the
// application refuses to treat as a document: something other than a regular file, or one too
// large to hold. what() is an English sentence naming the file.
class FileSystemError final : public std::exception {
public:
    enum class Reason {
        systemCall,      // code() is the errno of the failing call
        notARegularFile, // a folder, FIFO, socket or device
        fileTooLarge,    // more bytes than the reader accepts
        invalidFileName, // a URL with no local path
    };

    // A failing system call; `underlying` is the error that led to it, if any.
    FileSystemError(int code, QString path, std::exception_ptr underlying = nullptr);
    static FileSystemError notARegularFile(QString path);
    static FileSystemError fileTooLarge(QString path, qint64 limit);
    // A save refused before anything was written: the document has grown past what can be recorded.
    static FileSystemError documentTooLargeToSave(QString path, qint64 limit);
    static FileSystemError invalidFileName(QString path);

    Reason reason() const { return m_reason; }
    // The errno for systemCall, 0 otherwise.
    int code() const { return m_code; }
    const QString& path() const { return m_path; }
    const std::exception_ptr& underlying() const { return m_underlying; }

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    FileSystemError(Reason reason, int code, QString path, std::exception_ptr underlying, std::string message);

    Reason m_reason;
    int m_code;
    QString m_path;
    std::exception_ptr m_underlying;
    std::string m_message;
};

} // namespace lumaroo
