// A random walk of a writer's input into the direct visual editor, through real events on its real view, over
// documents whose source and display are both known piece by piece. Edits inside words must become exactly the
// source change the model predicts; edits across syntax the display hides must be refused before anything moves;
// Return, Tab, Shift+Tab, bold and the task toggle either commit a change of the expected shape or change nothing;
// undo and redo walk the source back and forth through exactly the texts it held. Input the model cannot predict
// (Markdown characters, an emoji, pasted syntax, keys and bold anywhere, caret in a list marker included) is refused
// with nothing changed, or taken and undone to exactly the text before. After every step the view, the
// projection, the buffer and the history agree, the formats equal a fresh build, and the projection equals one made
// afresh from the source.

#include "editor/alternate/VisualProbeHarness.h"
#include "editor/visual/VisualPieceModel.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace lumaroo {
namespace {

using test::VisualProbeHarness;

// Characters the model can predict: none of them is Markdown syntax, none needs two UTF-16 units.
const QStringList typedTexts = {QStringLiteral("q"), QString::fromUtf8("\u00e9"), QString::fromUtf8("\u5b57"),
                                QStringLiteral(" "), QStringLiteral("words")};
const QStringList pastedTexts = {QStringLiteral("pasted"), QStringLiteral("two words"), QString::fromUtf8("\u5b57")};
const QStringList composedTexts = {QString::fromUtf8("\u4f60"), QString::fromUtf8("\u4f60\u597d")};
// Input the model cannot predict: Markdown syntax, a character of two UTF-16 units, line breaks.
const QString wildCharacters = QString::fromUtf8("*_`[]()#>-!|\\~1.\U0001F600");
const QStringList wildTexts = {QStringLiteral("**b**"), QStringLiteral("[l](x)"), QStringLiteral("line\nbreak"),
                               QStringLiteral("# h"), QString::fromUtf8("\U0001F600")};

// The pieces' own document with a task list after it, so that the task toggle has items to work on.
PieceModel makeDocument(QRandomGenerator& random)
{
    PieceModel model = makeModel(random);
    model.syntax(QStringLiteral("\n- [ ] "), QString::fromUtf8("\n\u2022 \u2610 "));
    model.text(QStringLiteral("open task"));
    model.syntax(QStringLiteral("\n- [x] "), QString::fromUtf8("\n\u2022 \u2611 "));
    model.text(QStringLiteral("done task"));
    model.syntax(QStringLiteral("\n"), QStringLiteral("\n"));
    return model;
}

PieceModel modelOf(const QList<Piece>& pieces)
{
    PieceModel model;
    for (const Piece& piece : pieces) {
        if (piece.isText)
            model.text(piece.source);
        else
            model.syntax(piece.source, piece.display);
    }
    return model;
}

// The model after a change that left every piece of text as it was and changed only syntax: each piece of text is
// found again in order, and what stands between them is syntax. Nothing when a piece of text is gone.
std::optional<PieceModel> reanchored(const PieceModel& model, const QString& source, const QString& display)
{
    PieceModel result;
    qsizetype s = 0;
    qsizetype d = 0;
    for (const Piece& piece : model.pieces()) {
        if (!piece.isText)
            continue;
        const qsizetype foundSource = source.indexOf(piece.source, s);
        const qsizetype foundDisplay = display.indexOf(piece.display, d);
        if (foundSource < 0 || foundDisplay < 0)
            return std::nullopt;
        if (foundSource > s || foundDisplay > d)
            result.syntax(source.mid(s, foundSource - s), display.mid(d, foundDisplay - d));
        result.text(piece.source);
        s = foundSource + piece.source.size();
        d = foundDisplay + piece.display.size();
    }
    if (s < source.size() || d < display.size())
        result.syntax(source.mid(s), display.mid(d));
    return result;
}

QString withoutIndentation(const QString& text)
{
    static const QRegularExpression indentation(QStringLiteral("(^|\n) +"));
    return QString(text).replace(indentation, QStringLiteral("\\1"));
}

// What a refused step must leave exactly as it was.
struct Untouched {
    QString view;
    QString session;
    QString history;
    quint64 revision = 0;
    bool operator==(const Untouched&) const = default;
    friend void PrintTo(const Untouched& u, std::ostream* out)
    {
        *out << "revision " << u.revision << ", view '" << u.view.toStdString() << "', session '"
             << u.session.toStdString() << "', history '" << u.history.toStdString() << "'";
    }

