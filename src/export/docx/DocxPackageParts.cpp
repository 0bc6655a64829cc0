/*
 * Builds the XML text of a .docx package's parts: content types, relationships, properties,
 * numbering and the frame around the document body. The free functions depend on their arguments
 * alone, while the DocxDocumentBuilder methods serialise what the builder has collected.
 * addRelationship hands out the ids that body markup refers to, and documentRelationshipsXML later
 * writes the same list. The const methods read the builder's state at the moment of the call, so
 * they belong after the body is finished; anything registered later would be missing from their
 * output.
 */
#include "export/docx/DocxPackageParts.h"

#include "export/docx/DocxDocumentBuilder.h"

#include <map>

namespace lumaroo {

namespace {

// Common prefix of the relationship types and namespaces below. Consumers compare these strings
// character by character, so even a changed slash makes a part unrecognisable. It is a
// namespace-scope object, so the functions using it should not be called from another file's
// static initialisers, which could run first.
const QString transitional = QStringLiteral("http://schemas.openxmlformats.org");

QString officeRelationshipType(const char* name)
{
    return transitional + QStringLiteral("/officeDocument/2006/relationships/") + QLatin1String(name);
}

// Expects a whole scalar, not a UTF-16 unit: surrogate values would pass this test, so xmlEscaped
// has to pair or drop them beforehand.
bool isXMLCharacter(char32_t scalar)
{
    if (scalar == 0x09 || scalar == 0x0A || scalar == 0x0D) {
        return true;
    }
    return scalar >= 0x20 && scalar != 0xFFFE && scalar != 0xFFFF;
}

} // namespace

namespace DocxRelationshipType {
QString officeDocument()
{
    return officeRelationshipType("officeDocument");
}
QString coreProperties()
{
    // This type lies in the package branch rather than under officeDocument, so
    // officeRelationshipType cannot build it.
    return transitional + QStringLiteral("/package/2006/relationships/metadata/core-properties");
}
QString extendedProperties()
{
    return officeRelationshipType("extended-properties");
}
QString image()
{
    return officeRelationshipType("image");
}
QString hyperlink()
{
    return officeRelationshipType("hyperlink");
}
QString numbering()
{
    return officeRelationshipType("numbering");
}
} // namespace DocxRelationshipType

namespace DocxNamespace {
QString contentTypes()
{
    return transitional + QStringLiteral("/package/2006/content-types");
}
QString packageRelationships()
{
    return transitional + QStringLiteral("/package/2006/relationships");
}
// Names the elements inside the part. The relationship type of the same name has an extra
// "relationships" segment, and the two are not interchangeable.
QString coreProperties()
{
    return transitional + QStringLiteral("/package/2006/metadata/core-properties");
}
QString extendedProperties()
{
    return transitional + QStringLiteral("/officeDocument/2006/extended-properties");
}
QString documentPropertiesVariantTypes()
{
    return transitional + QStringLiteral("/officeDocument/2006/docPropsVTypes");
}
// Namespace of the r: attributes with which document markup cites a relationship id;
// packageRelationships() is the one for the relationship parts themselves.
QString relationships()
{
    return transitional + QStringLiteral("/officeDocument/2006/relationships");
}
QString wordprocessingML()
{
    return transitional + QStringLiteral("/wordprocessingml/2006/main");
}
QString wordprocessingDrawing()
{
    return transitional + QStringLiteral("/drawingml/2006/wordprocessingDrawing");
}
QString drawingML()
{
    return transitional + QStringLiteral("/drawingml/2006/main");
}
QString picture()
{
    return transitional + QStringLiteral("/drawingml/2006/picture");
}
} // namespace DocxNamespace

// Walks the text by scalar and copies, replaces or drops each one. Escaping is not idempotent: a
// second pass turns "&amp;" into "&amp;amp;", so text must go through here exactly once.
QString xmlEscaped(QStringView text, bool escapeQuotes)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text[index];
        char32_t scalar = c.unicode();
        qsizetype units = 1;
        // A pair is tested as one scalar: D83D DE00 becomes 1F600 with units = 2. The bounds check
        // keeps a high surrogate at the very end from reading past the text; it falls to the
        // branch below.
        if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, text[index + 1]);
            units = 2;
        } else if (c.isSurrogate()) {
            continue; // a lone surrogate is no scalar and could not be written as UTF-8
        }
        if (!isXMLCharacter(scalar)) {
            continue;
        }
        switch (scalar) {
        case U'&':
            result += QLatin1String("&amp;");
            break;
        case U'<':
            result += QLatin1String("&lt;");
            break;
        case U'>':
            result += QLatin1String("&gt;");
            break;
        case U'"':
            // Quotes are legal as they are in element content and only end a value inside an
            // attribute.
            result += escapeQuotes ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        case U'\'':
            result += escapeQuotes ? QStringLiteral("&apos;") : QStringLiteral("'");
            break;
        default:
            result += text.mid(index, units);
        }
        // The loop adds one itself, so this skips just the second half of a pair.
        index += units - 1;
    }
    return result;
}

QString xmlDeclaration()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
}

