/*
 * Builds the text by appending generated chapters to a fixed title and opening paragraph until the
 * requested byte count is reached, then trimming back to a line end. Chapters are put together
 * from blocks, blocks from sentences and sentences from a small word list. Those choices draw on
 * one generator state held by the sample, so the order of the draws is part of the output: an
 * added draw or a changed bound alters the text that follows it.
 */
#pragma once

// A manuscript-like Markdown document of a chosen size for the application benchmarks: sections with
// headings, paragraphs of several sentences on one line each, bullet and numbered lists, fenced code,
// links, block quotes, a table now and then and a paragraph of Chinese every few sections. The same size
// always gives the same bytes, so runs on different builds type into the same text.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumaroo::bench {

class SampleMarkdown final {
public:
    // About `bytes` bytes of UTF-8, cut at the end of a line.
    static QByteArray utf8(qsizetype bytes)
    {
        // A new sample per call starts from the same seed, so earlier calls don't affect the
        // result.
        SampleMarkdown sample;
        QByteArray out;
        out.reserve(bytes + 4096);
        out += "# The Long Manuscript\n\n";
        out += "This is the opening paragraph, where the typing of the benchmarks happens.\n\n";
        int section = 0;
        // Sizes are compared after conversion to UTF-8, because a Chinese character is one QChar
        // but three bytes. Every section has at least its heading, so the loop ends.
        while (out.size() < bytes)
            out += sample.section(++section).toUtf8();
        // The search runs backwards from index `bytes`, and the newline found is kept, so the
        // result can be one byte over the request: 21 gives 22 bytes, 30 gives 23. Below 21 there
        // is no newline to find and the ASCII title is cut mid-line.
        const qsizetype cut = out.lastIndexOf('\n', bytes);
        out.truncate(cut > 0 ? cut + 1 : bytes);
        return out;
    }

private:
    // Must not be zero: xorshift maps zero to itself, and every draw would then be the same.
    std::uint32_t m_state = 0x2545F491u;

    std::uint32_t next()
    {
        // xorshift32: cheap, and the same on every machine.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to bound - 1; `bound` must be positive. The remainder is taken unsigned, so the
    // result can't be negative.
    int below(int bound) { return int(next() % std::uint32_t(bound)); }

    QString word()
    {
        static const QStringList words = {
            QStringLiteral("river"),     QStringLiteral("lantern"),  QStringLiteral("quiet"),
            QStringLiteral("harbour"),   QStringLiteral("letters"),  QStringLiteral("morning"),
            QStringLiteral("the"),       QStringLiteral("a"),        QStringLiteral("of"),
            QStringLiteral("under"),     QStringLiteral("window"),   QStringLiteral("remembered"),
            QStringLiteral("slowly"),    QStringLiteral("garden"),   QStringLiteral("and"),
            QStringLiteral("between"),   QStringLiteral("stone"),    QStringLiteral("figures"),
            QStringLiteral("archive"),   QStringLiteral("season"),   QStringLiteral("was"),
            QStringLiteral("travelled"), QStringLiteral("northern"), QStringLiteral("station"),
            QStringLiteral("with"),      QStringLiteral("evening"),  QStringLiteral("manuscript"),
        };
        return words[below(int(words.size()))];
    }

    // Nine to 22 words and no line break, which lets list items, quotes and paragraphs use it as a
    // single line.
    QString sentence()
    {
        QString text = word();
        text[0] = text[0].toUpper();
        const int count = 8 + below(14);
        for (int i = 0; i < count; ++i) {
            text += QLatin1Char(' ');
            switch (below(40)) {
            case 0:
                text += QStringLiteral("*%1*").arg(word());
                break;
            case 1:
                text += QStringLiteral("**%1**").arg(word());
                break;
            case 2:
                text += QStringLiteral("`%1()`").arg(word());
                break;
            case 3:
                // The two-argument arg() fills %1 and %2 together, leaving %3 for the number.
                text += QStringLiteral("[%1](https://example.org/%2/%3)").arg(word(), word()).arg(below(1000));
                break;
            default:
                text += word();
            }
        }
        return text + QLatin1Char('.');
    }

    QString paragraph()
    {
        QString text = sentence();
        const int count = 2 + below(5);
        for (int i = 0; i < count; ++i)
            text += QLatin1Char(' ') + sentence();
        return text + QStringLiteral("\n\n");
    }

    // Fixed text that takes no draw, so the generator state is the same after it as before.
    static QString chineseParagraph()
    {
        return QStringLiteral("清晨的港口很安静，灯塔的光慢慢暗下去。她在窗前整理旧信，一页一页地读，"
                              "想起那年冬天在北方车站等车的情景。花园里的石头还在原处，季节却已经换了好几次。"
                              "档案室里保存着这些手稿，每一个人物都有自己的名字和故事。\n\n");
    }

    QString section(int number)
    {
        QString text = QStringLiteral("## Chapter %1: %2 %3\n\n").arg(number).arg(word(), word());
        // Four to nine blocks; draws 7 to 11 have no case of their own and give plain paragraphs.
        const int blocks = 4 + below(6);
        for (int block = 0; block < blocks; ++block) {
            switch (below(12)) {
            case 0: {
                const int items = 3 + below(4);
                for (int i = 0; i < items; ++i)
                    text += QStringLiteral("- %1\n").arg(sentence());
                // The blank line closes the list, so the next block doesn't run on from its last
                // item.
                text += QLatin1Char('\n');
                break;
            }
            case 1: {
                const int items = 3 + below(3);
                for (int i = 0; i < items; ++i)
                    text += QStringLiteral("%1. %2\n").arg(i + 1).arg(sentence());
                text += QLatin1Char('\n');
                break;
            }
            case 2:
                text += QStringLiteral("```cpp\nint %1(int %2)\n{\n    return %2 * %3;\n}\n```\n\n")
                            .arg(word(), word())
                            .arg(below(100));
                break;
            case 3:
                text += QStringLiteral("> %1\n\n").arg(sentence());
                break;
            case 4:
                text += QStringLiteral("### %1 %2\n\n").arg(word(), word());
                break;
            case 5:
                // Chapters 3, 6, 9 and so on get the Chinese text here, the others an ordinary
                // paragraph.
                if (number % 3 == 0)
                    text += chineseParagraph();
                else
                    text += paragraph();
                break;
            case 6:
                // A table needs both this draw and a chapter number divisible by five; in chapter
                // 7 the same draw falls through to a paragraph.
                if (number % 5 == 0) {
                    text += QStringLiteral("| %1 | %2 | count |\n| --- | --- | ---: |\n").arg(word(), word());
                    for (int row = 0; row < 4; ++row)
                        text += QStringLiteral("| %1 | %2 | %3 |\n").arg(word(), word()).arg(below(10000));
                    text += QLatin1Char('\n');
                    break;
                }
                [[fallthrough]];
            default:
                text += paragraph();
            }
        }
        return text;
    }
};

} // namespace lumaroo::bench
