#pragma once

#include "workspace/assets/MacVisualImageResourceContext.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace lumaroo {

// How an image destination written in a document is classified against its resource context: whether it may
// be fetched from the network, which local file it names, and, when an image cannot be shown, why. Free of
// shared state: any thread.
namespace MacVisualImageAccess {

// Why an image can or cannot be shown; compared by case and payload.
struct Readable {
    QUrl url;
    bool operator==(const Readable&) const = default;
};
struct PermissionDenied {
    QUrl url;
    bool operator==(const PermissionDenied&) const = default;
};
// Never arises on this platform (there are no cloud placeholders); kept so every caller handles the case.
struct CloudFileNotDownloaded {
    QUrl url;
    bool operator==(const CloudFileNotDownloaded&) const = default;
};
struct MissingFile {
    std::optional<QUrl> url; // none when the text names no file
    bool operator==(const MissingFile&) const = default;
};
struct RemoteLoadFailed {
    std::optional<QUrl> url; // none when the text is no valid address
    bool operator==(const RemoteLoadFailed&) const = default;
};
struct InvalidOrUnsupportedImage {
    QUrl url;
    bool operator==(const InvalidOrUnsupportedImage&) const = default;
};
using AccessDiagnostic = std::variant<Readable, PermissionDenied, CloudFileNotDownloaded, MissingFile, RemoteLoadFailed,
                                      InvalidOrUnsupportedImage>;

// The largest image file read, inclusive (64 MiB).
inline constexpr qint64 largestImageFileSize = 67108864;

// True when any character of the text is a control or format character (general categories Cc and Cf).
bool stringContainsControlCharacter(QStringView text);
// An http(s) address with a host and without credentials; never a protocol-relative "//" one.
std::optional<QUrl> remoteImageURL(const QString& destination);
// The local file the destination names, relative ones against the context's base folder.
std::optional<QUrl> resolveLocalImageURL(const QString& destination, const MacVisualImageResourceContext& context);

// Starts and stops access to a URL; the defaults are the workspace's file-access services, which tests fake.
struct AccessScope {
    std::function<bool(const QUrl&)> start;
    std::function<void(const QUrl&)> stop;
};

// Why the image at the destination can or cannot be shown. Never throws; access started here is stopped
// before it returns, the last started first.
AccessDiagnostic diagnoseAccess(const QString& destination, const MacVisualImageResourceContext& context,
                                const AccessScope& access = {});

// A "file:" URL of this machine (no host but "localhost") with nothing a file path cannot carry: no user, password,
// port, query or fragment.
bool isPlainLocalFileURL(const QUrl& url);
// Whether the destination's form may name a local file at all: not empty, no "//" address, no control character,
// and either no scheme or a plain local file URL.
bool mayNameLocalFile(const QString& destination);

// Whether an errno means the file system refused access (EACCES, EPERM).
bool isPermissionDeniedError(int error);

} // namespace MacVisualImageAccess

} // namespace lumaroo
