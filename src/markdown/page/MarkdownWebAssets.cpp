/*
 * Loads the page's scripts and styles from the Qt resources and keeps them in memory. Each getter
 * of the shared object passes a fixed file name to loadWebAsset and holds the result in its own
 * static, so the object itself has no state and a failed load is not tried again.
 */
#include "markdown/page/MarkdownWebAssets.h"

#include <QFile>
#include <QStringDecoder>

namespace lumaroo::MarkdownRenderer {

namespace {

std::optional<QString> readUtf8Resource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs when the result is converted to QString, so the type must be spelled out here
    // for hasError to see the outcome.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

class BundledWebAssets final : public WebAssets {
public:
    // Each function-local static is initialised once, even when several threads render their first
    // page at the same time.
    std::optional<QString> katexScript() const override
    {
        static const std::optional<QString> text = loadWebAsset(QStringLiteral("katex.min"), QStringLiteral("js"));
        return text;
    }
    std::optional<QString> katexStyle() const override
    {
        static const std::optional<QString> text =
            loadWebAsset(QStringLiteral("katex-inline.min"), QStringLiteral("css"));
        return text;
    }
    std::optional<QString> mermaidScript() const override
    {
        static const std::optional<QString> text = loadWebAsset(QStringLiteral("mermaid.min"), QStringLiteral("js"));
        return text;
    }
    std::optional<QString> highlightScript() const override
    {
        static const std::optional<QString> text = loadWebAsset(QStringLiteral("highlight.min"), QStringLiteral("js"));
        return text;
    }
    std::optional<QString> highlightLightStyle() const override
    {
        static const std::optional<QString> text =
            loadWebAsset(QStringLiteral("hljs-github.min"), QStringLiteral("css"));
        return text;
    }
    std::optional<QString> highlightDarkStyle() const override
    {
        static const std::optional<QString> text =
            loadWebAsset(QStringLiteral("hljs-github-dark.min"), QStringLiteral("css"));
        return text;
    }
};

} // namespace

const WebAssets& WebAssets::bundled()
{
    static const BundledWebAssets assets;
    return assets;
}

std::optional<QString> loadWebAsset(const QString& name, const QString& extension)
{
    const QString fileName = name + QLatin1Char('.') + extension;
    // Existence alone decides: a root file that cannot be opened or decoded gives no text, and the
    // "Web" folder is not tried.
    if (QFile::exists(QStringLiteral(":/") + fileName)) {
        return readUtf8Resource(QStringLiteral(":/") + fileName);
    }
    return readUtf8Resource(QStringLiteral(":/Web/") + fileName);
}

} // namespace lumaroo::MarkdownRenderer
