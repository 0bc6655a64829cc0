#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumaroo {

// Changes to a page's text, written down first and applied in one pass: a long document's page is
// megabytes, and changing it step by step would copy the whole of it once per step. Positions are in
// the original text.
class PreviewPageEdits final {
public:
    // Replaces [start, end) with the text; an empty range inserts it.
    void replace(qsizetype start, qsizetype end, QString replacement);
    void insert(qsizetype at, QString text) { replace(at, at, std::move(text)); }
    // Text put before and after the whole page.
    void wrap(QString prefix, QString suffix);

    // Whether the position lies in text that an edit takes out.
    bool isReplaced(qsizetype position) const;

    QString applyTo(const QString& page) const;
    // The edited page straight as UTF-8, written into one buffer of its exact size.
    QByteArray applyToUTF8(const QString& page) const;

private:
    struct Edit {
        qsizetype start = 0;
        qsizetype end = 0;
        QString replacement;
    };

    // The edits in page order; one that starts inside an earlier one's range is left out.
    QList<Edit> ordered() const;
    // Every piece of the edited page in order, each handed to the sink once.
    template <typename Sink> void forEachPiece(const QString& page, Sink&& sink) const;

    QList<Edit> m_edits;
    QString m_prefix;
    QString m_suffix;
};

} // namespace lumaroo
