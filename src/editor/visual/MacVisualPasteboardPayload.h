#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

class QMimeData;

namespace lumaroo {

// What one read of a clipboard gives the visual editor: Markdown text (converted rich text or plain text), or
// the one image on it as PNG data.
struct MacVisualPasteboardPayload {
    struct Text {
        QString markdown;
        bool operator==(const Text&) const = default;
    };
    struct Images {
        QList<QByteArray> png;
        bool operator==(const Images&) const = default;
    };

    class ReadError final : public std::exception {
    public:
        enum class Case {
            changedDuringRead, // the clipboard changed while it was being read
            imageUnavailable,  // the image data is too large, has too many pixels or cannot be decoded
        };
        explicit ReadError(Case errorCase) : m_case(errorCase) {}
        Case errorCase() const { return m_case; }
        const char* what() const noexcept override;
        bool operator==(const ReadError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    // Inclusive limits of a pasted image.
    static constexpr qsizetype largestImageBytes = 33554432;
    static constexpr int largestImageSide = 8192;
    static constexpr qint64 largestPixelCount = 33554432;

    std::variant<Text, Images> content;
    bool operator==(const MacVisualPasteboardPayload&) const = default;

    // Reads the clipboard: rich text converted to Markdown, else plain text, else its first image. `changeCount`
    // answers the clipboard's change counter; a move of it while reading throws changedDuringRead. None when
    // nothing usable is there.
    static std::optional<MacVisualPasteboardPayload> read(const QMimeData& pasteboard,
                                                          const std::function<quint64()>& changeCount);
    // The image data as PNG within the limits; throws imageUnavailable.
    static QByteArray normalizedPNG(const QByteArray& data);
};

} // namespace lumaroo
