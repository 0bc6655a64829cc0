#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

// A folder or file with its bookmark, when one was made. Identity is the standardised path; equality
// and hashing take the bookmark too, so two values for one file may share an identity and differ.
struct BookmarkedURL {
    QUrl url;
    std::optional<QByteArray> bookmarkData;

    QString id() const;
    bool operator==(const BookmarkedURL&) const = default;
};

// The open project folder.
struct ProjectFolder : BookmarkedURL {};
// An entry of the recent projects.
struct RecentProjectFolder : BookmarkedURL {};
// An entry of the recent files.
struct RecentMarkdownFile : BookmarkedURL {};

// A node of the project tree; identity is the standardised path.
struct ProjectFileNode {
    QUrl url;
    bool isDirectory = false;
    QList<ProjectFileNode> children; // empty for a file

    QString id() const;
    bool operator==(const ProjectFileNode&) const = default;
};

// One hit of the project search.
struct ProjectSearchResult {
    QUrl url;
    int lineNumber = 1;  // 1-based
    qint64 location = 0; // UTF-16 offset in the file's text
    qint64 length = 0;   // UTF-16 length
    QString snippet;

    // "<standardised path>:<line>:<location>:<length>".
    QString id() const;
    bool operator==(const ProjectSearchResult&) const = default;
};

size_t qHash(const BookmarkedURL& value, size_t seed = 0);
size_t qHash(const ProjectFileNode& value, size_t seed = 0);
size_t qHash(const ProjectSearchResult& value, size_t seed = 0);

} // namespace lumaroo
