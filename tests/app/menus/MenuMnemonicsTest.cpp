/*
 * Checks how menu titles are given distinct mnemonic letters and how a marked title is read back.
 * The table passes whole lists through assign and compares the notation exactly, then reads each
 * letter out again with mnemonicOf, so the two must agree on what a mark is. A single ampersand
 * marks the character after it, and a doubled one stands for an ampersand of the text.
 */
#include "app/menus/MenuMnemonics.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(MenuMnemonics, EachTitleGetsAFreeLetterOfItsEnglishWordingMarkedOrBracketed)
{
    struct Case {
        const char* label;
        QList<MenuMnemonics::Title> titles;
        QStringList expected;
    };
    // List order decides who gets a letter: Edit takes E, so Editor falls to d and Export to x.
    // Letters compare without case, which is why Aa finds nothing left after A and gets a
    // bracketed B.
    const Case cases[] = {
        {"initials first, then other letters of the word",
         {{"File", ""}, {"Edit", ""}, {"Editor", ""}, {"Export", ""}},
         {"&File", "&Edit", "E&ditor", "E&xport"}},
        {"a later word's initial before other letters", {{"Save", ""}, {"Save As…", ""}}, {"&Save", "Save &As…"}},
        {"Chinese and Japanese titles take the English letter in brackets, before an ellipsis",
         {{QString::fromUtf8("文件"), "File"}, {QString::fromUtf8("打开…"), QString::fromUtf8("Open…")}},
         {QString::fromUtf8("文件(&F)"), QString::fromUtf8("打开(&O)…")}},
        {"Japanese alike", {{QString::fromUtf8("ファイル"), "File"}}, {QString::fromUtf8("ファイル(&F)")}},
        {"a Latin word inside a Chinese title is marked in place",
         {{QString::fromUtf8("导出 PDF"), "PDF"}},
         {QString::fromUtf8("导出 &PDF")}},
        {"a letter the table gives is kept, and no derived one takes it",
         {{"Paste", ""}, {"Pr&int", ""}},
         {"&Paste", "Pr&int"}},
        {"an ampersand of the text shows as itself", {{"Publish & Preview", ""}}, {"&Publish && Preview"}},
        {"no free letter of the wording: the first free one of the alphabet, bracketed",
         {{"A", ""}, {"Aa", ""}},
         {"&A", "Aa(&B)"}},
    };
    for (const Case& c : cases) {
        const QStringList assigned = MenuMnemonics::assign(c.titles);
        EXPECT_EQ(assigned, c.expected) << c.label;
        QSet<QChar> letters;
        for (const QString& title : assigned) {
            // Stops the test here, because the next line dereferences the result.
            ASSERT_TRUE(MenuMnemonics::mnemonicOf(title).has_value()) << c.label;
            letters.insert(*MenuMnemonics::mnemonicOf(title));
        }
        // The set drops duplicates, so the sizes match only when the letters all differ.
        EXPECT_EQ(letters.size(), assigned.size()) << c.label << ": each letter once";
    }
}

TEST(MenuMnemonics, PlainTitlesReadAsTheTextDid)
{
    EXPECT_EQ(MenuMnemonics::plainTitle("&File"), "File");
    EXPECT_EQ(MenuMnemonics::plainTitle("E&xport"), "Export");
    EXPECT_EQ(MenuMnemonics::plainTitle(QString::fromUtf8("文件(&F)")), QString::fromUtf8("文件"));
    // The whole bracketed group goes, and the ellipsis after it stays.
    EXPECT_EQ(MenuMnemonics::plainTitle(QString::fromUtf8("打开(&O)…")), QString::fromUtf8("打开…"));
    EXPECT_EQ(MenuMnemonics::plainTitle("&Publish && Preview"), "Publish & Preview");
    EXPECT_EQ(MenuMnemonics::mnemonicOf("Publish && Preview"), std::nullopt);
    EXPECT_EQ(MenuMnemonics::mnemonicOf("E&xport"), QChar(u'X'));
}

} // namespace lumaroo
