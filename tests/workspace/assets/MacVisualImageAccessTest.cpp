#include "workspace/assets/MacVisualImageAccess.h"

#include "support/UnprivilegedFileAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using namespace MacVisualImageAccess;

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// The head of a PNG that claims the given pixel size: enough for a reader to tell the dimensions, with no
// pixels behind it.
QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray header = bigEndian(width) + bigEndian(height);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", {}) + pngChunk("IEND", {});
}

struct ImageFolder {
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    MacVisualImageResourceContext context() const { return {QUrl::fromLocalFile(dir.path()), {}, 0}; }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The bytes, then a hole up to the size: large files without writing them.
    void writeSparse(const QString& name, const QByteArray& bytes, qint64 size) const
    {
        write(name, bytes);
        const int descriptor = ::open(QFile::encodeName(path(name)).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::ftruncate(descriptor, off_t(size)), 0);
        ::close(descriptor);
    }
};

QString describe(const AccessDiagnostic& diagnostic)
{
    const auto text = [](const char* name, const std::optional<QUrl>& url) {
        return QString::fromLatin1(name) + u'(' + (url ? url->toString() : QStringLiteral("none")) + u')';
    };
    return std::visit(
        [&](const auto& value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Readable>)
                return text("readable", value.url);
            else if constexpr (std::is_same_v<T, PermissionDenied>)
                return text("permissionDenied", value.url);
            else if constexpr (std::is_same_v<T, CloudFileNotDownloaded>)
                return text("cloudFileNotDownloaded", value.url);
            else if constexpr (std::is_same_v<T, MissingFile>)
                return text("missingFile", value.url);
            else if constexpr (std::is_same_v<T, RemoteLoadFailed>)
                return text("remoteLoadFailed", value.url);
            else
                return text("invalidOrUnsupportedImage", value.url);
        },
        diagnostic);
}

TEST(MacVisualImageAccess, ControlAndFormatCharactersAreFoundOverWholeScalars)
{
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {QStringLiteral("images/a b.png"), false},
        {QStringLiteral("a\tb.png"), true},
        {QStringLiteral("a\u200Bb.png"), true}, // zero-width space
        {QStringLiteral("a\u202Eb.png"), true}, // right-to-left override
        {QString::fromUtf8("🖼.png"), false}, // a pair of surrogates is one symbol, not two control units
        {QString(QChar(0xDB40)) + QChar(0xDC01) + QStringLiteral(".png"),
         true}, // U+E0001, a format character beyond the BMP
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringContainsControlCharacter(c.text), c.expected) << c.text.toStdString();
}

