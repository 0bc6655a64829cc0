#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace lumaroo::MarkdownRenderer {

class RenderContext;

// The HTML fragment of one block's inline Markdown (paragraph, heading, cell, item, footnote or contents entry).
// The text is raw Markdown; it is escaped here, so typed HTML shows as text. With a context, references to defined
// footnotes are numbered and recorded in it; without one they stay as written. Never fails; safe on any thread.
QString renderInline(const QString& text, RenderContext* context = nullptr);

// One code span: its element and its escaped text alone (what a link destination or an alt text gets back).
struct InlineCodeFragment {
    QString html;
    QString plainText;

    bool operator==(const InlineCodeFragment&) const = default;
};

// A run of backticks, keyed elsewhere by the position of its first backtick.
struct TickRun {
    qsizetype end = 0; // just after the run
    qsizetype length = 0;

    bool operator==(const TickRun&) const = default;
};

enum class PlaceholderKind { inlineCode, htmlFragment, escapedPunctuation };

// The side tables of one renderInline call. Everything later passes must not touch is moved here and stands in
// the text as a placeholder: U+0001 "LUMAROO_" kind "_" token "_" index U+0001.
struct InlineSideTables {
    // 32 upper-case hexadecimal digits, new for every call. Left empty, it is made with the first placeholder: most
    // blocks need none, and drawing it is one of the larger fixed costs of a block.
    QString token;
    QList<InlineCodeFragment> codeFragments;
    QStringList escapedCharacters;
    QStringList htmlFragments;
    // The three placeholder prefixes for this token, made on first use.
    std::array<QString, 3> prefixes;

    static InlineSideTables withNewToken();
    QString placeholder(PlaceholderKind kind, qsizetype index);
    // Stores finished HTML and returns the placeholder that stands for it.
    QString appendHTMLFragment(const QString& html);
};

QString placeholderPrefix(PlaceholderKind kind, const QString& token);

// Puts one kind's fragments back. With nesting resolved (HTML fragments), placeholders of the same kind inside a
// fragment are restored too; a missing, malformed or cyclic index leaves its placeholder as it is.
QString restorePlaceholders(const QString& text, const QStringList& fragments, const QString& token,
                            PlaceholderKind kind, bool resolveNesting);
// Escaped characters first, then code spans as their plain text: the form a destination or an alt text takes.
QString restoreEscapesAndCodeText(const QString& text, const InlineSideTables& tables);

// The passes of renderInline that belong to it rather than to links and media, in pass order.
QString protectCodeSpansAndEscapes(const QString& text, InlineSideTables& tables);
QString renderInlineMath(const QString& escapedText, InlineSideTables& tables);
// Emphasis and strikethrough alone (the seven fixed rewrites), on already escaped text.
QString applyEmphasis(const QString& escapedText);

} // namespace lumaroo::MarkdownRenderer
