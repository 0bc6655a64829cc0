#pragma once

// Every run of a text document with its character format, in order: what a test compares to tell that a refused
// edit left an editor's look as it was.

#include <QList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <tuple>

namespace lumaroo::test {

inline QList<std::tuple<int, int, QTextCharFormat>> formatsOf(const QTextDocument& document)
{
    QList<std::tuple<int, int, QTextCharFormat>> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formats.append({it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
    }
    return formats;
}

} // namespace lumaroo::test
