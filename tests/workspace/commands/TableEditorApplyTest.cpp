// Applying the table editor to a table of a saved file: an Apply that changes nothing in the table leaves the
// document, its history and its file as they were; a change rewrites the table as the model writes it.

#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/support/SavingFixture.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

struct TableCase {
    const char* name;
    QByteArray bytes;   // the file as written
    QString tableStart; // the first characters of the table, where the caret goes
};

// Tables whose text is not what the model would write for them.
const TableCase tableCases[] = {
    {"ragged CJK rows", "前文\n\n| 名前 | 都市 |\n|---|:-:|\n| 山田 | 東京 | 余り |\n| 李 |\n\n後文\n", "| 名前"},
    {"escaped and unescaped pipes", "| a \\| b | c\\\\|d |\n| :-- | --: |\n| x | y | z |\n| 1 \\| 2 |\n", "| a"},
    {"no outer pipes and a sparse alignment row", "Text\n\na | b | c\n:-: | -:\n1 | 2 | 3\n4", "a | b"},
    {"CRLF document", "Intro\r\n\r\n| 名 | b |\r\n| --- | --- |\r\n| 東京 | 2 | 3 |\r\n\r\nOutro\r\n", "| 名"},
    {"graphemes of several units", "| e\u0301 | \U0001F44D\U0001F3FD |\n|-|-|\n| x | y |\n", "| e"},
};

enum class Entry { tableButton, visualEditor };

const QString untouched = QStringLiteral("untouched");

struct OpenTable {
    test::SavingFixture f;
    QUuid id;

    explicit OpenTable(const TableCase& c)
    {
        id = f.openFile(f.writeFile(QStringLiteral("t.md"), c.bytes));
        const QString text = f.tab(id).text();
        const qsizetype caret = text.indexOf(c.tableStart) + 2;
        EXPECT_TRUE(f.w.editing().updateSessionCursor(text, {caret, 0}, id));
        f.w.status().setStatusMessage(untouched);
    }

    // The request the sheet would be given, asked for as the user does it.
    TableEditorRequest request(Entry entry)
    {
        test::WorkspaceParts& w = f.w;
        w.formatting().requestTableEditor();
        EXPECT_TRUE(w.sheets().tableEditorRequest());
        if (!w.sheets().tableEditorRequest())
            return {};
        if (entry == Entry::visualEditor) {
            const std::optional<DocumentTextRange> range = w.sheets().tableEditorRequest()->replaceRange;
            w.sheets().setTableEditorRequest(std::nullopt);
            EXPECT_TRUE(range);
            w.formatting().requestTableEditorFromVisualEditor(range.value_or(DocumentTextRange{}));
        }
        EXPECT_TRUE(w.sheets().tableEditorRequest());
        return w.sheets().tableEditorRequest().value_or(TableEditorRequest{});
    }
};

TEST(TableEditorApply, AnUnchangedTableLeavesTheDocumentHistoryAndFileAlone)
{
    for (const TableCase& c : tableCases) {
        for (const Entry entry : {Entry::tableButton, Entry::visualEditor}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::tableButton ? ", table button" : ", visual editor"));
            OpenTable t(c);
            const QString text = t.f.tab(t.id).text();
            const TableEditorRequest request = t.request(entry);
            ASSERT_TRUE(request.replaceRange) << "the table around the caret is edited";
            ASSERT_NE(request.model.markdown(), text.mid(request.replaceRange->location, request.replaceRange->length))
                << "the model would write this table otherwise";

            // The sheet's copy, edited and edited back, is the model it opened with.
            MarkdownTableModel model = request.model;
            model.rows[0][0] += QStringLiteral("!");
            model.rows[0][0].chop(1);
            t.f.w.formatting().applyTableEditorResult(request, model);

            EXPECT_FALSE(t.f.w.sheets().tableEditorRequest()) << "the sheet closes";
            EXPECT_EQ(t.f.tab(t.id).text(), text);
            EXPECT_FALSE(t.f.tab(t.id).isDirty());
            EXPECT_FALSE(t.f.w.editing().canUndo(t.id));
            EXPECT_EQ(t.f.w.status().statusMessage(), untouched);
            t.f.finishWrites();
            EXPECT_EQ(*t.f.writeCount, 0);
            EXPECT_EQ(t.f.readFile(QStringLiteral("t.md")), c.bytes);
        }
    }
}

TEST(TableEditorApply, AChangedCellRewritesTheTableAsTheModelWritesIt)
{
    for (const TableCase& c : tableCases) {
        SCOPED_TRACE(c.name);
        OpenTable t(c);
        const QString text = t.f.tab(t.id).text();
        const TableEditorRequest request = t.request(Entry::tableButton);
        ASSERT_TRUE(request.replaceRange);
        MarkdownTableModel model = request.model;
        model.rows[0][0] = QStringLiteral("新 | new");
        t.f.w.formatting().applyTableEditorResult(request, model);

        const qsizetype start = request.replaceRange->location;
        const QString expected = text.left(start) + model.markdown() + text.mid(start + request.replaceRange->length);
        EXPECT_EQ(t.f.tab(t.id).text(), expected);
        EXPECT_EQ(t.f.tab(t.id).selectedTextRange, (DocumentTextRange{start + model.markdown().size(), 0}));
        EXPECT_FALSE(t.f.w.sheets().tableEditorRequest());
        EXPECT_EQ(t.f.w.status().statusMessage(), localizedString(QStringLiteral("status.tableApplied")));
        EXPECT_TRUE(t.f.tab(t.id).isDirty());
        ASSERT_TRUE(t.f.w.editing().canUndo(t.id));

        // Saved, the lines of the new table end as the document's other lines do.
        t.f.w.documentSaves().saveCommand();
        t.f.finishWrites();
        QString onDisk = expected;
        if (c.bytes.contains("\r\n"))
            onDisk.replace(u'\n', QStringLiteral("\r\n"));
        EXPECT_EQ(QString::fromUtf8(t.f.readFile(QStringLiteral("t.md"))), onDisk);
        EXPECT_FALSE(t.f.tab(t.id).isDirty());

        // One step takes it back.
        ASSERT_TRUE(t.f.w.editing().undoFromEditor(t.id));
        EXPECT_EQ(t.f.tab(t.id).text(), text);
    }
}

} // namespace
} // namespace lumaroo
