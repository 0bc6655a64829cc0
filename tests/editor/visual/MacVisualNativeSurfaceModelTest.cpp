#include "VisualSurfaceHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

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
    void syntax(const QString& source, const QString& display = QString())
    {
        m_pieces.append(Piece{source, display, false});
    }

    QString source() const { return joined(&Piece::source); }
    QString display() const { return joined(&Piece::display); }
    const QList<Piece>& pieces() const { return m_pieces; }

    qsizetype displayStart(qsizetype index) const { return start(index, &Piece::display); }
    qsizetype sourceStart(qsizetype index) const { return start(index, &Piece::source); }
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
PieceModel makeModel(QRandomGenerator& random)
{
    PieceModel model;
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
    model.syntax(QStringLiteral("\n\n> "), QStringLiteral("\n\n"));
    model.text(someWords());
    model.syntax(QStringLiteral("\n"), QStringLiteral("\n"));
    return model;
}

void replaceThroughTheView(QRandomGenerator& random, MacVisualWorkspaceTextView& view, TextRange range,
                           const QString& replacement)
{
    view.setSelectedRange(range);
    if (replacement.isEmpty()) {
        QTest::keyClick(&view, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
    } else if (replacement.size() == 1) {
        QTest::keyClicks(&view, replacement);
    } else if (random.bounded(2)) {
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(replacement);
        QApplication::sendEvent(&view, &commit);
    } else {
        auto* data = new QMimeData;
        data->setText(replacement);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    }
}

// Edits inside the words of a piece change the source exactly as the model says; edits across syntax the display
// hides are refused and change nothing.
TEST(MacVisualNativeSurfaceModel, EditsInsideWordsMapExactlyAndEditsAcrossHiddenSyntaxAreRefused)
{
    const QStringList replacements = {QString(), QStringLiteral("q"), QStringLiteral("new words"), QStringLiteral(" ")};
    for (int seed = 0; seed < 4; ++seed) {
        QRandomGenerator random(quint32(1000 + seed));
        PieceModel model = makeModel(random);
        auto harness = VisualSurfaceHarness::make(model.source());
        ASSERT_EQ(harness->view().rawText().toStdString(), model.display().toStdString());
        MacVisualWorkspaceTextView& view = harness->view();
        view.show();
        view.setFocus();
        for (int step = 0; step < 40; ++step) {
            const QString replacement = replacements.at(random.bounded(int(replacements.size())));
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (random.bounded(3) != 0) {
                // Inside one piece of text, away from both its ends.
                QList<qsizetype> candidates;
                for (qsizetype i = 0; i < model.pieces().size(); ++i) {
                    if (model.pieces()[i].isText && model.pieces()[i].display.size() >= 4)
                        candidates.append(i);
                }
                const qsizetype index = candidates.at(random.bounded(int(candidates.size())));
                const qsizetype length = model.pieces()[index].display.size();
                const qsizetype from = 1 + random.bounded(int(length - 2));
                const qsizetype to = from + random.bounded(int(length - 1 - from));
                if (to == from && replacement.isEmpty())
                    continue; // a deletion key would take the character before or after the caret
                replaceThroughTheView(random, view, TextRange{model.displayStart(index) + from, to - from},
                                      replacement);
                model.replaceInText(index, from, to - from, replacement);
                ASSERT_EQ(harness->projection().source.flat().toStdString(), model.source().toStdString()) << where;
                ASSERT_EQ(view.rawText().toStdString(), model.display().toStdString()) << where;
            } else {
                // From inside the text before hidden syntax to inside the text after it.
                QList<qsizetype> candidates;
                for (qsizetype i = 1; i + 1 < model.pieces().size(); ++i) {
                    const QList<Piece>& pieces = model.pieces();
                    if (!pieces[i].isText && pieces[i].display.isEmpty() && pieces[i - 1].isText &&
                        pieces[i + 1].isText && pieces[i - 1].display.size() >= 2 && pieces[i + 1].display.size() >= 2)
                        candidates.append(i);
                }
                if (candidates.isEmpty())
                    continue;
                const qsizetype index = candidates.at(random.bounded(int(candidates.size())));
                const qsizetype boundary = model.displayStart(index);
                const QString before = view.rawText();
                const int refusedBefore = harness->refusedEdits;
                replaceThroughTheView(random, view, TextRange{boundary - 1, 2}, replacement);
                ASSERT_EQ(view.rawText().toStdString(), before.toStdString()) << where;
                ASSERT_GT(harness->refusedEdits, refusedBefore) << where;
                ASSERT_EQ(harness->projection().source.flat().toStdString(), model.source().toStdString()) << where;
            }
        }
    }
}

} // namespace
} // namespace lumaroo
