#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace lumaroo::test {

// A text made of the given lines joined by line feeds, so that golden cases read line by line.
inline QString joinedLines(std::initializer_list<const char*> lines)
{
    QStringList list;
    for (const char* line : lines) {
        list.append(QString::fromUtf8(line));
    }
    return list.join(u'\n');
}

// One golden case: Markdown in, body HTML out.
struct GoldenCase {
    const char* name;
    QString markdown;
    QString html;
};

} // namespace lumaroo::test