    static Untouched of(const VisualProbeHarness& h)
    {
        return Untouched{h.viewText(), h.sessionText(), h.historyText(), h.revision()};
    }
};

// A text the source held and the model of it; none for text the model cannot describe.
struct State {
    QString source;
    std::optional<PieceModel> model;
};

class Walk {
public:
    explicit Walk(quint32 seed) : m_random(seed), m_model(makeDocument(m_random)), m_h(m_model.source()) {}

    void run(int steps)
    {
        ASSERT_EQ(m_h.displayText().toStdString(), m_model.display().toStdString());
        m_h.expectConsistent("at attach");
        for (int step = 0; step < steps && hasWordsToEdit(); ++step) {
            m_h.clock += 10; // each step an undo group of its own
            m_before = Untouched::of(m_h);
            m_buildBefore = freshBuild();
            m_what.clear();
            SCOPED_TRACE("step " + std::to_string(step));
            act();
            SCOPED_TRACE(m_what.toStdString());
            if (qEnvironmentVariableIsSet("LUMAROO_WALK_TRACE"))
                fprintf(stderr, "%d %s rev=%llu error='%s' selection=%lld+%lld\n  %s\n", step, qPrintable(m_what),
                        static_cast<unsigned long long>(m_h.revision()),
                        m_h.visual().lastError()
                            ? std::visit([](const auto& e) { return e.what(); }, *m_h.visual().lastError())
                            : "",
                        static_cast<long long>(m_h.view().selectedRange().location),
                        static_cast<long long>(m_h.view().selectedRange().length),
                        qPrintable(QString(m_h.sessionText()).replace(u'\n', u'|')));
            expectAgreement();
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
                return;
        }
        if (qEnvironmentVariableIsSet("LUMAROO_WALK_TRACE"))
            fprintf(stderr,
                    "predicted %d, refused across syntax %d, undos %d, redos %d, bold %d, unbold %d, list %d, "
                    "refused commands %d, unpredicted taken back %d\n",
                    m_reached.predicted, m_reached.refusedAcrossSyntax, m_reached.undos, m_reached.redos,
                    m_reached.bold, m_reached.unbold, m_reached.listCommands, m_reached.refusedCommands,
                    m_reached.wildTakenBack);
        // The walk means something only when every kind of step both happened and committed.
        EXPECT_GT(m_reached.predicted, steps / 4);
        EXPECT_GT(m_reached.refusedAcrossSyntax, 0);
        EXPECT_GT(m_reached.undos, 0);
        EXPECT_GT(m_reached.redos, 0);
        EXPECT_GT(m_reached.bold, 0);
        EXPECT_GT(m_reached.listCommands, 0);
        EXPECT_GT(m_reached.refusedCommands, 0);
    }

private:
    // Splits and deletions wear pieces down; the model picks stretches only inside pieces of four or more.
    bool hasWordsToEdit() const
    {
        const QList<Piece>& pieces = m_model.pieces();
        return std::any_of(pieces.cbegin(), pieces.cend(),
                           [](const Piece& piece) { return piece.isText && piece.display.size() >= 4; });
    }

    int pick(int bound) { return int(m_random.bounded(bound)); }
    template <typename T> const T& any(const QList<T>& list) { return list.at(pick(int(list.size()))); }

    VisualAttributedString freshBuild() const
    {
        return projectionAttributedString(m_h.visual().projection(),
                                          VisualDisplayPalette::fromPalette(m_h.view().palette()));
    }

