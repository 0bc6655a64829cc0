/*
 * Checks the dialog that inserts an image, with scripted answers in place of a user. A fixture
 * opens a saved document and reports a selection; a test queues a button with the two field
 * values, shows the dialog, and reads the recorded prompt, the document text and the status
 * message. Answers have to be queued before the dialog is shown, since it is answered while that
 * call runs. The tests cover the prefilled fields, typed paths, refusals and the way to the file
 * panel.
 */
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// These are positions in the prompt's button list, so they have to follow its order: insert,
// choose file, cancel.
constexpr int insertButton = 0;
constexpr int chooseFileButton = 1;
constexpr int cancelButton = 2;

// Looks the expected text up by its key, so most expectations do not depend on the exact wording.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// A saved document "Notes.md" as the active tab, its text reported by the editor with a selection.
struct DialogFixture {
    test::CommandFixture f;
    // Declared after the workspace fixture because it is built from that fixture's localization;
    // members are initialised in the order of declaration.
    test::EnglishTexts english{f.localization};
    QUuid id;

    explicit DialogFixture(const QString& contents = QStringLiteral("abcd"), DocumentTextRange selection = {2, 0})
    {
        id = f.openFile(f.writeFile(QStringLiteral("Notes.md"), contents.toUtf8()));
        // Reports the same contents again, just to set the selection: the document's text does not
        // change.
        f.type(id, contents, selection);
    }

    ScriptedDialogs& script() { return f.dialogs.script; }
    void answer(int button, const QString& alt, const QString& path)
    {
        // The values stand in the order of the dialog's fields, alt text first and path second.
        script().fieldsPromptAnswers.push_back({button, {alt, path}});
    }
    QString documentText() { return f.editorContent().documentText(id).value_or(QString()); }
};

TEST(InsertImageDialog, AsksForAltTextAndPathWithTheDocumentsMessage)
{
    // The selection starts after "see " and its 17 characters cover the whole reference, so the
    // alt field is filled with "Logo" alone. The path field stays empty even though the reference
    // has a path.
    DialogFixture d(QStringLiteral("see ![Logo](logo.png) here"), {4, 17});
    d.f.assets().showInsertImageDialog();
    ASSERT_EQ(d.script().fieldsPrompts.size(), 1);
    const Dialogs::FieldsPrompt& prompt = d.script().fieldsPrompts.first();
    EXPECT_EQ(prompt.message, text("image.dialog.title"));
    EXPECT_EQ(prompt.informativeText, text("image.dialog.message"));
    EXPECT_EQ(prompt.buttons,
              QStringList({text("button.insert"), text("image.dialog.chooseFile"), text("button.cancel")}));
    ASSERT_EQ(prompt.fields.size(), 2);
    EXPECT_EQ(prompt.fields[0], (Dialogs::LabelledField{text("image.dialog.alt"), QStringLiteral("Logo"),
                                                        text("image.dialog.altPlaceholder")}));
    EXPECT_EQ(prompt.fields[1],
              (Dialogs::LabelledField{text("image.dialog.path"), QString(), text("image.dialog.pathPlaceholder")}));
    EXPECT_EQ(prompt.labelWidth, 72);
    EXPECT_EQ(prompt.fieldSize, QSize(260, 24));
    EXPECT_EQ(prompt.accessorySize, QSize(420, 84));
    EXPECT_EQ(d.documentText(), QStringLiteral("see ![Logo](logo.png) here")) << "the last button cancels";
}

TEST(InsertImageDialog, PrefillsTheSelectionOnOneLine)
{
    // 10 characters, the line break and 11 more make 22, which is exactly the first two lines. The
    // break becomes a space, as the field holds a single line.
    DialogFixture d(QStringLiteral("first line\nsecond line\nthird"), {0, 22});
    d.f.assets().showInsertImageDialog();
    ASSERT_EQ(d.script().fieldsPrompts.size(), 1);
    EXPECT_EQ(d.script().fieldsPrompts.first().fields[0].initialText, QStringLiteral("first line second line"));
}

TEST(InsertImageDialog, ADraftSaysARelativePathHasNoFolderAlsoWithAProjectSelected)
{
    // A selected project does not give an unsaved document a folder, so the message must be the
    // same in both rounds.
    for (const bool withProject : {false, true}) {
        test::CommandFixture f;
        test::EnglishTexts english(f.localization);
        if (withProject) {
            ProjectFolder project;
            project.url = f.url(QStringLiteral("project"));
            f.projects().setSelectedProject(project);
        }
        f.openUntitled(QString());
        f.assets().showInsertImageDialog();
        ASSERT_EQ(f.dialogs.script.fieldsPrompts.size(), 1) << withProject;
        EXPECT_EQ(f.dialogs.script.fieldsPrompts.first().informativeText, text("image.dialog.message.unsaved"))
            << withProject;
        EXPECT_TRUE(f.dialogs.script.fieldsPrompts.first().fields[0].initialText.isEmpty());
    }
}