TEST(MacVisualImageAccess, OnlyHttpAddressesWithAHostAndNoCredentialsAreFetched)
{
    const struct {
        const char* destination;
        std::optional<QUrl> expected;
    } cases[] = {
        {"https://example.com/a.png", QUrl(QStringLiteral("https://example.com/a.png"))},
        {"HTTP://example.com/a.png", QUrl(QStringLiteral("http://example.com/a.png"))},
        {"//example.com/a.png", std::nullopt},
        {"https://user@example.com/a.png", std::nullopt},
        {"https://user:secret@example.com/a.png", std::nullopt},
        {"http:///a.png", std::nullopt},
        {"ftp://example.com/a.png", std::nullopt},
        {"file:///tmp/a.png", std::nullopt},
        {"a.png", std::nullopt},
        {"", std::nullopt},
        {"https://exa\u200Bmple.com/a.png", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remoteImageURL(QString::fromUtf8(c.destination)), c.expected) << c.destination;
}

TEST(MacVisualImageAccess, LocalDestinationsResolveToTheFileTheyName)
{
    ImageFolder folder;
    folder.write(QStringLiteral("a.png"), "x");
    folder.write(QStringLiteral("decoded/my pic.png"), "x");
    folder.write(QStringLiteral("undecoded/my%20pic.png"), "x");
    folder.write(QStringLiteral("both/my pic.png"), "x");
    folder.write(QStringLiteral("both/my%20pic.png"), "x");
    folder.write(QStringLiteral("100%.png"), "x");
    const QString root = folder.dir.path();
    const auto in = [&](const QString& sub) {
        return MacVisualImageResourceContext{QUrl::fromLocalFile(folder.path(sub)), {}, 0};
    };
    const MacVisualImageResourceContext withoutBase;
    const struct {
        QString destination;
        MacVisualImageResourceContext context;
        std::optional<QUrl> expected;
    } cases[] = {
        {QStringLiteral("file://") + root + QStringLiteral("/a.png"), withoutBase, folder.url(QStringLiteral("a.png"))},
        {QStringLiteral("file://localhost") + root + QStringLiteral("/a.png"), withoutBase,
         folder.url(QStringLiteral("a.png"))},
        {QStringLiteral("FILE://") + root + QStringLiteral("/./sub/../a.png"), withoutBase,
         folder.url(QStringLiteral("a.png"))},
        {QStringLiteral("file://example.com") + root + QStringLiteral("/a.png"), withoutBase, std::nullopt},
        // A query or a fragment is no part of the file's path.
        {QStringLiteral("file://") + root + QStringLiteral("/a.png?size=2"), withoutBase,
         folder.url(QStringLiteral("a.png"))},
        {QStringLiteral("file://") + root + QStringLiteral("/a.png#top"), withoutBase,
         folder.url(QStringLiteral("a.png"))},
        // By URL rules "a:" is a scheme, and only "file" is a local one.
        {QStringLiteral("a:b.png"), folder.context(), std::nullopt},
        {QStringLiteral("https://example.com/a.png"), folder.context(), std::nullopt},
        {QStringLiteral("//a.png"), folder.context(), std::nullopt},
        {QStringLiteral("%2F%2Fa.png"), folder.context(), std::nullopt},
        {QStringLiteral("a\u200B.png"), folder.context(), std::nullopt},
        {QString(), folder.context(), std::nullopt},
        // An absolute path that exists as written wins over its decoded form, even with a stray "%".
        {root + QStringLiteral("/100%.png"), withoutBase, folder.url(QStringLiteral("100%.png"))},
        {QStringLiteral("/nowhere/my%20pic.png"), withoutBase,
         QUrl::fromLocalFile(QStringLiteral("/nowhere/my pic.png"))},
        {QStringLiteral("a.png"), folder.context(), folder.url(QStringLiteral("a.png"))},
        {QStringLiteral("a.png"), withoutBase, std::nullopt},
        {QStringLiteral("my%20pic.png"), in(QStringLiteral("decoded")),
         folder.url(QStringLiteral("decoded/my pic.png"))},
        {QStringLiteral("my%20pic.png"), in(QStringLiteral("undecoded")),
         folder.url(QStringLiteral("undecoded/my%20pic.png"))},
        {QStringLiteral("my%20pic.png"), in(QStringLiteral("both")), folder.url(QStringLiteral("both/my pic.png"))},
        {QStringLiteral("my%20pic.png"), in(QStringLiteral("none")), folder.url(QStringLiteral("none/my pic.png"))},
        // A malformed escape is kept as written.
        {QStringLiteral("100%.png"), folder.context(), folder.url(QStringLiteral("100%.png"))},
        {QStringLiteral("../up.png"), in(QStringLiteral("decoded")), folder.url(QStringLiteral("up.png"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLocalImageURL(c.destination, c.context), c.expected) << c.destination.toStdString();
}

TEST(MacVisualImageAccess, DiagnosisSaysWhyAnImageCannotBeShown)
{
    ImageFolder folder;
    folder.write(QStringLiteral("img.png"), pngHeader(10, 10));
    folder.write(QStringLiteral("empty.png"), {});
    folder.write(QStringLiteral("text.png"), "not an image");
    folder.writeSparse(QStringLiteral("limit.png"), pngHeader(10, 10), largestImageFileSize);
    folder.writeSparse(QStringLiteral("over.png"), pngHeader(10, 10), largestImageFileSize + 1);
    folder.write(QStringLiteral("square.png"), pngHeader(10000, 10000));
    folder.write(QStringLiteral("wide.png"), pngHeader(10001, 10000));
    folder.write(QStringLiteral("tall.png"), pngHeader(10000, 10001));
    QDir(folder.dir.path()).mkdir(QStringLiteral("folder.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path(QStringLiteral("fifo.png"))).constData(), 0600), 0);
    const QString root = folder.dir.path();
    const auto url = [&](const char* name) { return folder.url(QString::fromUtf8(name)); };
    const struct {
        QString destination;
        AccessDiagnostic expected;
    } cases[] = {
        {QStringLiteral("img.png"), Readable{url("img.png")}},
        {QStringLiteral("file://") + root + QStringLiteral("/img.png"), Readable{url("img.png")}},
        {QStringLiteral("file://localhost") + root + QStringLiteral("/img.png"), Readable{url("img.png")}},
        {QStringLiteral("//example.com/img.png"), MissingFile{}},
        {QStringLiteral("https://user@example.com/a.png"),
         RemoteLoadFailed{QUrl(QStringLiteral("https://user@example.com/a.png"))}},
        {QStringLiteral("http:///a.png"), RemoteLoadFailed{QUrl(QStringLiteral("http:///a.png"))}},
        {QStringLiteral("HTTPS://example.com/a.png"),
         RemoteLoadFailed{QUrl(QStringLiteral("https://example.com/a.png"))}},
        {QStringLiteral("data:image/png;base64,AAAA"),
         RemoteLoadFailed{QUrl(QStringLiteral("data:image/png;base64,AAAA"))}},
        {QStringLiteral("a:img.png"), RemoteLoadFailed{QUrl(QStringLiteral("a:img.png"))}},
        {QStringLiteral("file://example.com") + root + QStringLiteral("/img.png"), MissingFile{}},
        {QStringLiteral("file://") + root + QStringLiteral("/img.png?x=1"), MissingFile{}},
        {QStringLiteral("file://") + root + QStringLiteral("/img.png#top"), MissingFile{}},
        {QStringLiteral("file://me@localhost") + root + QStringLiteral("/img.png"), MissingFile{}},
        {QString(), MissingFile{}},
        {QStringLiteral("img\u200B.png"), MissingFile{}},
        {QStringLiteral("missing.png"), MissingFile{url("missing.png")}},
        {QStringLiteral("empty.png"), InvalidOrUnsupportedImage{url("empty.png")}},
        {QStringLiteral("text.png"), InvalidOrUnsupportedImage{url("text.png")}},
        {QStringLiteral("limit.png"), Readable{url("limit.png")}},
        {QStringLiteral("over.png"), InvalidOrUnsupportedImage{url("over.png")}},
        {QStringLiteral("square.png"), Readable{url("square.png")}},
        {QStringLiteral("wide.png"), InvalidOrUnsupportedImage{url("wide.png")}},
        {QStringLiteral("tall.png"), InvalidOrUnsupportedImage{url("tall.png")}},
        {QStringLiteral("folder.png"), InvalidOrUnsupportedImage{url("folder.png")}},
        // Never opened, so a pipe nobody writes cannot hold the diagnosis up.
        {QStringLiteral("fifo.png"), InvalidOrUnsupportedImage{url("fifo.png")}},
    };
    for (const auto& c : cases) {
        const AccessDiagnostic diagnostic = diagnoseAccess(c.destination, folder.context());
        EXPECT_EQ(diagnostic, c.expected)
            << c.destination.toStdString() << " gave " << describe(diagnostic).toStdString();
    }
    EXPECT_EQ(diagnoseAccess(QStringLiteral("img.png"), {}), AccessDiagnostic(MissingFile{}));
}

TEST(MacVisualImageAccess, AFolderThatRefusesItsContentGivesPermissionDenied)
{
    ImageFolder folder;
    folder.write(QStringLiteral("locked/img.png"), pngHeader(10, 10));
    // Only the inner folder refuses: the temporary folder itself must be open to whoever diagnoses.
    ASSERT_TRUE(test::UnprivilegedFileAccess::reach(folder.dir.path()));
    const QByteArray locked = QFile::encodeName(folder.path(QStringLiteral("locked")));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    AccessDiagnostic diagnostic = MissingFile{};
    bool diagnosed = false;
    {
        // A process running as root reads through every permission; it diagnoses as another user, and the
        // test is skipped where it cannot change user.
        const test::UnprivilegedFileAccess unprivileged;
        if (test::UnprivilegedFileAccess::cannotRead(folder.path(QStringLiteral("locked/img.png")))) {
            diagnostic = diagnoseAccess(QStringLiteral("locked/img.png"), folder.context());
            diagnosed = true;
        }
    }
    ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
    if (!diagnosed)
        GTEST_SKIP() << "running as root without the right to change user: permissions refuse nothing";
    EXPECT_EQ(diagnostic, AccessDiagnostic(PermissionDenied{folder.url(QStringLiteral("locked/img.png"))}))
        << describe(diagnostic).toStdString();
}

TEST(MacVisualImageAccess, EveryStartedAccessIsStoppedLastStartedFirst)
{
    ImageFolder folder;
    folder.write(QStringLiteral("img.png"), pngHeader(10, 10));
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/first"));
    const QUrl refused = QUrl::fromLocalFile(QStringLiteral("/refused"));
    const QUrl last = QUrl::fromLocalFile(QStringLiteral("/last"));
    const QUrl image = folder.url(QStringLiteral("img.png"));
    const QUrl missing = folder.url(QStringLiteral("missing.png"));
    const struct {
        const char* destination;
        bool withBase;
        QList<QUrl> started;
        QList<QUrl> stopped;
    } cases[] = {
        {"img.png", true, {first, refused, last, image}, {image, last, first}},
        {"missing.png", true, {first, refused, last, missing}, {missing, last, first}},
        // Nothing to resolve against: the folders' accesses end all the same.
        {"img.png", false, {first, refused, last}, {last, first}},
        // Rejected before any access starts.
        {"https://example.com/a.png", true, {}, {}},
        {"//img.png", true, {}, {}},
    };
    for (const auto& c : cases) {
        QList<QUrl> started;
        QList<QUrl> stopped;
        const AccessScope scope{[&](const QUrl& url) {
                                    started.append(url);
                                    return url != refused;
                                },
                                [&](const QUrl& url) { stopped.append(url); }};
        MacVisualImageResourceContext context{std::nullopt, {first, refused, last}, 3};
        if (c.withBase)
            context.baseURL = QUrl::fromLocalFile(folder.dir.path());
        diagnoseAccess(QString::fromUtf8(c.destination), context, scope);
        EXPECT_EQ(started, c.started) << c.destination;
        EXPECT_EQ(stopped, c.stopped) << c.destination;
    }
}

TEST(MacVisualImageAccess, PermissionErrorsAreAccessAndPermissionRefusals)
{
    EXPECT_TRUE(isPermissionDeniedError(EACCES));
    EXPECT_TRUE(isPermissionDeniedError(EPERM));
    EXPECT_FALSE(isPermissionDeniedError(ENOENT));
    EXPECT_FALSE(isPermissionDeniedError(0));
}

} // namespace
} // namespace lumaroo