    void expectAgreementAfter(const char* where)
    {
        SCOPED_TRACE(where);
        m_h.expectConsistent();
        EXPECT_FALSE(m_h.isHolding());
        EXPECT_EQ(QString(MarkdownVisualProjection(m_h.sessionText()).displayText), m_h.displayText());
    }

    // What holds after every step, whatever it did.
    void expectAgreement()
    {
        m_h.expectConsistent();
        EXPECT_FALSE(m_h.isHolding());
        EXPECT_FALSE(m_h.visual().hasComposition());
        EXPECT_FALSE(m_h.view().hasMarkedText());
        const MarkdownVisualProjection fresh(m_h.sessionText());
        EXPECT_EQ(QString(fresh.displayText).toStdString(), m_h.displayText().toStdString())
            << "the projection differs from one built afresh from " << m_h.sessionText().toStdString();
        EXPECT_TRUE(fresh.runs == m_h.visual().projection().runs) << "the runs differ from a fresh build";
        EXPECT_EQ(m_h.sessionText().toStdString(), m_model.source().toStdString());
        EXPECT_EQ(m_h.displayText().toStdString(), m_model.display().toStdString());
    }

    void expectUntouched()
    {
        EXPECT_EQ(Untouched::of(m_h), m_before);
        EXPECT_EQ(displayMismatches(*m_h.view().document(), m_buildBefore), QStringList());
    }

    // Undo of a step the model cannot describe: the source returns to exactly its text before, and the step waits
    // on the redo stack.
    void takeBack(const QString& changed)
    {
        if (!selectionMaps())
            m_h.select(TextRange{0, 0});
        m_before = Untouched::of(m_h);
        m_h.clock += 10;
        m_h.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_GT(m_h.revision(), m_before.revision);
        EXPECT_EQ(m_h.sessionText().toStdString(), m_undo.last().source.toStdString())
            << "undo of the unpredicted step";
        m_redo.append(State{changed, std::nullopt});
        m_undo.removeLast();
        ++m_reached.wildTakenBack;
    }

    void accepted(const PieceModel& after)
    {
        m_undo.append(State{m_before.session, m_model});
        m_redo.clear();
        m_model = after;
    }

    void expectPredicted(const PieceModel& after, DocumentEditOrigin origin)
    {
        EXPECT_GT(m_h.revision(), m_before.revision) << m_what.toStdString();
        EXPECT_EQ(m_h.lastOrigin(), origin) << m_what.toStdString();
        EXPECT_FALSE(m_h.visual().lastError().has_value()) << m_what.toStdString();
        accepted(after);
        ++m_reached.predicted;
    }

    void typeUnits(const QString& text)
    {
        for (const QChar unit : text)
            QTest::sendKeyEvent(QTest::Click, &m_h.view(), Qt::Key_unknown, QString(unit), Qt::NoModifier);
    }

    // Ctrl+V with `text` on the real clipboard.
    void pasteText(const QString& text)
    {
        auto* data = new QMimeData;
        data->setText(text);
        QApplication::clipboard()->setMimeData(data);
        m_h.key(Qt::Key_V, Qt::ControlModifier);
    }

    void compose(const QString& text)
    {
        m_h.preedit(QStringLiteral("n"));
        m_h.preedit(QStringLiteral("ni"));
        m_h.commit(text);
    }

    void act()
    {
        // Redo has something to do only right after an undo.
        if (m_lastWasUndo && pick(2) == 0) {
            undoRedo(false);
            m_lastWasUndo = false;
            return;
        }
        const int choice = pick(100);
        if (choice < 32)
            editInsideWords();
        else if (choice < 42)
            wildInput();
        else if (choice < 50)
            editAcrossHiddenSyntax();
        else if (choice < 58)
            returnKey();
        else if (choice < 66)
            tab();
        else if (choice < 76)
            bold();
        else if (choice < 81)
            toggleTask();
        else if (choice < 93)
            undoRedo(true);
        else
            undoRedo(false);
        m_lastWasUndo = m_what == QStringLiteral("undo") || m_what.startsWith(QStringLiteral("unpredicted"));
    }

