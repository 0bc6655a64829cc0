/*
 * Builds random Markdown documents as lists of pieces that carry source and display text side by
 * side, so that expected texts and offsets follow from the pieces without parsing anything.
 * makeModel fills a model, the random pickers choose a place to edit, and replaceInText makes the
 * same edit on both sides. Texts and offsets are added up anew from the pieces at each call, so
 * they are right after an edit. Generators seeded alike give the same document and places if the
 * calls come in the same order.
 */
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo {

// A document made of pieces whose source and display are both known: text the writer edits, and syntax that the
// display hides or shows in another form.
struct Piece {
    QString source;
    QString display;
    bool isText = false;
};

class PieceModel {
public:
    void text(const QString& words) { m_pieces.append(Piece{words, words, true}); }
    // An empty display, the default, marks syntax that the display hides altogether.
    void syntax(const QString& source, const QString& display = QString())
    {
        m_pieces.append(Piece{source, display, false});
    }

    QString source() const { return joined(&Piece::source); }
    QString display() const { return joined(&Piece::display); }
    const QList<Piece>& pieces() const { return m_pieces; }

    qsizetype displayStart(qsizetype index) const { return start(index, &Piece::display); }
    qsizetype sourceStart(qsizetype index) const { return start(index, &Piece::source); }

    // A stretch inside one piece of text, away from both its ends: [from, to) within piece `index`.
    struct InnerRange {
        qsizetype index = 0;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    // Needs at least one text piece of four or more units, as there is no empty result. For "alpha
    // beta", length 10, from falls in 1 to 8 and to between from and 8, so the first and last
    // characters stay untouched. Both may be equal, which gives a bare insertion point.
    InnerRange randomInnerRange(QRandomGenerator& random) const
    {
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < m_pieces.size(); ++i) {
            if (m_pieces[i].isText && m_pieces[i].display.size() >= 4)
                candidates.append(i);
        }
        InnerRange range;
        range.index = candidates.at(random.bounded(int(candidates.size())));
        const qsizetype length = m_pieces[range.index].display.size();
        range.from = 1 + random.bounded(int(length - 2));
        range.to = range.from + random.bounded(int(length - 1 - range.from));
        return range;
    }
    // The display position of syntax the display hides between two stretches of text, if the model has any.
    std::optional<qsizetype> randomHiddenBoundary(QRandomGenerator& random) const
    {
        QList<qsizetype> candidates;
        // The first and last pieces are left out because both neighbours are read; a heading mark
        // that opens the document is therefore not a candidate.
        for (qsizetype i = 1; i + 1 < m_pieces.size(); ++i) {
            if (!m_pieces[i].isText && m_pieces[i].display.isEmpty() && m_pieces[i - 1].isText &&
                m_pieces[i + 1].isText && m_pieces[i - 1].display.size() >= 2 && m_pieces[i + 1].display.size() >= 2)
                candidates.append(i);
        }
        if (candidates.isEmpty())
            return std::nullopt;
        // With "alpha beta" in the heading and the paragraph's start, the first "**" of makeModel
        // is at 10 + 2 + 11 = 23 in the display, though at 26 in the source.
        return displayStart(candidates.at(random.bounded(int(candidates.size()))));
    }
    // Meant for text pieces: their source and display are equal, so one offset, counted from the
    // piece's start, fits both.
    void replaceInText(qsizetype index, qsizetype offset, qsizetype length, const QString& replacement)
    {
        m_pieces[index].source.replace(offset, length, replacement);
        m_pieces[index].display.replace(offset, length, replacement);
    }

private:
    QString joined(QString Piece::*part) const
    {
        QString result;
        for (const Piece& piece : m_pieces)
            result += piece.*part;
        return result;
    }
    // Adds up the lengths before the piece, in UTF-16 units. After a leading "## ", piece 1 starts
    // at 3 in the source but at 0 in the display.
    qsizetype start(qsizetype index, QString Piece::*part) const
    {
        qsizetype at = 0;
        for (qsizetype i = 0; i < index; ++i)
            at += (m_pieces[i].*part).size();
        return at;
    }

    QList<Piece> m_pieces;
};

// A paragraph of plain words, strong, emphasis, code and a link; a heading; list items; a quote.
inline PieceModel makeModel(QRandomGenerator& random)
{
    PieceModel model;
    // Plain letters and single spaces, so no entry reads as Markdown, and each is long enough for
    // randomInnerRange to find a candidate.
    const QStringList words = {QStringLiteral("alpha beta"), QStringLiteral("gamma delta"),
                               QStringLiteral("epsilon zeta"), QStringLiteral("eta theta iota")};
    const auto someWords = [&] { return words.at(random.bounded(int(words.size()))); };
    model.syntax(QStringLiteral("## "));
    model.text(someWords());
    model.syntax(QStringLiteral("\n\n"), QStringLiteral("\n\n"));
    model.text(someWords() + QStringLiteral(" "));
    model.syntax(QStringLiteral("**"));
    model.text(someWords());
    model.syntax(QStringLiteral("**"));
    model.text(QStringLiteral(" and "));
    model.syntax(QStringLiteral("*"));
    model.text(someWords());
    model.syntax(QStringLiteral("*"));
    model.text(QStringLiteral(" then "));
    model.syntax(QStringLiteral("`"));
    model.text(someWords());
    model.syntax(QStringLiteral("`"));
    model.text(QStringLiteral(" see "));
    model.syntax(QStringLiteral("["));
    model.text(someWords());
    model.syntax(QStringLiteral("](page.md)"));
    model.text(QStringLiteral(" end"));
    model.syntax(QStringLiteral("\n\n- "), QString::fromUtf8("\n\n\u2022 "));
    model.text(someWords());
    model.syntax(QStringLiteral("\n- "), QString::fromUtf8("\n\u2022 "));
    model.text(someWords());
    // The list markers above keep their length as bullets, but here four units of source become
    // two in the display.
    model.syntax(QStringLiteral("\n\n> "), QStringLiteral("\n\n"));
    model.text(someWords());
    model.syntax(QStringLiteral("\n"), QStringLiteral("\n"));
    return model;
}

} // namespace lumaroo
