/*
 * Follows a temporary file from creation through writing and naming to its final name, checking
 * after each stage what the directory shows. The inner scopes matter: leaving one destroys the
 * TemporaryFile, and the listing afterwards shows whether its temporary name was cleaned up.
 */
#include "persistence/records/TemporaryFile.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace lumaroo;

namespace {

class TemporaryFileTest : public ::testing::Test {
protected:
    TemporaryFileTest() : folder(::open(QFile::encodeName(directory.path()).constData(), O_RDONLY | O_DIRECTORY)) {}

    QStringList entries() const
    {
        // The temporary names start with a dot, so without QDir::Hidden a leftover would go
        // unseen.
        return QDir(directory.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray contents(const QString& name) const
    {
        QFile file(directory.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Must stay declared before folder, whose initializer opens this directory's path; members are
    // built in declaration order.
    test::TemporaryDirectory directory;
    FileDescriptor folder;
};

TEST_F(TemporaryFileTest, AnUnnamedFileAppearsOnlyOnceNamedAndThenUnderItsFinalName)
{
    {
        TemporaryFile file(folder.get(), ".temporary");
        ASSERT_EQ(file.createUnnamed(0644), 0);
        ASSERT_EQ(file.write("complete"), 0);
        ASSERT_EQ(file.sync(), 0);
        // The data is written and synced, yet no name exists until giveName.
        EXPECT_TRUE(entries().isEmpty());
        ASSERT_EQ(file.giveName(), 0);
        ASSERT_EQ(file.close(), 0);
        EXPECT_EQ(entries(), QStringList{QStringLiteral(".temporary")});
        ASSERT_EQ(file.moveTo("final.md", false), 0);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("final.md")});
    EXPECT_EQ(contents(QStringLiteral("final.md")), "complete");
}

TEST_F(TemporaryFileTest, WhatIsNotMovedAwayIsRemovedAndNothingIsReplacedUnlessAsked)
{
    for (const bool unnamed : {false, true}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        {
            TemporaryFile abandoned(folder.get(), ".abandoned");
            ASSERT_EQ(unnamed ? abandoned.createUnnamed(0600) : abandoned.create(), 0);
            ASSERT_EQ(abandoned.write("half"), 0);
            // Also returns 0 for a file that create() has already named, so both variants share
            // these steps.
            ASSERT_EQ(abandoned.giveName(), 0);
        }
        EXPECT_TRUE(entries().isEmpty());
    }

    QFile existing(directory.filePath(QStringLiteral("taken.md")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("theirs");
    existing.close();
    {
        TemporaryFile file(folder.get(), ".new");
        ASSERT_EQ(file.create(), 0);
        ASSERT_EQ(file.write("mine"), 0);
        // A refused publish leaves both files intact, so the same object can still replace the
        // target through moveTo with true.
        EXPECT_EQ(file.publish("taken.md"), EEXIST);
        EXPECT_EQ(contents(QStringLiteral("taken.md")), "theirs");
        EXPECT_EQ(file.moveTo("taken.md", true), 0);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("taken.md")});
    EXPECT_EQ(contents(QStringLiteral("taken.md")), "mine");
}

} // namespace