    TextRange displayRange(const PieceModel::InnerRange& range) const
    {
        return TextRange{m_model.displayStart(range.index) + range.from, range.to - range.from};
    }

    // A typed, deleted, pasted or composed change inside one piece of text: exactly the model's change.
    void editInsideWords()
    {
        PieceModel::InnerRange range = m_model.randomInnerRange(m_random);
        const int input = pick(4);
        QString text;
        DocumentEditOrigin origin = DocumentEditOrigin::visual;
        m_h.select(displayRange(range));
        if (input == 0) {
            text = any(typedTexts);
            // Typing over a selection replaces it in a change of its own, which undo takes back apart from the
            // typing after it: one key then, so that one undo takes back the whole step.
            if (range.to > range.from)
                text = text.left(1);
            m_what = QStringLiteral("type '%1'").arg(text);
            typeUnits(text);
        } else if (input == 1) {
            const bool backspace = pick(2) == 0;
            m_what = backspace ? QStringLiteral("backspace") : QStringLiteral("delete");
            if (range.from == range.to) {
                // The key takes the character beside the caret, never the piece's first one: a block's words
                // starting with a space would show without it.
                if (backspace && range.from < 2)
                    return;
                range.from -= backspace ? 1 : 0;
                range.to = range.from + 1;
            }
            m_h.key(backspace ? Qt::Key_Backspace : Qt::Key_Delete);
        } else if (input == 2) {
            text = any(pastedTexts);
            m_what = QStringLiteral("paste '%1'").arg(text);
            origin = DocumentEditOrigin::paste;
            pasteText(text);
        } else {
            text = any(composedTexts);
            m_what = QStringLiteral("compose '%1'").arg(text);
            origin = DocumentEditOrigin::inputMethod;
            compose(text);
        }
        m_what += QStringLiteral(" over [%1, %2) of '%3'")
                      .arg(range.from)
                      .arg(range.to)
                      .arg(m_model.pieces()[range.index].display);
        if (m_model.pieces()[range.index].display.mid(range.from, range.to - range.from) == text) {
            expectUntouched(); // a change that changes nothing is no edit
            return;
        }
        PieceModel after = m_model;
        after.replaceInText(range.index, range.from, range.to - range.from, text);
        expectPredicted(after, origin);
    }

    // The same inputs over a range from the words before hidden syntax into the words after it: refused.
    void editAcrossHiddenSyntax()
    {
        const std::optional<qsizetype> boundary = m_model.randomHiddenBoundary(m_random);
        if (!boundary)
            return;
        const TextRange range{*boundary - 1, 2};
        m_h.select(range);
        const int input = pick(4);
        m_what = QStringLiteral("input %1 across hidden syntax at %2").arg(input).arg(*boundary);
        if (input == 0)
            typeUnits(any(typedTexts));
        else if (input == 1)
            m_h.key(pick(2) ? Qt::Key_Backspace : Qt::Key_Delete);
        else if (input == 2)
            pasteText(any(pastedTexts));
        else
            compose(any(composedTexts));
        expectUntouched();
        EXPECT_TRUE(m_h.visual().lastError().has_value());
        ++m_reached.refusedAcrossSyntax;
    }

    // A caret inside a piece of text with a word character on each side.
    std::optional<std::pair<qsizetype, qsizetype>> caretBetweenLetters()
    {
        const PieceModel::InnerRange range = m_model.randomInnerRange(m_random);
        const QString& text = m_model.pieces()[range.index].display;
        if (text.at(range.from - 1).isSpace() || text.at(range.from).isSpace())
            return std::nullopt;
        return std::pair{range.index, range.from};
    }

