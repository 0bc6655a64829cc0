// Random input as a writer gives it, through real events, with rare changes made behind the view's funnel. After
// every step either the view, the session's buffer and its history hold the text a model of the writer's input
// predicts, each accepted change having been one transaction of the expected origin, or the controller has stopped
// holding exactly the view's text, with the session at its last confirmed state. No typed unit is in neither.

#include "editor/alternate/ProbeHarness.h"

#include <QTextCursor>

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {
namespace {

using test::ProbeHarness;

// Each unit is one scalar, but the emoji is a surrogate pair of two QChars. This makes the walk
// reach places where a position or a deletion could cut a character in half.
const QStringList kUnits = {"a", "b", " ", "\n", QStringLiteral("é"), QStringLiteral("你"), QStringLiteral("\U0001F600")};

// Keeps a plain string model beside a real editor. In each step act() sends one kind of input and
// works out the text it must give, then check() compares view, session buffer and history with the
// model. Once the document is changed directly the model stands still, and the check becomes that
// nothing moves until the harness is thrown away and start() builds a new one.
class Walk {
public:
    // The seed alone drives every choice, so a failing seed and step number can be run again with
    // the same standard library.
    explicit Walk(unsigned seed) : m_random(seed) {}

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            // The harness is missing on the first step and after a divergence has been watched
            // long enough, so the walk carries on with a new document.
            if (!m_harness)
                start();
            m_harness->clock += 10; // each step a new undo group
            act();
            // Placed after act() so that m_last names the step just done. It covers the failures
            // check() reports, not those raised inside act().
            SCOPED_TRACE(testing::Message() << "step " << step << " " << m_last);
            if (qEnvironmentVariableIsSet("WALK_TRACE"))
                fprintf(stderr, "%d %s rev=%llu model=%s view=%s\n", step, m_last, (unsigned long long)h().revision(),
                        qPrintable(QString(m_model).replace("\n", "|")), qPrintable(QString(h().viewText()).replace("\n", "|")));
            check();
            // An ASSERT in act() or check() only leaves that function, so the walk has to stop
            // itself here. Going on from a wrong model would bury the first failure under later
            // ones.
            if (::testing::Test::HasFailure())
                return;
            // The step that diverges counts as the first, so the harness is dropped after its
            // ninth diverged check. The steps between send ordinary input at a view that must no
            // longer take any.
            if (m_harness->isDiverged() && ++m_stepsDiverged > 8) {
                m_harness.reset();
                ++m_divergences;
            }
        }
        // A divergence still under way at the last step has not been counted yet, hence the added
        // one. These three checks keep the walk from passing without having tried what it is for.
        EXPECT_GT(m_divergences + (m_harness && m_harness->isDiverged() ? 1 : 0), 0) << "no change behind the funnel";
        EXPECT_GT(m_compositions, 0);
        EXPECT_GT(m_undos, 0);
    }

private:
    // Gives 0 to bound - 1, so bound must be at least 1.
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    QString unit() { return kUnits[pick(int(kUnits.size()))]; }

    void start()
    {
        m_model = QStringLiteral("Start \U0001F600 text\n");
        // The caret starts at 6, directly before the emoji that fills positions 6 and 7, so
        // surrogate handling is in play from the first steps.
        m_harness = std::make_unique<ProbeHarness>(m_model, TextRange{6, 0});
        m_undo.clear();
        m_redo.clear();
        m_stepsDiverged = 0;
        m_divergedModel.reset();
        m_heldText.reset();
    }

    ProbeHarness& h() { return *m_harness; }

    // A position on a scalar boundary of the model text.
    qsizetype boundary()
    {
        // The extra one makes the end of the text a possible result. A hit on 7 in the starting
        // text lies inside the emoji and moves back to 6. The end itself is left out of the
        // surrogate test because at() may not be asked for it.
        qsizetype position = pick(int(m_model.size()) + 1);
        if (position > 0 && position < m_model.size() && m_model.at(position).isLowSurrogate())
            --position;
        return position;
    }

    // Callers read this before sending their event, because the event itself moves the selection.
    TextRange selection() const { return m_harness->view().selectedRange(); }

    // Records one transaction the session must have made. Two calls in one step mean two
    // transactions and two undo entries, so the model expects a double commit to take two undos.
    void accepted(const QString& after, std::optional<DocumentEditOrigin> origin)
    {
        // A replacement by the same text changes nothing and records nothing.
        if (after == m_model)
            return;
        ++m_expectedTransactions;
        m_expectedOrigin = origin;
        m_undo.append(m_model);
        m_redo.clear();
        m_model = after;
    }

    QString replaced(TextRange range, const QString& text) const
    {
        QString after = m_model;
        // Location and length count UTF-16 units, as QString does. The model itself stays
        // unchanged until accepted() takes the result.
        after.replace(range.location, range.length, text);
        return after;
    }

    void act()
    {
        m_before = h().revision();
        m_expectedTransactions = 0;
        m_expectedOrigin.reset();
        // Sampled before the input goes out. Input to a view that had already diverged is still
        // sent, but the model must not follow it.
        const bool live = !h().isDiverged();
        const int choice = pick(100);
        // While diverged, the two lowest numbers fall through to typing, so a second hidden change
        // never replaces the recorded state of the first.
        if (choice < 2 && live) {
            behindTheFunnel();
        } else if (choice < 30) {
            const QString typed = unit();
            m_last = typed == "\n" ? "type Return" : typed == " " ? "type space" : "type";
            const TextRange range = selection();
            if (typed == "\n")
                h().key(Qt::Key_Return);
            else if (typed.size() == 1 && typed.at(0).unicode() < 128)
                h().type(typed);
            else
                h().typeCharacter(typed);
            if (live)
                accepted(replaced(range, typed), DocumentEditOrigin::source);
        } else if (choice < 40) {
            m_last = "delete";
            const bool backspace = pick(2) == 0;
            const TextRange range = selection();
            h().key(backspace ? Qt::Key_Backspace : Qt::Key_Delete);
            TextRange removed = range;
            // With no selection a key removes one whole scalar: Backspace at 8 in the starting
            // text removes {6, 2}, not half the emoji. Backspace at 0 and Delete at the end leave
            // the range empty, and no transaction is expected.
            if (range.isEmpty()) {
                const qsizetype at = range.location;
                if (backspace && at > 0)
                    removed = m_model.at(at - 1).isLowSurrogate() ? TextRange{at - 2, 2} : TextRange{at - 1, 1};
                else if (!backspace && at < m_model.size())
                    removed = m_model.at(at).isHighSurrogate() ? TextRange{at, 2} : TextRange{at, 1};
            }
            if (live && !removed.isEmpty())
                accepted(replaced(removed, QString()), DocumentEditOrigin::source);
        } else if (choice < 48) {
            m_last = "paste";
            const QString text = unit() + QStringLiteral("\r\n") + unit();
            const TextRange range = selection();
            h().paste(text);
            // The clipboard text carries CR LF, while the model expects the document to hold a
            // bare LF for it.
            if (live)
                accepted(replaced(range, QString(text).replace("\r\n", "\n")), DocumentEditOrigin::paste);
        } else if (choice < 53) {
            m_last = "drop";
            const QString text = unit();
            h().drop(text, boundary());
            // The landing place is read from the session's last patch rather than taken from the
            // requested position. The empty expected text shows that the drop inserted and
            // replaced nothing.
            if (live && h().revision() == m_before + 1) {
                const std::optional<DocumentTextPatch> patch = h().lastPatch();
                ASSERT_TRUE(patch.has_value());
                EXPECT_EQ(patch->replacementText, text);
                EXPECT_EQ(patch->expectedText, QString());
                accepted(replaced({patch->range.location, 0}, text), DocumentEditOrigin::source);
            } else if (live) {
                ADD_FAILURE() << "a drop changed nothing";
            }
        } else if (choice < 70) {
            compose(live);
        } else if (choice < 82) {
            m_last = "undo";
            ++m_undos;
            h().key(Qt::Key_Z, Qt::ControlModifier);
            if (live && !m_undo.isEmpty()) {
                m_redo.append(m_model);
                m_model = m_undo.takeLast();
                // Minus one tells check() to skip the revision and origin, since the model does
                // not predict how many revisions an undo adds. The texts are still compared.
                m_expectedTransactions = -1;
            }
        } else if (choice < 88) {
            m_last = "redo";
            h().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            if (live && !m_redo.isEmpty()) {
                m_undo.append(m_model);
                m_model = m_redo.takeLast();
                m_expectedTransactions = -1;
            }
        } else {
            m_last = "select";
            const qsizetype a = boundary();
            // Two times in three this is a plain caret, otherwise a range between two boundaries.
            // The Shift+Left below sometimes changes it by a real key as well.
            const qsizetype b = pick(3) == 0 ? boundary() : a;
            h().select(TextRange::between(a, b));
            if (pick(4) == 0)
                h().key(Qt::Key_Left, Qt::ShiftModifier);
        }
    }

    void compose(bool live)
    {
        m_last = "compose";
        ++m_compositions;
        if (pick(3) == 0)
            h().select(TextRange::between(boundary(), boundary()));
        const TextRange range = selection();
        // The composition replaces the selection, so a cancelled one may still have removed text.
        const QString removed = m_model.mid(range.location, range.length);
        h().preedit("n");
        h().preedit("ni");
        switch (pick(4)) {
        case 0:
            h().commit(QStringLiteral("你"));
            if (live)
                accepted(replaced(range, QStringLiteral("你")), DocumentEditOrigin::inputMethod);
            break;
        case 1:
            h().commit("ni");
            if (live)
                accepted(replaced(range, "ni"), DocumentEditOrigin::inputMethod);
            break;
        case 2:
            // An emptied pre-edit cancels the composition. Over a selection the deletion remains
            // as one input method edit; at a caret nothing is recorded.
            h().preedit("");
            if (live && !removed.isEmpty())
                accepted(replaced(range, QString()), DocumentEditOrigin::inputMethod);
            break;
        default:
            // As in Hangul typing, one event commits a finished syllable and opens the next. The
            // first lands on the old selection and the second one position after it, giving two
            // transactions.
            h().preedit(QStringLiteral("ㄱ"), 0, 0, QStringLiteral("한"));
            h().commit(QStringLiteral("글"));
            if (live) {
                const QString first = replaced(range, QStringLiteral("한"));
                accepted(first, DocumentEditOrigin::inputMethod);
                accepted(replaced({range.location + 1, 0}, QStringLiteral("글")), DocumentEditOrigin::inputMethod);
            }
            break;
        }
    }

    void behindTheFunnel()
    {
        m_last = "behind the funnel";
        // The state is saved before the change, because this is what session and history must
        // still show afterwards. m_model is left alone.
        m_divergedModel = m_model;
        m_divergedRevision = h().revision();
        if (pick(2) == 0) {
            // The cast picks QTextEdit's own setPlainText, which swaps the whole document; the
            // other branch inserts a single character through a cursor.
            static_cast<QTextEdit&>(h().view()).setPlainText(m_model + "!");
        } else {
            QTextCursor cursor(h().view().document());
            cursor.setPosition(int(boundary()));
            cursor.insertText("#");
        }
    }

    void check()
    {
        ProbeHarness& harness = h();
        if (harness.isDiverged()) {
            // The evidence is exactly what the view shows; the session is where the last confirmation left it.
            EXPECT_EQ(harness.probeController().unconfirmedNativeText(), harness.viewText());
            ASSERT_TRUE(m_divergedModel.has_value()) << "diverged without a change behind the funnel";
            EXPECT_EQ(harness.sessionText(), *m_divergedModel);
            EXPECT_EQ(harness.historyText(), *m_divergedModel);
            EXPECT_EQ(harness.revision(), m_divergedRevision);
            // From the second diverged check on, the view must show the same text as before,
            // whatever input came between.
            if (m_heldText) {
                EXPECT_EQ(harness.viewText(), *m_heldText) << "a diverged view took input";
            }
            m_heldText = harness.viewText();
            return;
        }
        m_heldText.reset();
        // Only start() clears m_divergedModel, so a controller that misses the change, or returns
        // to normal after it, fails here.
        ASSERT_FALSE(m_divergedModel.has_value()) << "a change behind the funnel went unnoticed";
        EXPECT_EQ(harness.viewText(), m_model);
        EXPECT_EQ(harness.sessionText(), m_model);
        EXPECT_EQ(harness.historyText(), m_model);
        EXPECT_FALSE(harness.view().hasMarkedText());
        EXPECT_FALSE(harness.probeController().composition().has_value());
        EXPECT_EQ(harness.probeController().nativeOperationDepth(), 0);
        if (m_expectedTransactions >= 0) {
            EXPECT_EQ(harness.revision(), m_before + quint64(m_expectedTransactions));
            // One origin is enough even for the double commit, as both its transactions come from
            // the input method.
            if (m_expectedTransactions > 0) {
                EXPECT_EQ(harness.lastOrigin(), m_expectedOrigin);
            }
        }
    }

    std::mt19937 m_random;
    std::unique_ptr<ProbeHarness> m_harness;
    QString m_model;
    QStringList m_undo;
    QStringList m_redo;
    quint64 m_before = 0;
    int m_expectedTransactions = 0;
    std::optional<DocumentEditOrigin> m_expectedOrigin;
    // Set only by behindTheFunnel(), so its presence is also the proof that a divergence had a
    // cause.
    std::optional<QString> m_divergedModel;
    quint64 m_divergedRevision = 0;
    std::optional<QString> m_heldText;
    int m_stepsDiverged = 0;
    int m_divergences = 0;
    int m_compositions = 0;
    int m_undos = 0;
    const char* m_last = "";
};

class NativeEditingProbeRandomInput : public testing::TestWithParam<unsigned> {};

TEST_P(NativeEditingProbeRandomInput, EveryStepEndsConfirmedOrHeldAsEvidence)
{
    Walk walk(GetParam());
    // At two chances in a hundred per live step, 3000 steps are expected to give dozens of
    // divergences, which keeps the count checks at the end of run() from failing by chance.
    walk.run(3000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NativeEditingProbeRandomInput, testing::Values(1u, 2u, 3u, 4u));

} // namespace
} // namespace lumaroo
