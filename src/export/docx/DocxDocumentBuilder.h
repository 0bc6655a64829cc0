#pragma once

#include "export/docx/DocxPackageParts.h"
#include "markdown/convert/MarkdownTableModel.h"
#include "platform/time/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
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

// One picture embedded in the package, stored as "word/media/" + fileName.
struct ImageResource {
    QString relationshipID;
    QString fileName;
    QString contentType;
    QByteArray data;
    std::int64_t widthEMU = 0;
    std::int64_t heightEMU = 0;
    QString altText;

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
    // ZipArchiveError.
    QByteArray build();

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

} // namespace lumaroo