// The id goes in unescaped and must therefore be plain, as the "rId" numbers are. Type and target
// are escaped because a link may hold an ampersand: "?a=1&b=2" is written as "?a=1&amp;b=2".
QString relationshipXML(const DocxRelationship& relationship)
{
    QString xml = QStringLiteral("<Relationship Id=\"") + relationship.id + QStringLiteral("\" Type=\"") +
                  xmlEscaped(relationship.type, true) + QStringLiteral("\" Target=\"") +
                  xmlEscaped(relationship.target, true) + QLatin1Char('"');
    // Without TargetMode a target counts as internal and is resolved as a part of the package, so
    // a web link needs the attribute.
    if (relationship.isExternal) {
        xml += QStringLiteral(" TargetMode=\"External\"");
    }
    return xml + QStringLiteral("/>");
}

// These ids are separate from those of addRelationship: each relationships part is its own scope,
// so rId1 can occur in both. The targets are relative to the package root.
QString packageRelationshipsXML()
{
    return xmlDeclaration() + QStringLiteral("<Relationships xmlns=\"") + DocxNamespace::packageRelationships() +
           QStringLiteral("\">") +
           relationshipXML({QStringLiteral("rId1"), DocxRelationshipType::officeDocument(),
                            QStringLiteral("word/document.xml"), false}) +
           relationshipXML({QStringLiteral("rId2"), DocxRelationshipType::coreProperties(),
                            QStringLiteral("docProps/core.xml"), false}) +
           relationshipXML({QStringLiteral("rId3"), DocxRelationshipType::extendedProperties(),
                            QStringLiteral("docProps/app.xml"), false}) +
           QStringLiteral("</Relationships>");
}

QString applicationPropertiesXML()
{
    return xmlDeclaration() + QStringLiteral("<Properties xmlns=\"") + DocxNamespace::extendedProperties() +
           QStringLiteral("\" xmlns:vt=\"") + DocxNamespace::documentPropertiesVariantTypes() +
           QStringLiteral("\"><Application>Lumaroo Markdown</Application></Properties>");
}

// The body is inserted verbatim, so it must already be well-formed markup with its text escaped.
QString documentXML(const QString& body)
{
    // The root declares the prefixes r, w, wp, a and pic, so body blocks can use them without
    // declaring them again.
    const QString opening =
        xmlDeclaration() + QStringLiteral("<w:document xmlns:r=\"") + DocxNamespace::relationships() +
        QStringLiteral("\" xmlns:w=\"") + DocxNamespace::wordprocessingML() + QStringLiteral("\" xmlns:wp=\"") +
        DocxNamespace::wordprocessingDrawing() + QStringLiteral("\" xmlns:a=\"") + DocxNamespace::drawingML() +
        QStringLiteral("\" xmlns:pic=\"") + DocxNamespace::picture() + QStringLiteral("\"><w:body>");
    // Measures are twentieths of a point, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches,
    // and one-inch margins leave 9360, or 6.5 inches, for text. The section properties have to be
    // the last child of the body.
    const QString closing =
        QStringLiteral("<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                       "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
                       "</w:sectPr></w:body></w:document>");
    // The body may be tens of megabytes: it is copied once.
    QString xml;
    xml.reserve(opening.size() + body.size() + closing.size());
    xml += opening;
    xml += body;
    xml += closing;
    return xml;
}

} // namespace lumaroo

// ---- Parts that depend on what the body collected ------------------------------------------------

