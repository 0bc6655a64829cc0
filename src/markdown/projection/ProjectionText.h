#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace lumaroo {

// UTF-16 text held as a sequence of shared immutable pieces, so that a replacement copies only the pieces it touches
// and every earlier version stays valid and unchanged. A text built from one string keeps that string as its only
// storage; a flat string of any version is built once, on the first request, and shared by every copy of it.
class ProjectionText {
public:
    ProjectionText();
    ProjectionText(const QString& text); // NOLINT: a text is a string, wherever a string is given

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QChar at(qsizetype i) const;
    QChar operator[](qsizetype i) const { return at(i); }
    QChar back() const { return at(m_size - 1); }

    // The units [position, position + length), copied; within one piece the copy shares its storage.
    QString sliced(qsizetype position, qsizetype length) const;
    QString sliced(qsizetype position) const { return sliced(position, m_size - position); }
    QString first(qsizetype length) const { return sliced(0, length); }

    qsizetype indexOf(QChar c, qsizetype from = 0) const;
    qsizetype indexOf(QStringView needle, qsizetype from = 0) const;
    qsizetype lastIndexOf(QChar c, qsizetype from = -1) const;
    bool startsWith(QStringView prefix) const;
    bool startsWith(QChar c) const { return m_size > 0 && at(0) == c; }
    bool endsWith(QChar c) const { return m_size > 0 && back() == c; }
    bool endsWith(QStringView suffix) const;
    bool contains(QChar c) const { return indexOf(c) >= 0; }

    // The line that holds `offset` (a line feed ends the line before it), without its line feed, and where it starts.
    struct Line {
        QString text;
        qsizetype start = 0;
    };
    Line lineAt(qsizetype offset) const;

    // This text with [position, position + length) replaced; this one stays as it is.
    ProjectionText replaced(qsizetype position, qsizetype length, QStringView replacement) const;

    // The whole text as one string, built on the first call for this version.
    const QString& flat() const;
    operator const QString&() const { return flat(); } // NOLINT: reads that need one string take it as one

    // Calls `visit(view)` for the pieces of [position, position + length) in order, until it returns false.
    template <typename Visit> void forEachPiece(qsizetype position, qsizetype length, Visit visit) const;

    bool operator==(const ProjectionText& other) const;
    bool operator==(QStringView other) const;
    bool operator==(const QString& other) const { return *this == QStringView(other); }

private:
    struct Piece {
        QString storage; // shared with the string it was cut from
        qsizetype offset = 0;
        qsizetype length = 0;
        QStringView view() const { return QStringView(storage).sliced(offset, length); }
    };
    // Pieces gather in shared pages, so that a replacement copies the pages list and one or two pages, not every
    // piece of a long text.
    struct Page {
        std::vector<Piece> pieces;
        std::vector<qsizetype> starts; // offset of each piece within the page
        qsizetype length = 0;
    };
    struct Index {
        std::vector<std::shared_ptr<const Page>> pages;
        std::vector<qsizetype> starts; // text offset of each page
    };
    // A piece's place: its page, its index there, and the text offset it starts at.
    struct Location {
        qsizetype page = 0;
        qsizetype piece = 0;
        qsizetype start = 0;
    };
    struct FlatCache;

    Location locate(qsizetype offset) const;
    // The piece after `at`, false after the last one.
    bool advance(Location& at) const;
    const Piece& pieceOf(const Location& at) const
    {
        return m_index->pages[std::size_t(at.page)]->pieces[std::size_t(at.piece)];
    }
    static void appendPieces(std::vector<Piece>& pieces, const QString& storage, qsizetype offset, qsizetype length);
    static void appendPages(Index& index, std::vector<Piece> pieces);

    std::shared_ptr<const Index> m_index;
    std::shared_ptr<FlatCache> m_flat;
    qsizetype m_size = 0;
};

template <typename Visit> void ProjectionText::forEachPiece(qsizetype position, qsizetype length, Visit visit) const
{
    if (length <= 0 || m_index->pages.empty())
        return;
    const qsizetype end = position + length;
    Location at = locate(position);
    do {
        if (at.start >= end)
            return;
        const QStringView view = pieceOf(at).view();
        const qsizetype from = std::max<qsizetype>(position, at.start) - at.start;
        const qsizetype to = std::min<qsizetype>(end, at.start + view.size()) - at.start;
        if (!visit(view.sliced(from, to - from)))
            return;
    } while (advance(at));
}

} // namespace lumaroo
