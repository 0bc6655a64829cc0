// `cmake --install` of this build into a temporary prefix, judged as the desktop judges an installed
// application: the files it finds, the checkers it runs, and the names that lead from one file to the next.

#include "app/install/InstalledFiles.h"

#include "platform/app/BuildSettings.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace lumaroo {

namespace {

using namespace test;

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ProgramRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun result;
    result.finished = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// The keys of the entry's main group; a later group (an action's) cannot override them.
std::map<QString, QString> desktopEntryKeys(const QString& path)
{
    QFile file(path);
    std::map<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[')) {
            group = line;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (group == QLatin1String("[Desktop Entry]") && equals > 0 && !line.startsWith(u'#'))
            keys.emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

QStringList listValue(const QString& value)
{
    QStringList items = value.split(u';', Qt::SkipEmptyParts);
    items.sort();
    return items;
}

// What the software centre reads of the description, and the names that tie it to the entry.
struct Metainfo {
    QString id;
    QString launchable;
    QStringList mediaTypes;
    QStringList categories;
    QStringList screenshots;
};

Metainfo readMetainfo(const QString& path)
{
    QFile file(path);
    Metainfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"id")
            info.id = xml.readElementText();
        else if (name == u"launchable")
            info.launchable = xml.readElementText();
        else if (name == u"mediatype")
            info.mediaTypes.append(xml.readElementText());
        else if (name == u"category")
            info.categories.append(xml.readElementText());
        else if (name == u"image")
            info.screenshots.append(xml.readElementText());
    }
    info.mediaTypes.sort();
    info.categories.sort();
    return info;
}

class InstallTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TemporaryDirectory>();
        installed =
            run(QStringLiteral(LUMAROO_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(LUMAROO_BUILD_DIR), QStringLiteral("--prefix"), prefix()});
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(installed.finished && installed.exitCode == 0) << installed.output.toStdString();
    }

    static QString prefix() { return folder->filePath(QStringLiteral("prefix")); }
    static QString installedPath(const QString& relative) { return prefix() + u'/' + relative; }

    // The checker's verdict on one installed file, or a skip where the checker is not installed.
    static void expectAccepted(const char* checker, QStringList arguments, const QString& relative)
    {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(checker));
        if (program.isEmpty())
            GTEST_SKIP() << checker << " is not installed (scripts/install-deps --test installs it)";
        arguments.append(installedPath(relative));
        const ProgramRun verdict = run(program, arguments);
        EXPECT_TRUE(verdict.finished && verdict.exitCode == 0)
            << checker << " refused " << relative.toStdString() << ":\n"
            << verdict.output.toStdString();
    }

    static inline std::unique_ptr<TemporaryDirectory> folder;
    static inline ProgramRun installed;
};

} // namespace

TEST_F(InstallTree, HoldsTheProgramItsEntryItsIconsAndItsDescriptionAndNothingElse)
{
    EXPECT_EQ(filesBelow(prefix()).join(u'\n').toStdString(), expectedInstalledFiles().join(u'\n').toStdString());
    EXPECT_TRUE(QFileInfo(installedPath(QStringLiteral("bin/lumaroo-markdown"))).isExecutable());

    // Each fixed-size picture is a square of the size its folder promises: a theme picks by the folder.
    for (int size : {48, 128, 256}) {
        QImageReader picture(
            installedPath(QStringLiteral("share/icons/hicolor/%1x%1/apps/lumaroo-markdown.png").arg(size)));
        EXPECT_EQ(picture.format(), "png") << size;
        EXPECT_EQ(picture.size(), QSize(size, size));
    }
}

TEST_F(InstallTree, TheDesktopEntryPassesItsChecker)
{
    expectAccepted("desktop-file-validate", {}, installedDesktopEntry);
}

TEST_F(InstallTree, TheDescriptionPassesTheSoftwareCentresChecker)
{
    // Strict: a warning is a finding too. No network: the screenshot's address is checked for form only.
    expectAccepted("appstreamcli", {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict")},
                   installedMetainfo);
}

// The desktop follows names from file to file: the entry to the program and the icon, the running program to the
// entry, the description to the entry. A name that leads nowhere leaves a blank icon or a missing application.
TEST_F(InstallTree, TheEntryTheProgramAndTheDescriptionNameEachOther)
{
    std::map<QString, QString> entry = desktopEntryKeys(installedPath(installedDesktopEntry));
    EXPECT_EQ(entry[QStringLiteral("Exec")].toStdString(), "lumaroo-markdown %F");
    EXPECT_TRUE(
        QFileInfo::exists(installedPath(QStringLiteral("bin/") + entry[QStringLiteral("Exec")].section(u' ', 0, 0))))
        << "the entry starts a program the install does not hold";

    // An icon name, not a path, found in the theme every desktop falls back to.
    const QString icon = entry[QStringLiteral("Icon")];
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_FALSE(icon.contains(u'/') || icon.contains(u'.')) << icon.toStdString();
    const QString scalable = QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon);
    EXPECT_TRUE(QFileInfo::exists(installedPath(scalable))) << scalable.toStdString();
    for (int size : {48, 128, 256}) {
        const QString picture = QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon);
        EXPECT_TRUE(QFileInfo::exists(installedPath(picture))) << picture.toStdString();
    }

    // The running program names its entry to the desktop (the window's icon on Wayland comes from there).
    const QString entryName = QFileInfo(installedDesktopEntry).fileName();
    EXPECT_EQ(BuildSettings::compiled().desktopFileID().toStdString(), entryName.toStdString());

    const Metainfo info = readMetainfo(installedPath(installedMetainfo));
    EXPECT_EQ(info.id.toStdString(), BuildSettings::compiled().applicationIdentifier.toStdString());
    EXPECT_EQ(QFileInfo(installedMetainfo).fileName().toStdString(),
              (info.id + QStringLiteral(".metainfo.xml")).toStdString());
    EXPECT_EQ(info.launchable.toStdString(), entryName.toStdString());
    EXPECT_EQ(info.mediaTypes.join(u';').toStdString(),
              listValue(entry[QStringLiteral("MimeType")]).join(u';').toStdString());
    EXPECT_EQ(info.categories.join(u';').toStdString(),
              listValue(entry[QStringLiteral("Categories")]).join(u';').toStdString());

    // The screenshot is published from the repository, where it is kept under the name its address ends with.
    ASSERT_EQ(info.screenshots.size(), 1);
    const QString kept = QStringLiteral(LUMAROO_SOURCE_DIR "/resources/desktop/screenshots/") +
                         QUrl(info.screenshots.first()).fileName();
    QImageReader screenshot(kept);
    EXPECT_EQ(screenshot.format(), "png") << kept.toStdString();
    EXPECT_GE(screenshot.size().width(), 920) << "a picture of the whole window";
}

} // namespace lumaroo
