#pragma once

#include "platform/regex/RegularExpression.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace lumaroo {

// What one conversion gave: the Markdown, or none when nothing but white space remained or the conversion was
// refused; a refusal carries the message to show instead.
struct HTMLToMarkdownConversion {
    static constexpr const char* tooLargeMessage = "The pasted content is too large to convert to Markdown.";

    std::optional<QString> markdown;
    std::optional<QString> refusalMessage;

    static HTMLToMarkdownConversion refused() { return {std::nullopt, QString::fromLatin1(tooLargeMessage)}; }

    bool operator==(const HTMLToMarkdownConversion&) const = default;
};

// Markdown for pasted HTML: paragraphs, headings, lists, quotes, code, tables, rules, emphasis, links and
// images survive; scripts, styles and document metadata are dropped; numbered citations such as [12] stay
// readable. Time and output grow linearly with the input; running out of memory refuses the conversion.
HTMLToMarkdownConversion convertHTMLToMarkdown(const QString& html);

// The text with every start and end marker removed and escaped citation brackets restored in the parts that lie
// outside every start-end region.
QString unescapeCitationBracketsOutsideMarkers(const QString& text, const QString& startMarker,
                                               const QString& endMarker);
// "\[12\]", "\[3, 5-7\]" and the like become plain brackets again, unless they look like a link, an image or a
// reference definition.
QString unescapeCitationBrackets(const QString& text);
// The named entities pasted HTML commonly holds (typographic ones as their ASCII forms) and every numeric
// entity, in one pass; a numeric entity for NUL, a surrogate or a value beyond U+10FFFF gives U+FFFD.
QString decodeHTMLEntities(const QString& text);

// The state of one conversion: a single forward pass over a flat stream of tags and text runs. Malformed HTML is
// neither validated nor repaired; unknown tags are transparent.
class HTMLToMarkdownConverter final {
public:
    // The closing marks an element that opened inline styles owes, in writing order.
    struct StyleMarks {
        QStringList closingMarks;
    };
    struct LinkState {
        QString href; // the cleaned destination
        bool emittedBracket = false;
    };
    struct ListState {
        bool ordered = false;
        qint64 index = 1; // the number the next ordered item gets
    };

    struct Tag {
        QString name; // lower case
        bool isEndTag = false;
        bool isSelfClosing = false;
        QHash<QString, QString> attributes; // names lower case, values entity-decoded

        bool operator==(const Tag&) const = default;
    };

    // Deeper quotes and lists are written as if they were this deep: each level costs every line of its content
    // a prefix, so pasted HTML nested thousands deep would otherwise give output quadratic in its size.
    static constexpr int maximumWrittenNestingDepth = 32;
    // Short body rows of a table are padded with empty cells only while the padding is at most this many characters
    // per UTF-16 unit of the table's HTML; beyond that they are written as they are.
    static constexpr qsizetype maximumPaddingPerSourceUnit = 2;

    explicit HTMLToMarkdownConverter(QString html);

    // Runs the conversion; call once.
    HTMLToMarkdownConversion convert();

    // The markers that shield generated link labels and image descriptions from the citation pass.
    QString generatedLabelStartMarker() const;
    QString generatedLabelEndMarker() const;

    // Tokens of "(?is)<[^>]+>|[^<]+", every match in order; a "<" without a later ">" matches neither and is
    // lost. Written out by hand because the expression takes quadratic time on a run of "<" without ">".
    static QList<RegularExpressionRange> tokenize(QStringView html);
    static void visitTokens(QStringView html, const std::function<void(qsizetype start, qsizetype length)>& visit);
    // The tag a token from "<" to ">" stands for; none for comments, declarations and empty tags.
    static std::optional<Tag> parseTag(QStringView token);
    // Every match of the attribute expression (name = double-quoted, single-quoted or bare value), the later of
    // two equal names winning. Written out by hand for the same reason as tokenize.
    static QHash<QString, QString> parseAttributes(QStringView text);
    // The destination to write for a pasted link or image address, whose entities the attribute parsing has already
    // decoded (decoding again would turn an address holding "&amp;lt;" into one holding "<"); empty when it must not
    // be used.
    static QString sanitizedLinkDestination(const QString& destination);

private:
    std::optional<QString> convertedMarkdown();
    void handleTag(const Tag& tag);
    void handleStartTag(const Tag& tag);
    void handleEndTag(const QString& name);
    void handleText(QStringView text);

    void appendOutput(const QString& text);
    void ensureBlankLine();
    void ensureLineBreak();
    void trimTrailingBlanks();
    QString& writingTarget();

    void applyInlineStyle(const Tag& tag);
    void closeStyleMarks();
    void startListItem();
    void startPreformattedBlock();
    void endPreformattedBlock();
    qsizetype longestFenceRunInPreformattedContent() const;
    void beginInlineCode();
    void finishInlineCode();
    void startLink(const Tag& tag);
    void endLink();
    void writeImage(const Tag& tag);
    void startTableRow();
    void startTableCell();
    void closeTableCell();
    void closeTableRow();
    void finishTable();
    void emitTable(const QList<QStringList>& rows, qsizetype sourceLength);
    static QString tableRowLine(const QStringList& row, qsizetype columnCount);
    QString quotePrefix() const;

    QString m_html;
    QString m_output;
    QList<ListState> m_listStack;
    QList<LinkState> m_linkStack;
    QList<StyleMarks> m_styleStack;
    QStringList m_skipStack;
    int m_blockquoteDepth = 0;
    bool m_isInPreformattedBlock = false;
    std::optional<QString> m_inlineCodeText;
    int m_inlineCodeDepth = 0;
    std::optional<QList<QStringList>> m_tableRows;
    std::optional<QStringList> m_currentTableRow;
    std::optional<QString> m_currentTableCell;
    QString m_generatedLabelNonce;
    QString m_startMarker;
    QString m_endMarker;

    // Where the token being handled starts in the input, and where the open table's start tag stood.
    qsizetype m_tokenStart = 0;
    qsizetype m_tableStart = 0;

    // Open links that wrote their "[": text inside them escapes emphasis and code characters.
    int m_emittedBracketCount = 0;
    // Counts every cell opened, so that a code block can tell whether its text stayed in the output.
    quint64 m_cellGeneration = 0;
    // Where the open code block's content begins in the output, to lengthen its opening fence when the content
    // holds a backtick fence of its own.
    struct OpenFence {
        qsizetype contentStart = 0;
        quint64 cellGeneration = 0;
        QString linePrefix;
    };
    std::optional<OpenFence> m_openFence;
};

} // namespace lumaroo
