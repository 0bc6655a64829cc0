/*
 * Finds out and changes which application opens Markdown files. Queries and changes run the
 * xdg-mime program and block the calling thread until it answers or the time runs out; names and
 * existence checks read .desktop files directly. Both use the one environment given to the
 * constructor, so the program and the file lookup work from the same XDG folders. A handler's id
 * from defaultHandler leads to its display name through the same candidate paths that
 * hasDesktopFile tries.
 */
#include "workspace/core/DefaultMarkdownApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace lumaroo {

namespace {

const QString markdownType = QStringLiteral("text/markdown");

} // namespace

DefaultMarkdownApplication::DefaultMarkdownApplication(QProcessEnvironment environment, QString xdgMimeProgram,
                                                       int timeLimitMs)
    : m_environment(std::move(environment)), m_program(std::move(xdgMimeProgram)), m_timeLimitMs(timeLimitMs)
{
}

QStringList DefaultMarkdownApplication::markdownContentTypes()
{
    const QMimeDatabase database;
    QStringList types;
    // The same type usually matches both file names, so repeats are dropped and the first position
    // is kept.
    const auto add = [&types](const QString& name) {
        if (!name.isEmpty() && !types.contains(name))
            types.append(name);
    };
    for (const QString& fileName : {QStringLiteral("x.md"), QStringLiteral("x.markdown")}) {
        for (const QMimeType& type : database.mimeTypesForFileName(fileName))
            add(type.name());
    }
    add(markdownType);
    return types;
}

std::optional<QString> DefaultMarkdownApplication::defaultHandler(const QString& contentType) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProgram(m_program);
    process.setArguments({QStringLiteral("query"), QStringLiteral("default"), contentType});
    process.start(QIODevice::ReadOnly);
    // Starting and finishing are each given the full limit, so a call can take up to about twice
    // that time before it gives up.
    if (!process.waitForStarted(m_timeLimitMs))
        return std::nullopt;
    if (!process.waitForFinished(m_timeLimitMs)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it is
        // still running.
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // The trailing newline is already trimmed, so a newline left here means several lines, which
    // is not a single desktop file id. An empty answer means that no handler is set.
    if (answer.isEmpty() || answer.contains(u'\n') || !answer.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    return answer;
}

// The user's own folder comes first, so its .desktop files win over shared ones. With HOME as
// /home/u and both XDG variables unset, the result is /home/u/.local/share, /usr/local/share,
// /usr/share.
QStringList DefaultMarkdownApplication::dataFolders() const
{
    QString home = m_environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = m_environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share");
    QStringList folders{home};
    QString shared = m_environment.value(QStringLiteral("XDG_DATA_DIRS"));
    if (shared.isEmpty())
        shared = QStringLiteral("/usr/local/share:/usr/share");
    folders.append(shared.split(u':', Qt::SkipEmptyParts));
    return folders;
}

// The plain id comes first, then one candidate for each dash turned into a slash: "a-b-c.desktop"
// also gives "a/b-c.desktop" and "a-b/c.desktop".
QStringList DefaultMarkdownApplication::desktopFileCandidates(const QString& desktopFileID) const
{
    // A desktop file id with "-" may stand for a file in a subfolder ("vendor-app.desktop" in vendor/).
    QStringList candidates{desktopFileID};
    for (qsizetype dash = desktopFileID.indexOf(u'-'); dash > 0; dash = desktopFileID.indexOf(u'-', dash + 1)) {
        QString nested = desktopFileID;
        nested[dash] = u'/';
        candidates.append(nested);
    }
    return candidates;
}

bool DefaultMarkdownApplication::hasDesktopFile(const QString& desktopFileID) const
{
    // The id is joined to folder paths below, and ".." in it could lead out of the applications
    // folder.
    if (desktopFileID.isEmpty() || desktopFileID.contains(QLatin1String("..")))
        return false;
    for (const QString& folder : dataFolders()) {
        for (const QString& relative : desktopFileCandidates(desktopFileID)) {
            if (QFileInfo(folder + QStringLiteral("/applications/") + relative).isFile())
                return true;
        }
    }
    return false;
}

// The id is handed on without looking for its file; hasDesktopFile is the separate check for that.
// A crash of the program also counts as -1, while an ordinary failure returns the program's own
// non-zero status.
int DefaultMarkdownApplication::setAsDefault(const QString& desktopFileID) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProgram(m_program);
    process.setArguments({QStringLiteral("default"), desktopFileID, markdownType, QStringLiteral("text/x-markdown")});
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(m_timeLimitMs))
        return -1;
    if (!process.waitForFinished(m_timeLimitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Folders are searched in order of precedence, and the first file that opens decides, even if a
// later folder has one with a name.
QString DefaultMarkdownApplication::applicationDisplayName(const QString& desktopFileID) const
{
    const QStringList candidates = desktopFileCandidates(desktopFileID);
    for (const QString& folder : dataFolders()) {
        for (const QString& relative : candidates) {
            QFile file(folder + QStringLiteral("/applications/") + relative);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            bool inEntry = false;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(u'[')) {
                    // Other groups, such as those for desktop actions, have Name keys of their
                    // own, which must not be taken for the application's.
                    inEntry = line == QLatin1String("[Desktop Entry]");
                    continue;
                }
                // Translated keys such as "Name[ja]=" do not match, so the untranslated name is
                // returned.
                if (inEntry && line.startsWith(QLatin1String("Name="))) {
                    const QString name = line.mid(5).trimmed();
                    if (!name.isEmpty())
                        return name;
                }
            }
            return desktopFileID; // the file that counts has no name
        }
    }
    return desktopFileID;
}

bool DefaultMarkdownApplication::isCurrentDefault(const QString& ownDesktopFileID) const
{
    // defaultHandler never returns an empty id, so nothing could match; returning here saves
    // running the program.
    if (ownDesktopFileID.isEmpty())
        return false;
    // A missing handler is an empty optional, which compares unequal to any id, so a failed query
    // reads as not being the default.
    return defaultHandler(markdownType) == ownDesktopFileID;
}

std::optional<QString> DefaultMarkdownApplication::currentDefaultName() const
{
    const std::optional<QString> handler = defaultHandler(markdownType);
    if (!handler)
        return std::nullopt;
    return applicationDisplayName(*handler);
}

} // namespace lumaroo
