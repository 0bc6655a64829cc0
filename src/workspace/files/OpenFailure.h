#pragma once

#include <QString>

#include <exception>

namespace lumaroo {

// Why a file was not opened, in the words the status line used, and whether opening it again could help.
struct OpenFailure {
    // Passing: the next try may go otherwise (the disk failed or was busy, the editor held text not yet
    // confirmed, the tabs changed meanwhile). Lasting: the file itself is refused (too large, not a regular
    // file, not UTF-8 text, not named as Markdown or text, gone, not readable), and every try fails alike
    // until someone changes the file.
    enum class Kind { passing, lasting };

    Kind kind = Kind::passing;
    QString message;

    bool operator==(const OpenFailure&) const = default;

    // The kind of a failure that reading the file or making a tab of its bytes threw.
    static Kind kindOfReadError(const std::exception_ptr& error);
};

} // namespace lumaroo
