#pragma once

#include "export/docx/DocxPackageParts.h"
#include "export/zip/ZipArchiveWriter.h"
#include "markdown/convert/MarkdownTableModel.h"
#include "platform/time/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <utility>

namespace lumaroo {

// The formatting one run carries. Nested spans add flags: a span inside a bold span is bold too.
struct DocxRunStyle {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool monospace = false;
    bool shaded = false; // grey background of inline code
    bool link = false;   // blue underlined hyperlink text

    bool operator==(const DocxRunStyle&) const = default;
};

// One picture embedded in the package, stored once as "word/media/" + fileName however often the
// document shows it. Its bytes are not kept: the archive reads them from the file while it is written
// and takes them only while they are still the bytes checked here (size and CRC-32), so a document that
// shows a large picture many times needs no memory for it.
struct ImageResource {
    QString relationshipID;
    QString fileName;
    QString contentType;
    QString sourcePath;
    qint64 byteCount = 0;
    std::uint32_t checksum = 0; // CRC-32
    std::int64_t widthEMU = 0;
    std::int64_t heightEMU = 0;
    QString altText; // of the first reference

    bool operator==(const ImageResource&) const = default;
};

// A list item recognised in one line.
struct ListItemLine {
    enum class Kind { ordered, task, bullet };

    Kind kind = Kind::bullet;
    int start = 1;        // ordered items
    bool checked = false; // task items
    int level = 0;        // 0 or 1
    QString text;

    bool operator==(const ListItemLine&) const = default;
};

struct DocxHeading {
    int level = 1;
    QString text;
    bool operator==(const DocxHeading&) const = default;
};

// One ordered list's numbering instance.
struct DocxOrderedListNumbering {
    int id = 0;
    int start = 1;
    bool operator==(const DocxOrderedListNumbering&) const = default;
};

// Turns a document's Markdown into a complete .docx package in memory, line by line: every source
// line becomes at most one block. Used once per export; it is a value and touches no shared mutable
// state, so exports may build on worker threads.
class DocxDocumentBuilder final {
public:
    // `documentDirectory` resolves relative image paths; none for a document without a file. The
    // clock gives the core-properties time.
    DocxDocumentBuilder(QString markdown, std::optional<QString> documentDirectory, const Clock& clock);

    // The package bytes. Markdown never makes this fail; an archive beyond a ZIP format limit throws
    // ZipArchiveError, and so does a picture that changed after it was looked at.
    QByteArray build();
    // The same package handed to `output` as it is made; a picture's bytes go from its file to the
    // output in pieces. A picture that can no longer be read throws FileSystemError.
    void build(const ZipArchiveWriter::Output& output);

    // The content of w:body before the section properties. Collects images, relationships and
    // numbering as it goes.
    QString documentBodyXML();

    // Package parts that depend on what the body collected.
    QString addRelationship(const QString& type, const QString& target, bool isExternal);
    QString documentRelationshipsXML() const;
    QString contentTypesXML() const;
    QString corePropertiesXML() const;
    QString numberingXML() const;

    // Block writers.
    static QString paragraphXML(const QString& runs, int spacingAfter);
    QString headingXML(int level, const QString& text);
    QString blockquoteXML(const QString& text);
    QString numberedItemXML(int numberingID, int level, const QString& text);
    QString taskItemXML(const ListItemLine& item);
    static QString codeBlockXML(const QStringList& lines);
    QString tableXML(const MarkdownTableModel& table);
    QString tableCellXML(const QString& text, MarkdownTableAlignment alignment, bool header);

    // Inline runs, links and images.
    QString inlineRunsXML(const QString& text, DocxRunStyle style, int size);
    QString hyperlinkXML(const QString& linkText, const QString& destination, DocxRunStyle style, int size);
    std::optional<QString> imageRunXML(const QString& destination, const QString& altText);

    const QList<ImageResource>& images() const { return m_images; }
    const QList<DocxRelationship>& relationships() const { return m_relationships; }
    const QList<DocxOrderedListNumbering>& orderedListNumIDs() const { return m_orderedListNumIDs; }
    bool usesBulletList() const { return m_usesBulletList; }

private:
    bool usesNumbering() const { return m_usesBulletList || !m_orderedListNumIDs.isEmpty(); }

    QString m_markdown;
    std::optional<QString> m_documentDirectory;
    const Clock& m_clock;
    QList<ImageResource> m_images;
    // Device and inode of each embedded picture's file, so that every reference to one file shares its
    // media part and relationship.
    QHash<QPair<quint64, quint64>, qsizetype> m_imageIndexByFile;
    // Every drawing needs an id of its own, also when it shows a picture already embedded.
    int m_drawingCount = 0;
    QList<DocxRelationship> m_relationships;
    // Type, target and the external flag of each relationship, so that a link used again is found
    // at once rather than by a search of them all.
    QHash<QString, QString> m_relationshipIDs;
    QList<DocxOrderedListNumbering> m_orderedListNumIDs;
    bool m_usesBulletList = false;
};

// The bytes of a DOCX file for a document; meant for a worker thread. Writes nothing: the caller
// writes the bytes where the user chose. The builder's error passes through unchanged.
QByteArray exportDocx(const QString& markdown, const std::optional<QString>& baseDirectory, const Clock& clock);
// Builds the package straight into the file at `path`, written as every export is (writeFileAtomically),
// so that neither the package nor a picture is held in memory whole; meant for a worker thread.
void writeDocxFile(const QString& path, const QString& markdown, const std::optional<QString>& baseDirectory,
                   const Clock& clock);

// Line recognisers.
std::optional<DocxHeading> parseDocxHeading(QStringView trimmedLine);
std::optional<ListItemLine> parseListItemLine(QStringView line);
// The line without leading and trailing spaces (Unicode space separators) and tabs.
QStringView trimmedDocxLine(QStringView line);

// One run, or the empty text for empty text.
QString docxRunXML(const QString& text, DocxRunStyle style, int size);

// Image helpers.
QString cleanLinkDestination(const QString& text);
std::optional<QString> validatedHyperlinkURL(const QString& text);
std::optional<QUrl> resolveImageURL(const QString& destination, const std::optional<QString>& documentDirectory);
QString normalizedImageExtension(const QString& extension);
QString imageContentType(const QString& normalizedExtension);
// Displayed size: 96 dpi, at most 5,600,000 wide and 7,800,000 high, never enlarged.
std::pair<std::int64_t, std::int64_t> imageSizeEMU(const QByteArray& bytes);
// The same from a pixel size, for sizes that no real image has.
std::pair<std::int64_t, std::int64_t> imageSizeEMUForPixels(std::int64_t width, std::int64_t height);
QString drawingXML(const ImageResource& resource, int drawingID);
// Hands the picture's file to `write` in pieces, read without blocking from a regular file only, and
// never more than one byte past its checked size (the archive refuses a picture that changed).
// Throws FileSystemError.
void copyImageFile(const ImageResource& image, const ZipArchiveWriter::Output& write);
// A drawing of the resource described by the alt text of its own reference.
QString drawingXML(const ImageResource& resource, int drawingID, const QString& altText);

} // namespace lumaroo
