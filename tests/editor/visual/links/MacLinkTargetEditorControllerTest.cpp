/*
 * Drives the link form with key, mouse and input-method events and checks what it shows and which
 * host callbacks it runs. A test sets the callbacks before it sends input, and their lambdas
 * record the calls in locals captured by reference. The optional that onApply returns becomes the
 * form's error text: a string is shown, an empty optional clears the label. Closing is left to the
 * host, so the form has to stay visible after apply, cancel and source alike.
 */
#include "editor/visual/links/MacLinkTargetEditorController.h"

#include "editor/visual/links/MacLinkAddressField.h"
#include "platform/localization/Localization.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace lumaroo {
namespace {

// Expected texts come from a lookup by key, so the comparisons do not depend on which language is
// loaded.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// The search is recursive, so labels nested in inner widgets count too; callers use contains()
// because the order carries no meaning for them.
QStringList labelTexts(const QWidget& form)
{
    QStringList texts;
    for (const QLabel* label : form.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

TEST(MacLinkTargetEditorController, TheFormNamesWhatItEdits)
{
    struct Case {
        bool isCreating;
        QString destination;
        const char* title;
        const char* hint;
    };
    for (const Case& c : {Case{false, QStringLiteral("https://example.com/a"), "visual.link.title", "visual.link.hint"},
                          Case{true, QString(), "visual.link.createTitle", "visual.link.createHint"}}) {
        // Names the case in a failure message, since both cases fail on the same lines.
        SCOPED_TRACE(c.title);
        MacLinkTargetEditorController form(c.destination, c.isCreating);
        EXPECT_EQ(form.addressField()->text(), c.destination);
        EXPECT_EQ(form.errorLabel()->text(), QString());
        const QStringList labels = labelTexts(form);
        EXPECT_TRUE(labels.contains(text(c.title)));
        EXPECT_TRUE(labels.contains(text(c.hint)));
        EXPECT_EQ(form.addressField()->placeholderText(), QStringLiteral("https://example.com / ./guide.md"));
        EXPECT_EQ(form.addressField()->accessibleName(), text("link.dialog.url"));
        EXPECT_EQ(form.applyButton()->text(), text("visual.link.apply"));
        EXPECT_EQ(form.cancelButton()->text(), text("button.cancel"));
        EXPECT_EQ(form.sourceButton()->text(), text("visual.link.useSource"));
        EXPECT_TRUE(form.applyButton()->isDefault());
        EXPECT_EQ(form.size(), QSize(540, 240));
    }
}

TEST(MacLinkTargetEditorController, ApplyShowsTheAnswerAndAnEmptyAnswerClearsIt)
{
    MacLinkTargetEditorController form(QStringLiteral("a.md"), false);
    form.show();
    QStringList applied;
    // Captured by reference below, so changing it between presses changes the next reply without a
    // new callback.
    std::optional<QString> answer = QStringLiteral("first");
    form.onApply = [&](const QString& destination) {
        applied.append(destination);
        return answer;
    };

    QTest::keyClick(form.addressField(), Qt::Key_Return);
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("first"));
    answer = QStringLiteral("second");
    form.addressField()->setText(QStringLiteral("b.md"));
    QTest::mouseClick(form.applyButton(), Qt::LeftButton);
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("second"));
    answer.reset();
    QTest::mouseClick(form.applyButton(), Qt::LeftButton);
    EXPECT_EQ(form.errorLabel()->text(), QString());
    // Return applied the untouched a.md; the two clicks both sent b.md, so an unchanged address is
    // applied again after an error.
    EXPECT_EQ(applied, (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("b.md")}));
    EXPECT_TRUE(form.isVisible()) << "only the host closes the form";
}

TEST(MacLinkTargetEditorController, ReturnDuringACompositionAppliesNothing)
{
    MacLinkTargetEditorController form(QString(), true);
    form.show();
    int applies = 0;
    form.onApply = [&](const QString&) {
        ++applies;
        return std::nullopt;
    };
    // Preedit text is still being composed and not yet part of the field's text, so this Return
    // must not apply the address.
    QInputMethodEvent preedit(QStringLiteral("nihon"), {});
    QApplication::sendEvent(form.addressField(), &preedit);
    QTest::keyClick(form.addressField(), Qt::Key_Return);
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(form.errorLabel()->text(), text("editor.content.inputInProgress"));

    // An empty preedit with a commit string ends the composition and inserts the text, after which
    // Return applies again.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("./日本.md"));
    QApplication::sendEvent(form.addressField(), &commit);
    QTest::keyClick(form.addressField(), Qt::Key_Return);
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(form.errorLabel()->text(), QString());
}

TEST(MacLinkTargetEditorController, EscapeAndTheOtherButtonsOnlyTellTheHost)
{
    MacLinkTargetEditorController form(QStringLiteral("a.md"), false);
    form.show();
    int cancels = 0;
    int sources = 0;
    form.onCancel = [&] { ++cancels; };
    form.onUseSource = [&] { ++sources; };
    QTest::keyClick(form.addressField(), Qt::Key_Escape);
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(form.sourceButton(), Qt::LeftButton);
    // Escape and the cancel button share one callback, hence two calls.
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(sources, 1);
    EXPECT_TRUE(form.isVisible());

    // Without callbacks the buttons do nothing at all.
    MacLinkTargetEditorController bare(QString(), true);
    bare.show();
    QTest::keyClick(bare.addressField(), Qt::Key_Escape);
    QTest::mouseClick(bare.applyButton(), Qt::LeftButton);
    EXPECT_TRUE(bare.isVisible());
    EXPECT_EQ(bare.errorLabel()->text(), QString());
}

} // namespace
} // namespace lumaroo