namespace lumaroo {

// Returns the id for a target, registering it on first use. Repeating the same type, target and
// mode gives back the earlier id, so a link used ten times takes one entry.
QString DocxDocumentBuilder::addRelationship(const QString& type, const QString& target, bool isExternal)
{
    // The target comes last, after a line feed and a one-character flag, so nothing in it can be
    // mistaken for another field. The flag keeps an internal and an external target of the same
    // text apart.
    const QString key = type + QLatin1Char('\n') + (isExternal ? QLatin1Char('1') : QLatin1Char('0')) + target;
    if (const auto existing = m_relationshipIDs.constFind(key); existing != m_relationshipIDs.constEnd()) {
        return *existing;
    }
    // Computed before the append: with three entries stored, the new one is rId4. Ids stay unique
    // only as long as entries are never removed from the list.
    const QString id = QStringLiteral("rId") + QString::number(m_relationships.size() + 1);
    m_relationships.append({id, type, target, isExternal});
    m_relationshipIDs.insert(key, id);
    return id;
}

QString DocxDocumentBuilder::documentRelationshipsXML() const
{
    QString xml = xmlDeclaration() + QStringLiteral("<Relationships xmlns=\"") + DocxNamespace::packageRelationships() +
                  QStringLiteral("\">");
    for (const DocxRelationship& relationship : m_relationships) {
        xml += relationshipXML(relationship);
    }
    return xml + QStringLiteral("</Relationships>");
}

QString DocxDocumentBuilder::contentTypesXML() const
{
    // One Default per extension, with the content type of its first image.
    std::map<QString, QString> firstContentTypeByExtension;
    for (const ImageResource& image : m_images) {
        // Takes what follows the last dot in lower case, so "a.b.PNG" gives "png". Extensions
        // match without regard to case, and "PNG" beside "png" would declare the same one twice.
        const QString extension = image.fileName.section(QLatin1Char('.'), -1).toLower();
        // emplace leaves an existing entry alone, which is what lets the first image decide.
        firstContentTypeByExtension.emplace(extension, image.contentType);
    }
    QStringList imageDefaults;
    for (const auto& [extension, contentType] : firstContentTypeByExtension) {
        imageDefaults << QStringLiteral("<Default Extension=\"") + xmlEscaped(extension, true) +
                             QStringLiteral("\" ContentType=\"") + xmlEscaped(contentType, true) +
                             QStringLiteral("\"/>");
    }
    imageDefaults.sort();

    // A Default covers parts by extension and an Override a single part by its full path. The
    // Override wins, so document.xml gets its own type instead of the generic one for xml.
    QString xml = xmlDeclaration() + QStringLiteral("<Types xmlns=\"") + DocxNamespace::contentTypes() +
                  QStringLiteral("\"><Default Extension=\"rels\" "
                                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>") +
                  imageDefaults.join(QString()) +
                  QStringLiteral("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                 "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>");
    if (usesNumbering()) {
        xml += QStringLiteral("<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>");
    }
    return xml + QStringLiteral("<Override PartName=\"/docProps/core.xml\" "
                                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                                "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
                                "vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>");
}

QString DocxDocumentBuilder::corePropertiesXML() const
{
    // Converted to UTC before formatting, because the pattern carries no zone and the Z is simply
    // appended: 14:05:09 at +02:00 becomes 12:05:09Z. The clock is read once, so created and
    // modified are identical.
    const QString time = m_clock.now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    return xmlDeclaration() + QStringLiteral("<cp:coreProperties xmlns:cp=\"") + DocxNamespace::coreProperties() +
           QStringLiteral(
               "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Lumaroo Markdown"
               "</dc:creator><cp:lastModifiedBy>Lumaroo Markdown</cp:lastModifiedBy>"
               "<dcterms:created xsi:type=\"dcterms:W3CDTF\">") +
           time + QStringLiteral("</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">") + time +
           QStringLiteral("</dcterms:modified></cp:coreProperties>");
}

namespace {

// Writes one list level, with level counted from 0. The left indent is 360 twentieths of a point
// per step: 360 for level 0, 720 for level 1. The marker hangs back from there, so a level 0
// bullet with hanging 180 starts at 180. The text is not escaped, so callers must pass none of
// XML's special characters.
QString levelXML(int level, const char* format, const QString& text, const char* hanging)
{
    return QStringLiteral("<w:lvl w:ilvl=\"") + QString::number(level) +
           QStringLiteral("\"><w:start w:val=\"1\"/><w:numFmt w:val=\"") + QLatin1String(format) +
           QStringLiteral("\"/><w:lvlText w:val=\"") + text +
           QStringLiteral("\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"") + QString::number(360 * level + 360) +
           QStringLiteral("\" w:hanging=\"") + QLatin1String(hanging) + QStringLiteral("\"/></w:pPr></w:lvl>");
}

QString decimalLevelXML(int level)
{
    // The placeholder counts levels from 1 while ilvl counts from 0, so level 0 gets "%1." and
    // level 1 gets "%2.".
    return levelXML(level, "decimal", QStringLiteral("%") + QString::number(level + 1) + QLatin1Char('.'), "270");
}

} // namespace

// Two abstract definitions, 0 for bullets and 1 for decimals, are written whatever the document
// uses; the w:num instances after them are what paragraphs refer to. The schema wants every
// abstractNum before the first num.
QString DocxDocumentBuilder::numberingXML() const
{
    QString xml = xmlDeclaration() + QStringLiteral("<w:numbering xmlns:w=\"") + DocxNamespace::wordprocessingML() +
                  QStringLiteral("\"><w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType "
                                 "w:val=\"hybridMultilevel\"/>") +
                  levelXML(0, "bullet", QStringLiteral("\u2022"), "180") +
                  levelXML(1, "bullet", QStringLiteral("\u25E6"), "180") +
                  QStringLiteral("</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType "
                                 "w:val=\"hybridMultilevel\"/>") +
                  decimalLevelXML(0) + decimalLevelXML(1) + QStringLiteral("</w:abstractNum>");
    // All bullet lists share numId 1, so no ordered list may carry that id.
    if (m_usesBulletList) {
        xml += QStringLiteral("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    }
    // Each ordered list has its own instance with a start override; sharing one would let a later
    // list continue the earlier count. A list starting at 5 shows 5., 6. and so on, while its
    // nested level starts at 1.
    for (const DocxOrderedListNumbering& list : m_orderedListNumIDs) {
        xml +=
            QStringLiteral("<w:num w:numId=\"") + QString::number(list.id) +
            QStringLiteral("\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"") +
            QString::number(list.start) +
            QStringLiteral("\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"1\"><w:startOverride w:val=\"1\"/>"
                           "</w:lvlOverride></w:num>");
    }
    return xml + QStringLiteral("</w:numbering>");
}

} // namespace lumaroo
