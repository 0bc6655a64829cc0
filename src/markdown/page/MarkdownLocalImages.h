#pragma once

#include "markdown/page/MarkdownOutputPurpose.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// The largest total of image bytes one inlining call embeds (counted before Base64, after conversion).
inline constexpr qint64 localImageInliningBudget = 25'165'824;

// What inlining did. The lists hold the decoded `src` texts, each in document order.
struct LocalImageInliningOutcome {
    QString html;
    int inlined = 0;
    // Not resolved, not a regular readable file, not an image, or not convertible.
    QStringList unreadableSources;
    QStringList permissionDeniedSources;
    QStringList budgetOmittedSources;

    bool operator==(const LocalImageInliningOutcome&) const = default;
};

// HTML pointing at copies of its local images in one private folder that an off-screen web view may
// read. The folder is absent when nothing was staged; the caller removes it with
// removeLocalImageStaging once the web view is done.
struct WebKitLocalImageStaging {
    QString html;
    std::optional<QString> stagingDirectory;

    bool operator==(const WebKitLocalImageStaging&) const = default;
};

// Replaces the source of every local image (outside script elements) by a data: URI, within the
// budget. Files are opened without blocking and only regular files that decode as images are
// embedded; anything else is reported, never thrown. `baseDirectory` is the document's folder.
LocalImageInliningOutcome inlineLocalImages(const QString& html, const std::optional<QString>& baseDirectory,
                                            OutputPurpose purpose);

// Copies every local image into a fresh private (0700) folder in the temporary directory and points
// the HTML at the copies. Throws ExportImagePackagingError::unreadable with the first image it cannot
// use, or LocalImageStagingError when the folder or a copy cannot be written; on a throw nothing is
// left behind.
WebKitLocalImageStaging stageLocalImagesForWebKit(const QString& html, const std::optional<QString>& baseDirectory);

// Removes a staging folder made by stageLocalImagesForWebKit, without following links. Absent or
// already removed folders are fine.
void removeLocalImageStaging(const WebKitLocalImageStaging& staging);

// Owns a staging folder for as long as the off-screen web view reads from it, and removes it when
// it goes out of scope, on every path out of the export.
class ScopedLocalImageStaging final {
public:
    explicit ScopedLocalImageStaging(WebKitLocalImageStaging staging) : m_staging(std::move(staging)) {}
    ~ScopedLocalImageStaging() { removeLocalImageStaging(m_staging); }
    ScopedLocalImageStaging(const ScopedLocalImageStaging&) = delete;
    ScopedLocalImageStaging& operator=(const ScopedLocalImageStaging&) = delete;

    const WebKitLocalImageStaging& staging() const { return m_staging; }

private:
    WebKitLocalImageStaging m_staging;
};

// The file URL a local image source names, relative sources against `baseDirectory`; none for remote
// and data: sources, for empty ones, and for relative ones without a base.
std::optional<QUrl> resolveLocalImageURL(const QString& source, const std::optional<QString>& baseDirectory);
// True when the trimmed source is not empty and is neither http(s): nor data:.
bool isLocalImageSource(const QString& source);

// The folder or a staged copy could not be written.
class LocalImageStagingError final : public std::exception {
public:
    explicit LocalImageStagingError(QString path, int errorNumber);
    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_path;
    int m_errorNumber;
    std::string m_what;
};

} // namespace lumaroo::MarkdownRenderer