    // Return splits the piece: a list item gains a sibling, anything else a line break; or nothing changes.
    void returnKey()
    {
        const auto caret = caretBetweenLetters();
        if (!caret)
            return;
        const auto [index, offset] = *caret;
        const qsizetype displayAt = m_model.displayStart(index) + offset;
        const qsizetype sourceAt = m_model.sourceStart(index) + offset;
        m_what = QStringLiteral("Return at %1 in '%2'").arg(offset).arg(m_model.pieces()[index].display);
        m_h.select(TextRange{displayAt, 0});
        m_h.key(Qt::Key_Return);
        if (m_h.revision() == m_before.revision) {
            expectUntouched();
            EXPECT_TRUE(m_h.visual().lastError().has_value());
            ++m_reached.refusedCommands;
            return;
        }
        const QString source = m_h.sessionText();
        const QString display = m_h.displayText();
        const qsizetype sourceAdded = source.size() - m_before.session.size();
        const qsizetype displayAdded = display.size() - m_before.view.size();
        ASSERT_GT(sourceAdded, 0);
        ASSERT_GT(displayAdded, 0);
        const QString insertedSource = source.mid(sourceAt, sourceAdded);
        const QString insertedDisplay = display.mid(displayAt, displayAdded);
        EXPECT_EQ(QString(m_before.session).insert(sourceAt, insertedSource), source);
        EXPECT_EQ(QString(m_before.view).insert(displayAt, insertedDisplay), display);
        static const QRegularExpression listBreak(QStringLiteral("^\n *- (\\[[ x]\\] )?$"));
        const bool listItem = listBreak.match(insertedSource).hasMatch();
        EXPECT_TRUE(listItem || insertedSource == QStringLiteral("\n")) << insertedSource.toStdString();
        EXPECT_TRUE(listItem ? insertedDisplay.startsWith(QString::fromUtf8("\n\u2022 "))
                             : insertedDisplay == QStringLiteral("\n"))
            << insertedDisplay.toStdString();
        EXPECT_EQ(m_h.lastOrigin(), listItem ? DocumentEditOrigin::formatting : DocumentEditOrigin::visual);
        QList<Piece> pieces = m_model.pieces();
        const Piece split = pieces[index];
        pieces[index] = Piece{split.source.left(offset), split.display.left(offset), true};
        pieces.insert(index + 1, Piece{insertedSource, insertedDisplay, false});
        pieces.insert(index + 2, Piece{split.source.mid(offset), split.display.mid(offset), true});
        accepted(modelOf(pieces));
        ++m_reached.listCommands;
    }

    // Tab and Shift+Tab change only the indentation of list lines, never the display; or nothing, with a reason.
    void tab()
    {
        const auto caret = caretBetweenLetters();
        if (!caret)
            return;
        const bool outdent = pick(2) == 0;
        m_what =
            QStringLiteral("%1 in '%2'").arg(outdent ? "Shift+Tab" : "Tab", m_model.pieces()[caret->first].display);
        m_h.select(TextRange{m_model.displayStart(caret->first) + caret->second, 0});
        if (outdent)
            m_h.key(Qt::Key_Backtab, Qt::ShiftModifier);
        else
            m_h.key(Qt::Key_Tab);
        if (m_h.revision() == m_before.revision) {
            expectUntouched();
            EXPECT_TRUE(m_h.visual().lastError().has_value());
            ++m_reached.refusedCommands;
            return;
        }
        EXPECT_EQ(m_h.displayText(), m_before.view);
        EXPECT_EQ(withoutIndentation(m_h.sessionText()), withoutIndentation(m_before.session));
        EXPECT_NE(m_h.sessionText(), m_before.session);
        EXPECT_EQ(m_h.lastOrigin(), DocumentEditOrigin::formatting);
        const std::optional<PieceModel> after = reanchored(m_model, m_h.sessionText(), m_h.displayText());
        ASSERT_TRUE(after.has_value());
        accepted(*after);
        ++m_reached.listCommands;
    }

