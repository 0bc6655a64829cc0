#pragma once

#include "markdown/projection/ProjectionText.h"

#include <QString>
#include <QStringView>

#include <array>

namespace lumaroo {

// Where `text` and `other` differ: the units they share at the start and, after those, at the end.
struct ProjectionTextDifference {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};
ProjectionTextDifference differenceBetween(const ProjectionText& text, QStringView other);

// Makes `string` equal to `text` by rewriting only the stretch where the two differ, so that a string nobody else
// holds keeps its storage: a long text read as one string again after an edit costs no new copy.
void writeProjectionText(const ProjectionText& text, QString& string);

// The latest versions of one changing text as whole strings, each in storage of its own that is brought up to date by
// rewriting only what changed: reading the text before and after an edit as strings costs no copy of a long text.
// Two versions are kept, the one an edit starts from and the one it makes.
class ProjectionTextStrings final {
public:
    // The string of `text`. It stays valid until strings of two other versions have been asked for.
    const QString& of(const ProjectionText& text);

private:
    struct Slot {
        ProjectionText version;
        QString text;
        quint64 lastUse = 0;
        bool holdsVersion = false;
    };
    std::array<Slot, 2> m_slots;
    quint64 m_uses = 0;
};

} // namespace lumaroo
