#include "workspace/assets/ImageDialogAltText.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include <optional>

namespace lumaroo {

namespace {

// Past this length a selection is not worth parsing to find a single image in it.
constexpr qsizetype longestParsedSelection = 16384;

// The alternative text when the whole text is one image reference and nothing else.
std::optional<QString> wholeImageAltText(const QString& text)
{
    const MarkdownVisualProjection projection(text);
    for (const MarkdownVisualProjection::Run& run : projection.runs) {
        if (run.sourceRange.location != 0 || run.sourceRange.length != text.size() || !run.image)
            continue;
        if (run.image->rawMarkdown != text)
            return std::nullopt;
        return run.image->altText;
    }
    return std::nullopt;
}

} // namespace

QString imageDialogAltTextFromSelection(const QString& selectedText)
{
    if (selectedText.startsWith(QStringLiteral("![")) && selectedText.size() <= longestParsedSelection) {
        if (std::optional<QString> altText = wholeImageAltText(selectedText))
            return *altText;
    }
    QString flattened = selectedText;
    flattened.replace(u'\n', u' ');
    return flattened;
}

} // namespace lumaroo
