#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo {

// Which application the desktop opens Markdown files with, as the freedesktop MIME-application
// rules decide it (asked through "xdg-mime"), and how that application is called.
class DefaultMarkdownApplication final {
public:
    // The environment decides which mimeapps.list and .desktop files count (XDG_CONFIG_HOME,
    // XDG_DATA_HOME, XDG_DATA_DIRS, …); tests pass their own.
    explicit DefaultMarkdownApplication(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                        QString xdgMimeProgram = QStringLiteral("xdg-mime"), int timeLimitMs = 3000);

    // The MIME types of *.md and *.markdown and "text/markdown", each once, in that order.
    static QStringList markdownContentTypes();

    // The desktop file id of the default handler of the content type, or nothing when there is none
    // or the query fails or takes longer than its time limit.
    std::optional<QString> defaultHandler(const QString& contentType) const;

    // The Name of the application's .desktop file in the XDG data folders, else the id itself.
    QString applicationDisplayName(const QString& desktopFileID) const;

    // Whether the handler of "text/markdown" is the given application.
    bool isCurrentDefault(const QString& ownDesktopFileID) const;
    // The display name of the handler of "text/markdown", or nothing when there is none.
    std::optional<QString> currentDefaultName() const;

    // Whether a .desktop file of that id lies in an "applications" folder of the XDG data folders.
    bool hasDesktopFile(const QString& desktopFileID) const;
    // Makes the application the default of the Markdown types ("text/markdown", "text/x-markdown"); the exit
    // status of "xdg-mime default", or -1 when it could not run or took too long.
    int setAsDefault(const QString& desktopFileID) const;

private:
    QStringList dataFolders() const;
    QStringList desktopFileCandidates(const QString& desktopFileID) const;

    QProcessEnvironment m_environment;
    QString m_program;
    int m_timeLimitMs;
};

} // namespace lumaroo