    // The task toggle flips one item's box and nothing else; elsewhere it changes nothing.
    void toggleTask()
    {
        const PieceModel::InnerRange range = m_model.randomInnerRange(m_random);
        const QString& previous = m_model.pieces()[range.index - 1].source;
        const bool inTask = previous.endsWith(QStringLiteral("[ ] ")) || previous.endsWith(QStringLiteral("[x] "));
        m_what = QStringLiteral("toggle task in '%1'").arg(m_model.pieces()[range.index].display);
        m_h.select(TextRange{m_model.displayStart(range.index) + range.from, 0});
        bool toggled = false;
        try {
            toggled = m_h.visual().toggleTask();
        } catch (const std::exception&) {
        }
        if (!toggled) {
            EXPECT_FALSE(inTask);
            expectUntouched();
            ++m_reached.refusedCommands;
            return;
        }
        const QString open = QString::fromUtf8("\u2610");
        const QString done = QString::fromUtf8("\u2611");
        EXPECT_EQ(QString(m_h.sessionText()).replace("[x]", "[ ]"), QString(m_before.session).replace("[x]", "[ ]"));
        EXPECT_EQ(QString(m_h.displayText()).replace(done, open), QString(m_before.view).replace(done, open));
        EXPECT_EQ(m_h.sessionText().count("[x]") - m_before.session.count("[x]"),
                  m_h.displayText().count(done) - m_before.view.count(done));
        EXPECT_EQ(m_h.lastOrigin(), DocumentEditOrigin::formatting);
        const std::optional<PieceModel> after = reanchored(m_model, m_h.sessionText(), m_h.displayText());
        ASSERT_TRUE(after.has_value());
        accepted(*after);
        ++m_reached.listCommands;
    }

    // Bold wraps words inside a piece, or unwraps a whole bold piece; never inside code or with a space at an
    // edge, where the command changes nothing. The words shown never change.
    void bold()
    {
        const QList<Piece>& pieces = m_model.pieces();
        QList<qsizetype> boldPieces;
        for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
            if (pieces[i].isText && !pieces[i].display.front().isSpace() && !pieces[i].display.back().isSpace() &&
                isBold(TextRange{m_model.displayStart(i), pieces[i].display.size()}) &&
                pieces[i - 1].source == QStringLiteral("**") && pieces[i + 1].source == QStringLiteral("**"))
                boldPieces.append(i);
        }
        if (!boldPieces.isEmpty() && pick(3) == 0) {
            // Delimiters beside a piece need not be its own pair (in nested bold they are not): the command either
            // takes exactly those two away or refuses.
            const qsizetype index = any(boldPieces);
            m_what = QStringLiteral("unbold '%1'").arg(pieces[index].display);
            m_h.select(TextRange{m_model.displayStart(index), pieces[index].display.size()});
            try {
                m_h.visual().toggleBold();
            } catch (const std::exception&) {
                expectUntouched();
                ++m_reached.refusedCommands;
                return;
            }
            QList<Piece> after = pieces;
            after.removeAt(index + 1);
            after.removeAt(index - 1);
            expectPredicted(modelOf(after), DocumentEditOrigin::formatting);
            ++m_reached.unbold;
            return;
        }
        const PieceModel::InnerRange range = m_model.randomInnerRange(m_random);
        if (range.to == range.from)
            return;
        const Piece& piece = pieces[range.index];
        const QString selected = piece.display.mid(range.from, range.to - range.from);
        const bool inCode = pieces[range.index - 1].source == QStringLiteral("`") &&
                            pieces[range.index + 1].source == QStringLiteral("`");
        const bool spaceAtEdge = selected.front().isSpace() || selected.back().isSpace();
        m_what = QStringLiteral("bold '%1' in '%2'").arg(selected, piece.display);
        // Delimiters beside a space read differently from one parser to the next; the model keeps to words.
        if (spaceAtEdge && !inCode)
            return;
        m_h.select(displayRange(range));
        if (inCode) {
            toggleBoldExpecting(false);
            expectUntouched();
            ++m_reached.refusedCommands;
            return;
        }
        toggleBoldExpecting(true);
        QList<Piece> after = pieces;
        after[range.index] = Piece{piece.source.left(range.from), piece.display.left(range.from), true};
        after.insert(range.index + 1, Piece{QStringLiteral("**"), QString(), false});
        after.insert(range.index + 2, Piece{selected, selected, true});
        after.insert(range.index + 3, Piece{QStringLiteral("**"), QString(), false});
        after.insert(range.index + 4, Piece{piece.source.mid(range.to), piece.display.mid(range.to), true});
        expectPredicted(modelOf(after), DocumentEditOrigin::formatting);
        ++m_reached.bold;
    }

