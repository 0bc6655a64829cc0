#include "VisualEditorMount.h"
#include "VisualPieceModel.h"
#include "VisualSurfaceHarness.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Every fragment's extent and format: what a refused edit must leave exactly as it was.
QList<std::tuple<int, int, QTextCharFormat>> formatsOf(const QTextDocument& document)
{
    QList<std::tuple<int, int, QTextCharFormat>> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formats.append({it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
    }
    return formats;
}

void sendInputMethod(QWidget& view, const QString& preedit, const QString& commit)
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

enum class Input { typing, deletion, plainCommit, composition };

// Replaces a display range the way a user would: typed keys (non-ASCII through key events carrying text), a
// deletion key over a selection, an input method's commit with no pre-edit, or a composition that shows pre-edits
// and then commits. Answers the origin the edit must carry.
DocumentEditOrigin replaceThroughTheView(MacVisualWorkspaceTextView& view, TextRange range, const QString& text,
                                         Input input, QRandomGenerator& random)
{
    view.setSelectedRange(range);
    switch (input) {
    case Input::typing:
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, text, Qt::NoModifier);
        return DocumentEditOrigin::visual;
    case Input::deletion:
        QTest::keyClick(&view, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
        return DocumentEditOrigin::visual;
    case Input::plainCommit:
        sendInputMethod(view, QString(), text);
        return DocumentEditOrigin::visual;
    case Input::composition:
        for (qsizetype shown = 1; shown <= text.size(); ++shown)
            sendInputMethod(view, text.left(shown), QString());
        sendInputMethod(view, QString(), text);
        return DocumentEditOrigin::inputMethod;
    }
    return DocumentEditOrigin::visual;
}

// The strongest check of the typing route: random edits through real events into a real view, surface, participant
// and workspace, with the tab's source editor registered. Edits inside the words of a piece become exactly one
// source transaction each, with the origin of their input path, and the source editor follows; edits across syntax
// the display hides are refused before the view changes, leave every format, the generation, the source and its
// revision as they were, and send the user to the source editor once.
TEST(VisualTypingRoute, EveryChangeIsOneExactSourceEditOrARefusalThatChangesNothing)
{
    const QStringList texts = {QStringLiteral("q"), QString::fromUtf8("\u00e9"), QString::fromUtf8("\u5b57"),
                               QStringLiteral(" "), QStringLiteral("new words"), QString::fromUtf8("\u4f60\u597d")};
    const int seeds = environmentCount("LUMAROO_VISUAL_TYPING_SEEDS", 3);
    const int steps = environmentCount("LUMAROO_VISUAL_TYPING_STEPS", 40);
    for (int seed = 0; seed < seeds; ++seed) {
        QRandomGenerator random(quint32(5800 + seed));
        PieceModel model = makeModel(random);
        test::WorkspaceFixture w;
        VisualEditorMount mount({VisualEditorComponents::of(w), w.clock, w.runner, w.defaults}, model.source());
        MacVisualWorkspaceTextView& view = mount.view();
        ASSERT_EQ(view.rawText().toStdString(), model.display().toStdString());
        for (int step = 0; step < steps; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const auto input = Input(random.bounded(4));
            QString text = texts.at(random.bounded(int(texts.size())));
            if (input == Input::typing || input == Input::deletion)
                text = input == Input::deletion ? QString() : text.left(1);
            const quint64 revision = mount.revision();
            const int required = mount.sourceEditRequired;
            if (random.bounded(4) != 0) {
                auto [index, from, to] = model.randomInnerRange(random);
                if (input == Input::deletion && to == from)
                    to = from + 1;
                if (model.pieces()[index].display.mid(from, to - from) == text)
                    continue; // a change that changes nothing is no edit
                const DocumentEditOrigin origin = replaceThroughTheView(
                    view, TextRange{model.displayStart(index) + from, to - from}, text, input, random);
                model.replaceInText(index, from, to - from, text);
                ASSERT_EQ(mount.source().toStdString(), model.source().toStdString()) << where;
                ASSERT_EQ(view.rawText().toStdString(), model.display().toStdString()) << where;
                ASSERT_EQ(mount.revision(), revision + 1) << where;
                ASSERT_TRUE(mount.lastEdit());
                EXPECT_EQ(mount.lastEdit()->transaction.origin, origin) << where;
                EXPECT_EQ(mount.sourceEditor().textView().rawText().toStdString(), model.source().toStdString())
                    << where;
                ASSERT_TRUE(mount.errors.isEmpty()) << where << " " << mount.errors.join(u'\n').toStdString();
                ASSERT_FALSE(mount.participant().holdsRecoveryEvidence()) << where;
            } else {
                const std::optional<qsizetype> boundary = model.randomHiddenBoundary(random);
                if (!boundary || input == Input::composition)
                    continue;
                const QString before = view.rawText();
                const auto formats = formatsOf(*view.document());
                const quint64 generation = mount.surface().generation();
                replaceThroughTheView(view, TextRange{*boundary - 1, 2}, text, input, random);
                ASSERT_EQ(view.rawText().toStdString(), before.toStdString()) << where;
                ASSERT_TRUE(formatsOf(*view.document()) == formats) << where;
                ASSERT_EQ(mount.surface().generation(), generation) << where;
                ASSERT_EQ(mount.source().toStdString(), model.source().toStdString()) << where;
                ASSERT_EQ(mount.revision(), revision) << where;
                ASSERT_EQ(mount.sourceEditRequired, required + 1) << where;
                ASSERT_TRUE(mount.errors.isEmpty()) << where << " " << mount.errors.join(u'\n').toStdString();
            }
        }
    }
}

} // namespace
} // namespace lumaroo