TEST(InsertImageDialog, InsertWritesTheTypedPathInPlaceOfTheSelectionOnALineOfItsOwn)
{
    struct Case {
        const char* name;
        QString contents;
        DocumentTextRange selection;
        QString alt;
        QString path;
        QString expected;
    };
    // A space is kept and the path put in angle brackets, while "<" and a line break inside the
    // path are written as %3C and %0A. A blank alt text falls back to the translated default. In
    // the empty document no line breaks are added around the reference.
    const Case cases[] = {
        {"a path with a space", "abcd", {2, 0}, "Logo", "my image.png", "ab\n![Logo](<my image.png>)\ncd"},
        {"a \"<\" and a line break", "abcd", {4, 0}, "x", "a<b\nc.png", "abcd\n![x](<a%3Cb%0Ac.png>)"},
        {"trimmed, no alt",
         "one two three",
         {4, 3},
         " \n",
         "  images/a.png \n",
         "one \n![Image description](images/a.png)\n three"},
        {"an address", "", {0, 0}, " Logo ", "https://example.com/a.png", "![Logo](https://example.com/a.png)"},
    };
    for (const Case& c : cases) {
        DialogFixture d(c.contents, c.selection);
        d.answer(insertButton, c.alt, c.path);
        d.f.assets().showInsertImageDialog();
        EXPECT_EQ(d.documentText(), c.expected) << c.name;
        EXPECT_EQ(d.f.status().statusMessage(), text("status.insertedImageMarkdown")) << c.name;
    }
}

TEST(InsertImageDialog, AnEmptyPathOnlyAsksForOne)
{
    for (const QString& path : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t")}) {
        DialogFixture d(QStringLiteral("abcd"), {1, 2});
        d.answer(insertButton, QStringLiteral("Logo"), path);
        d.f.assets().showInsertImageDialog();
        EXPECT_EQ(d.documentText(), QStringLiteral("abcd"));
        // The selection is compared too, so the user can try again at the same place.
        EXPECT_EQ(d.f.tabs().activeSession().selectedTextRange, (DocumentTextRange{1, 2}));
        EXPECT_EQ(d.f.status().statusMessage(), text("status.imageAddressRequired"));
    }
}

TEST(InsertImageDialog, CancelOrClosingChangesNothing)
{
    // -1 stands for closing the dialog without pressing a button, and has to act like cancel.
    for (const int button : {cancelButton, -1}) {
        DialogFixture d;
        // A known message set beforehand shows that cancelling leaves the status alone instead of
        // clearing it.
        d.f.status().setStatusMessage(QStringLiteral("before"));
        d.answer(button, QStringLiteral("Logo"), QStringLiteral("a.png"));
        d.f.assets().showInsertImageDialog();
        EXPECT_EQ(d.documentText(), QStringLiteral("abcd"));
        EXPECT_EQ(d.f.status().statusMessage(), QStringLiteral("before"));
        EXPECT_TRUE(d.script().fileChoices.isEmpty());
    }
}

TEST(InsertImageDialog, WithoutADocumentNoDialogShows)
{
    test::CommandFixture f;
    test::EnglishTexts english(f.localization);
    f.assets().showInsertImageDialog();
    EXPECT_TRUE(f.dialogs.script.fieldsPrompts.isEmpty());
    EXPECT_EQ(f.status().statusMessage(), text("status.noOpenDocument"));
}

TEST(InsertImageDialog, NothingHappensWhenTheDocumentChangedWhileTheDialogWasUp)
{
    for (const int button : {insertButton, chooseFileButton}) {
        DialogFixture d;
        // Types into the document while the dialog is open, so the text differs from the one the
        // dialog was opened for when the answer comes back.
        d.f.dialogs.whilePanelIsUp = [&d] { d.f.type(d.id, QStringLiteral("abcdX")); };
        d.answer(button, QStringLiteral("Logo"), QStringLiteral("a.png"));
        // A usable file is ready for the panel, so the empty list of file choices below means the
        // panel was never opened, not that it had no answer.
        d.script().fileAnswers.push_back({d.f.writeFile(QStringLiteral("photo.png"), "png")});
        d.f.assets().showInsertImageDialog();
        EXPECT_EQ(d.documentText(), QStringLiteral("abcdX")) << button;
        EXPECT_EQ(d.f.status().statusMessage(), text("editor.content.changedDuringAction")) << button;
        EXPECT_TRUE(d.script().fileChoices.isEmpty()) << button;
    }
}

TEST(InsertImageDialog, ChooseFileHandsTheTrimmedAltTextToTheOpenPanel)
{
    DialogFixture d;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = d.f.root.filePath(QStringLiteral("photo.png"));
    // A real image is written and the save is asserted, so a failure to create it is not mistaken
    // for a failed insertion.
    ASSERT_TRUE(image.save(photo));
    // The typed path must have no effect with this button: the reference points at the chosen
    // photo, and only the trimmed alt text is carried over.
    d.answer(chooseFileButton, QStringLiteral("  Logo \n"), QStringLiteral("ignored.png"));
    d.script().fileAnswers.push_back({QUrl::fromLocalFile(photo)});
    d.f.assets().showInsertImageDialog();
    ASSERT_EQ(d.script().fileChoices.size(), 1);
    EXPECT_EQ(d.script().fileChoices.first().title, text("command.insertImage"));
    EXPECT_EQ(d.documentText(), QStringLiteral("ab\n![Logo](Notes.assets/photo.png)\ncd"));
    // The photo was copied into the folder named after "Notes.md", so the relative path in the
    // text leads to an existing file.
    EXPECT_TRUE(QFileInfo::exists(d.f.root.filePath(QStringLiteral("Notes.assets/photo.png"))));
}

} // namespace
} // namespace lumaroo