    bool selectionMaps() const
    {
        const TextRange selection = m_h.view().selectedRange();
        try {
            m_h.visual().projection().sourceRange(ProjectionRange{selection.location, selection.length});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Whether the projection shows the whole range as one bold run.
    bool isBold(TextRange range) const
    {
        const QList<MarkdownVisualProjection::Run> runs =
            m_h.visual().projection().runsIntersecting(ProjectionRange{range.location, range.length});
        return runs.size() == 1 && runs.first().displayRange == ProjectionRange{range.location, range.length} &&
               (runs.first().style == MarkdownVisualProjection::RunStyle::strong ||
                runs.first().style == MarkdownVisualProjection::RunStyle::strongHeading);
    }

    void toggleBoldExpecting(bool accepts)
    {
        try {
            m_h.visual().toggleBold();
            EXPECT_TRUE(accepts) << "bold was taken: " << m_h.sessionText().toStdString();
        } catch (const std::exception& error) {
            EXPECT_FALSE(accepts) << error.what();
        }
    }

    // Input anywhere, the model cannot predict it: refused with everything as it was, or taken with the view showing
    // exactly what was typed; either way the agreement holds, and an undo returns the source to exactly its text
    // before.
    void wildInput()
    {
        const QString display = m_h.displayText();
        qsizetype a = pick(int(display.size()) + 1);
        qsizetype b = std::min<qsizetype>(display.size(), a + (pick(3) == 0 ? pick(6) : 0));
        TextRange range = TextRange::between(a, b);
        m_h.select(range);
        const int input = pick(7);
        std::optional<QString> typed;
        if (input == 0) {
            typed = QString(wildCharacters.at(pick(int(wildCharacters.size()))));
            if (typed->at(0).isHighSurrogate())
                typed = QString::fromUtf8("\U0001F600");
            m_what = QStringLiteral("type '%1'").arg(*typed);
            typeUnits(*typed);
        } else if (input == 1) {
            const QString text = any(wildTexts);
            m_what = QStringLiteral("paste '%1'").arg(text);
            pasteText(text);
        } else if (input == 2) {
            m_what = QStringLiteral("compose an emoji");
            compose(QString::fromUtf8("\U0001F600"));
        } else if (input == 3) {
            m_what = QStringLiteral("Return");
            m_h.key(Qt::Key_Return);
        } else if (input == 4) {
            m_what = QStringLiteral("Tab");
            m_h.key(pick(2) ? Qt::Key_Tab : Qt::Key_Backtab, pick(2) ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (input == 5) {
            m_what = QStringLiteral("bold");
            try {
                m_h.visual().toggleBold();
            } catch (const std::exception&) {
            }
        } else {
            m_what = QStringLiteral("backspace");
            m_h.key(pick(2) ? Qt::Key_Backspace : Qt::Key_Delete);
        }
        m_what = QStringLiteral("unpredicted %1 over [%2, %3)").arg(m_what).arg(range.location).arg(range.end());
        if (m_h.revision() == m_before.revision) {
            expectUntouched();
            return;
        }
        if (typed) {
            EXPECT_EQ(m_h.displayText(), QString(m_before.view).replace(range.location, range.length, *typed));
        }
        m_undo.append(State{m_before.session, m_model});
        m_redo.clear();
        const QString changed = m_h.sessionText();
        expectAgreementAfter("the unpredicted step");
        takeBack(changed);
    }

    // Undo returns the source to exactly its text before the step undone; redo to exactly its text after.
    void undoRedo(bool undo)
    {
        m_what = undo ? QStringLiteral("undo") : QStringLiteral("redo");
        QList<State>& from = undo ? m_undo : m_redo;
        QList<State>& to = undo ? m_redo : m_undo;
        if (undo)
            m_h.key(Qt::Key_Z, Qt::ControlModifier);
        else
            m_h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Every command stores the caret's source position first; a caret no run maps (inside a list marker or a
        // task box) refuses it.
        if (from.isEmpty() || !selectionMaps()) {
            expectUntouched();
            EXPECT_TRUE(from.isEmpty() || m_h.visual().lastError().has_value());
            ++m_reached.refusedCommands;
            return;
        }
        EXPECT_GT(m_h.revision(), m_before.revision);
        to.append(State{m_before.session, m_model});
        const State back = from.takeLast();
        EXPECT_EQ(m_h.sessionText().toStdString(), back.source.toStdString());
        if (!back.model) {
            // Redone input the model cannot describe: taken back again at once, and ready to be redone again.
            takeBack(back.source);
            return;
        }
        m_model = *back.model;
        ++(undo ? m_reached.undos : m_reached.redos);
    }

    QRandomGenerator m_random;
    PieceModel m_model;
    VisualProbeHarness m_h;
    // m_model is always known; the stacks' entries may not be.
    QList<State> m_undo;
    QList<State> m_redo;
    Untouched m_before;
    VisualAttributedString m_buildBefore;
    QString m_what;
    bool m_lastWasUndo = false;
    struct {
        int predicted = 0;
        int refusedAcrossSyntax = 0;
        int undos = 0;
        int redos = 0;
        int bold = 0;
        int unbold = 0;
        int listCommands = 0;
        int refusedCommands = 0;
        int wildTakenBack = 0;
    } m_reached;
};

class NativeVisualEditingRandom : public ::testing::TestWithParam<quint32> {};

TEST_P(NativeVisualEditingRandom, EveryStepIsThePredictedChangeOrNone)
{
    // More documents for a longer search: LUMAROO_VISUAL_WALK_DOCUMENTS.
    bool set = false;
    const int documents = std::max(1, qEnvironmentVariableIntValue("LUMAROO_VISUAL_WALK_DOCUMENTS", &set));
    for (int document = 0; document < (set ? documents : 3) && !HasFailure(); ++document)
        Walk(GetParam() * 1000 + quint32(document)).run(400);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NativeVisualEditingRandom, ::testing::Values(8601u, 8602u, 8603u, 8604u));

// The walk's first find, kept as it was met: a line break typed on the empty line after a list, taken back by
// Backspace or by undo. Only characters are removed, so the commit has nothing new to restyle, and the empty line
// left behind must still carry the list item's paragraph format that a fresh build gives it.
TEST(NativeVisualEditingRandom, TakingBackALineBreakAfterAListLeavesTheFormatsOfAFreshBuild)
{
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "Backspace");
        VisualProbeHarness h(QStringLiteral("para alpha\n\n- item\n"));
        h.select(TextRange{h.displayText().size(), 0});
        h.clock += 10;
        h.key(Qt::Key_Return);
        ASSERT_EQ(h.sessionText(), QStringLiteral("para alpha\n\n- item\n\n"));
        h.expectConsistent("after Return");
        h.clock += 10;
        if (undo)
            h.key(Qt::Key_Z, Qt::ControlModifier);
        else
            h.key(Qt::Key_Backspace);
        EXPECT_EQ(h.sessionText(), QStringLiteral("para alpha\n\n- item\n"));
        // The empty last block must take the list item's paragraph look back, although nothing stands where the
        // line break was.
        EXPECT_EQ(h.formatMismatches(), QStringList());
    }
}

} // namespace
} // namespace lumaroo
