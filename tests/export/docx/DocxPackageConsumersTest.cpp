/*
 * Hands an exported .docx package to programs that know nothing of the exporter and judges it by
 * what they make of it. The fixture exports one Markdown document with a picture into a temporary
 * folder and keeps the result twice, as bytes in memory and as a file on disk. The tests pass the
 * file to external tools through a helper that collects the exit code and the printed text, then
 * compare that with the bytes or with expected texts. A test whose tools are not installed is
 * skipped, so the suite also runs on a bare machine.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "export/docx/DocxTestSupport.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// The defaults describe a program that could not be started: not finished and exit code -1, so a
// check of either one fails.
struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs a consumer to its end; the generous limit only stops a hung program from hanging the suite.
ProcessResult run(const QString& program, const QStringList& arguments, int limitMilliseconds = 120'000)
{
    QProcess process;
    // Error messages land in the same text as normal output, so a failed expectation that prints
    // the output also shows why the tool complained.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted()) {
        return result;
    }
    result.finished = process.waitForFinished(limitMilliseconds);
    if (!result.finished) {
        // kill() does not wait for the end. The second wait collects the dead process, so that its
        // QProcess is not destroyed while it still runs.
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

bool available(const char* program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

// ASSERT_TRUE needs a function returning void and leaves only this function: the caller goes on
// after a failed open, with the failure recorded. The file is closed by its destructor, so its
// bytes are on disk when the caller continues.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Holds one sample of each construct that the conversion test looks for. The front matter is there
// to be absent from the result, and the ordered list begins at 3 to show that a start number
// survives. The picture's path is relative to the folder given to the export.
const QString richDocument =
    QStringLiteral("---\ntitle: hidden front matter\n---\n"
                   "# Quarterly Report\n"
                   "Intro with **bold**, *italic*, `code` and a [reference link](https://example.org/report?a=1&b=2).\n"
                   "## 中文小节\n"
                   "这是一段中文文字。\n"
                   "3. third item\n"
                   "4. fourth item\n"
                   "- bullet item\n"
                   "  - nested bullet\n"
                   "- [x] finished task\n"
                   "- [ ] open task\n"
                   "> quoted wisdom\n"
                   "```\n"
                   "int main() { return 0; }\n"
                   "```\n"
                   "| Name | Value |\n"
                   "|:--|--:|\n"
                   "| alpha | 42 |\n"
                   "![diagram](pictures/chart.png)\n"
                   "Closing paragraph.\n");

class DocxPackageConsumers : public ::testing::Test {
protected:
    // The picture is written before the export, because the Markdown refers to it by a path inside
    // the folder.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("pictures")));
        QImage chart(120, 80, QImage::Format_RGB32);
        chart.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, which ends the painting
        // before the image is encoded.
        QPainter(&chart).fillRect(10, 10, 50, 60, Qt::darkBlue);
        writeFile(m_folder.filePath("pictures/chart.png"), encodedImage(chart, "png"));

        ManualClock clock;
        m_package = exportDocx(richDocument, m_folder.path(), clock);
        m_path = m_folder.filePath("report.docx");
        writeFile(m_path, m_package);
    }

    TemporaryDirectory m_folder;
    // The bytes are the reference for what another program reads from the file at m_path.
    QByteArray m_package;
    QString m_path;
};

} // namespace

TEST_F(DocxPackageConsumers, UnzipAcceptsThePackage)
{
    if (!available("unzip")) {
        GTEST_SKIP() << "unzip is not installed (scripts/install-deps)";
    }
    // With -t, unzip reads the entries and checks their CRCs without extracting anything.
    const ProcessResult result = run(QStringLiteral("unzip"), {QStringLiteral("-t"), m_path});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("No errors detected"))) << result.output.toStdString();
}

TEST_F(DocxPackageConsumers, PythonZipfileReadsEveryEntryBackUnchanged)
{
    if (!available("python3")) {
        GTEST_SKIP() << "python3 is not installed (scripts/install-deps)";
    }
    // testzip() returns None when the CRCs of all entries match. A failed assert ends Python with
    // a non-zero exit code, so the script's own checks reach the test through exitCode.
    const QString script = QStringLiteral("import sys, zipfile, hashlib\n"
                                          "z = zipfile.ZipFile(sys.argv[1])\n"
                                          "assert z.testzip() is None\n"
                                          "for i in z.infolist():\n"
                                          "    assert i.compress_type == zipfile.ZIP_STORED\n"
                                          "    print(i.filename, hashlib.sha256(z.read(i)).hexdigest())\n");
    const ProcessResult result = run(QStringLiteral("python3"), {QStringLiteral("-c"), script, m_path});
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();

    QStringList expected;
    const QMap<QString, QByteArray> entries = storedZipEntries(m_package);
    // infolist() keeps the order of the archive's directory, while a QMap iterates sorted by key.
    // The names therefore come from the separate list, and the map only supplies the bytes.
    for (const QString& name : storedZipEntryNames(m_package)) {
        expected << name + QLatin1Char(' ') +
                        QString::fromLatin1(
                            QCryptographicHash::hash(entries[name], QCryptographicHash::Sha256).toHex());
    }
    // Without trimmed() the last newline would give split() an extra empty element and the lists
    // would differ.
    EXPECT_EQ(result.output.trimmed().split(QLatin1Char('\n')), expected);
    EXPECT_EQ(expected.size(), 8); // six fixed parts, the numbering and one picture
}

TEST_F(DocxPackageConsumers, LibreOfficeConvertsTheRichDocument)
{
    if (!available("soffice") || !available("pdftotext") || !available("pdfinfo") || !available("pdfimages")) {
        GTEST_SKIP() << "LibreOffice Writer or poppler-utils is not installed (scripts/install-deps)";
    }
    // A profile of its own keeps the conversion apart from the user's settings and from a
    // LibreOffice already running, which would otherwise take over the request.
    TemporaryDirectory profile;
    const ProcessResult conversion = run(
        QStringLiteral("soffice"),
        {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + profile.path(),
         QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), m_folder.path(), m_path});
    ASSERT_TRUE(conversion.finished) << "soffice did not finish";
    ASSERT_EQ(conversion.exitCode, 0) << conversion.output.toStdString();
    // soffice also exits 0 when it could not load the file: only the PDF proves it did.
    const QString pdf = m_folder.filePath("report.pdf");
    ASSERT_TRUE(QFile::exists(pdf)) << conversion.output.toStdString();

    // The final "-" sends the text to standard output, where run() collects it.
    const ProcessResult text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    const QStringList inOrder{"Quarterly Report",
                              "Intro with bold",
                              "reference link",
                              "中文小节",
                              "这是一段中文文字",
                              "3.",
                              "third item",
                              "4.",
                              "fourth item",
                              "bullet item",
                              "nested bullet",
                              "\u2611 finished task",
                              "\u2610 open task",
                              "quoted wisdom",
                              "int main() { return 0; }",
                              "Name",
                              "Value",
                              "alpha",
                              "42",
                              "Closing paragraph."};
    // Searching on from the end of the last hit checks the order as well: if "3." is found at 100,
    // "third item" is sought from 102. A missing text leaves the position alone, so it does not
    // make the later ones fail too.
    qsizetype position = 0;
    for (const QString& expected : inOrder) {
        const qsizetype found = text.output.indexOf(expected, position);
        EXPECT_GE(found, 0) << "missing or out of order: " << expected.toStdString() << "\n"
                            << text.output.toStdString();
        if (found >= 0) {
            position = found + expected.size();
        }
    }
    EXPECT_FALSE(text.output.contains(QStringLiteral("hidden front matter")));

    const ProcessResult info = run(QStringLiteral("pdfinfo"), {pdf});
    // Word measures pages in twentieths of a point: 12240 / 20 = 612 and 15840 / 20 = 792.
    EXPECT_TRUE(info.output.contains(QStringLiteral("612 x 792 pts"))) << info.output.toStdString();

    const ProcessResult images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    const QStringList rows = images.output.trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(rows.size(), 3) << images.output.toStdString(); // two header lines and one image
}
