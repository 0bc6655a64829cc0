/*
 * Compares the XML parts of a built package with literal texts, so that even a changed attribute
 * order is noticed. A helper builds the package from Markdown, unpacks it and returns a map from
 * part name to text, which means the tests see what a reader of the file would see. The clock is
 * set by hand, since the time ends up in the core properties. The tests go from a document with no
 * extras through pictures, links and lists to the comparison of repeated exports.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "export/docx/DocxTestSupport.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// The newline after the declaration belongs to the expected text of the parts compared below.
const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString fixedDefaults = QStringLiteral(
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
const QString documentOverride = QStringLiteral(
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>");
// Expected only where the document has a list. It stands between the override of the document and
// those of the properties, and since whole texts are compared, that place matters.
const QString numberingOverride =
    QStringLiteral("<Override PartName=\"/word/numbering.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>");
const QString propertiesOverrides =
    QStringLiteral("<Override PartName=\"/docProps/core.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                   "<Override PartName=\"/docProps/app.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>");

// The 700 milliseconds are deliberate: the core properties are expected to say 13:21:20Z, so the
// fraction must be dropped and not rounded up to 21.
QDateTime fixedTime()
{
    return QDateTime(QDate(2026, 12, 10), QTime(13, 21, 20, 700), Qt::UTC);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds the package and decodes its entries as UTF-8. For a picture this loses information,
// because invalid bytes become replacement characters: a media entry in this map shows that the
// part exists, not that its bytes are right.
QMap<QString, QString> parts(const QString& markdown, const std::optional<QString>& directory, const QDateTime& time)
{
    ManualClock clock(time);
    DocxDocumentBuilder builder(markdown, directory, clock);
    QMap<QString, QString> texts;
    const QMap<QString, QByteArray> entries = storedZipEntries(builder.build());
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        texts.insert(entry.key(), QString::fromUtf8(entry.value()));
    }
    return texts;
}

} // namespace

// Without a list or a picture there must be no numbering part, no media and no content type for
// them.
TEST(DocxPackageParts, APlainDocumentHasOnlyTheFixedParts)
{
    const QMap<QString, QString> texts = parts(QStringLiteral("Hello"), std::nullopt, fixedTime());
    // QMap returns its keys sorted by character code, not in package order: "[" comes before "_"
    // and "_" before "d", so word/_rels/document.xml.rels precedes word/document.xml.
    EXPECT_EQ(texts.keys(), (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                         "word/_rels/document.xml.rels", "word/document.xml"}));
    EXPECT_EQ(texts["[Content_Types].xml"],
              declaration +
                  QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">") +
                  fixedDefaults + documentOverride + propertiesOverrides + QStringLiteral("</Types>"));
    // A document that refers to nothing still has its relationships part, with an empty element
    // written as a start and an end tag.
    EXPECT_EQ(texts["word/_rels/document.xml.rels"],
              declaration + QStringLiteral("<Relationships "
                                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                           "</Relationships>"));
    // A reader finds the document and both property parts through these three entries. Their
    // targets are relative to the package root and so lack the "word/" prefix only where the part
    // lies elsewhere.
    EXPECT_EQ(
        texts["_rels/.rels"],
        declaration +
            QStringLiteral(
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
                "Target=\"docProps/app.xml\"/></Relationships>"));
    // Both dates come from the one clock value and are therefore equal.
    EXPECT_EQ(
        texts["docProps/core.xml"],
        declaration +
            QStringLiteral(
                "<cp:coreProperties "
                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Lumaroo Markdown</dc:creator>"
                "<cp:lastModifiedBy>Lumaroo Markdown</cp:lastModifiedBy><dcterms:created "
                "xsi:type=\"dcterms:W3CDTF\">2026-12-10T13:21:20Z</dcterms:created><dcterms:modified "
                "xsi:type=\"dcterms:W3CDTF\">2026-12-10T13:21:20Z</dcterms:modified></cp:coreProperties>"));
    EXPECT_EQ(texts["docProps/app.xml"],
              declaration +
                  QStringLiteral("<Properties "
                                 "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                                 "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                                 "<Application>Lumaroo Markdown</Application></Properties>"));
    // The prefixes for drawings and pictures are declared on the root element even though this
    // document has no picture, so the start of the part does not depend on the content.
    EXPECT_TRUE(texts["word/document.xml"].startsWith(
        declaration +
        QStringLiteral("<w:document "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>")));
    // The section properties have to be the last child of the body. The margins of 1440 twentieths
    // of a point are 72 points, or one inch, which leaves 12240 - 2 * 1440 = 9360 for the text.
    EXPECT_TRUE(texts["word/document.xml"].endsWith(QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
        "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>")));
}

// Ids are given at first use: a.png gets rId1, the link rId2 and b.JPG rId3. The numbering comes
// last as rId4, although the list stands before b.JPG in the text. The second a.png and the second
// link add nothing, as their targets already have an id.
TEST(DocxPackageParts, ImageLinkAndListGetRelationshipsInOrderOfUse)
{
    TemporaryDirectory folder;
    // The pixels are left unset, because only the names, types and references of the pictures are
    // checked.
    writeFile(folder.filePath("a.png"), encodedImage(QImage(4, 4, QImage::Format_RGB32), "png"));
    // The upper-case extension must come out in lower case, both in the name of the media part and
    // in the content types.
    writeFile(folder.filePath("b.JPG"), encodedImage(QImage(4, 4, QImage::Format_RGB32), "jpeg"));
    // The apostrophe and the ampersand have to be escaped where they end up in XML attributes, as
    // &apos; in the description and &amp; in the link's target.
    const QString markdown = QStringLiteral(
        "![it's](a.png) [x](https://x.org/?a=1&b=2)\n- item\n![](b.JPG) ![again](a.png)\n[x](https://x.org/?a=1&b=2)");
    const QMap<QString, QString> texts = parts(markdown, folder.path(), fixedTime());

    EXPECT_EQ(
        texts["word/_rels/document.xml.rels"],
        declaration +
            QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                           "Target=\"media/image1.png\"/><Relationship Id=\"rId2\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                           "Target=\"https://x.org/?a=1&amp;b=2\" TargetMode=\"External\"/><Relationship Id=\"rId3\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                           "Target=\"media/image2.jpg\"/><Relationship Id=\"rId4\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
                           "Target=\"numbering.xml\"/></Relationships>"));
    // One default per picture extension follows the fixed ones. Here jpg stands before png
    // although the PNG is used first, so this is not the order of use.
    EXPECT_EQ(texts["[Content_Types].xml"],
              declaration +
                  QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">") +
                  fixedDefaults +
                  QStringLiteral("<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/><Default Extension=\"png\" "
                                 "ContentType=\"image/png\"/>") +
                  documentOverride + numberingOverride + propertiesOverrides + QStringLiteral("</Types>"));
    const QString document = texts["word/document.xml"];
    // The drawing's id counts drawings, while its name follows the media part. Three drawings
    // share two pictures, so the third has id 3 but is named image1.png again.
    EXPECT_TRUE(document.contains(QStringLiteral("<wp:docPr id=\"1\" name=\"image1.png\" descr=\"it&apos;s\"/>")));
    // The picture shown again is the same media part through the same relationship, in a drawing of its own.
    EXPECT_TRUE(document.contains(QStringLiteral("<wp:docPr id=\"3\" name=\"image1.png\" descr=\"again\"/>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<a:blip r:embed=\"rId3\"/>")));
    // Two drawings embed rId1, one for each appearance of a.png.
    EXPECT_EQ(document.count(QStringLiteral("<a:blip r:embed=\"rId1\"/>")), 2);
    // Six fixed parts, the numbering and two pictures. Storing a.png a second time would make ten.
    EXPECT_EQ(texts.count(), 9);
    EXPECT_TRUE(texts.contains("word/media/image2.jpg"));
}

// "3. a" and "4. b" form one list that starts at 3; the line of text ends it, so "1. c" opens
// another. That gives two instances, numbered 2 and 3. The bullet definition is expected even
// though the document has no bullet list.
TEST(DocxPackageParts, NumberingHoldsBothAbstractListsAndOneInstancePerOrderedList)
{
    const QMap<QString, QString> texts = parts(QStringLiteral("3. a\n4. b\ntext\n1. c"), std::nullopt, fixedTime());
    // Gives the expected XML of one list level. The left indent grows by 360 per level, so level 0
    // has 360 and level 1 has 720.
    auto level = [](int ilvl, const char* format, const QString& text, int hanging) {
        // Concatenated: the level texts hold "%1" themselves.
        return QStringLiteral("<w:lvl w:ilvl=\"") + QString::number(ilvl) +
               QStringLiteral("\"><w:start w:val=\"1\"/><w:numFmt w:val=\"") + QLatin1String(format) +
               QStringLiteral("\"/><w:lvlText w:val=\"") + text +
               QStringLiteral("\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"") +
               QString::number(360 * ilvl + 360) + QStringLiteral("\" w:hanging=\"") + QString::number(hanging) +
               QStringLiteral("\"/></w:pPr></w:lvl>");
    };
    // Lists that share an abstract definition would count on from one another; the start override
    // makes the list begin at its own number. The nested level restarts at 1 whatever the outer
    // start is.
    auto instance = [](int id, int start) {
        return QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
                              "<w:startOverride w:val=\"%2\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"1\">"
                              "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>")
            .arg(id)
            .arg(start);
    };
    // The abstract definitions must come before the instances that refer to them. For this
    // document the instances are instance(2, 3), the list from 3, and instance(3, 1), the list
    // from 1.
    EXPECT_EQ(
        texts["word/numbering.xml"],
        declaration +
            QStringLiteral("<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>") +
            level(0, "bullet", QStringLiteral("\u2022"), 180) + level(1, "bullet", QStringLiteral("\u25E6"), 180) +
            QStringLiteral("</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType "
                           "w:val=\"hybridMultilevel\"/>") +
            level(0, "decimal", "%1.", 270) + level(1, "decimal", "%2.", 270) + QStringLiteral("</w:abstractNum>") +
            instance(2, 3) + instance(3, 1) + QStringLiteral("</w:numbering>"));
}

// Guards against anything that varies between runs, such as random ids or the order of a hash
// table, slipping into the package.
TEST(DocxPackageParts, TwoExportsDifferOnlyInTheirTime)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("a.png"), encodedImage(QImage(4, 4, QImage::Format_RGB32), "png"));
    const QString markdown = QStringLiteral("# T\n![a](a.png)\n- x\n1. y");
    const QMap<QString, QString> first = parts(markdown, folder.path(), fixedTime());
    // One whole second is the smallest step that can show, as the written time has no fraction.
    const QMap<QString, QString> second = parts(markdown, folder.path(), fixedTime().addSecs(1));
    // A part absent from the second export would be read as an empty string here and so differ
    // from the first.
    for (const QString& name : first.keys()) {
        if (name != QLatin1String("docProps/core.xml")) {
            EXPECT_EQ(first[name], second[name]) << name.toStdString();
        }
    }
    QString core = first["docProps/core.xml"];
    // The replacement changes both the created and the modified time. After it the two texts must
    // be equal, so nothing else in the part may depend on the clock.
    core.replace(QStringLiteral("13:21:20Z"), QStringLiteral("13:21:21Z"));
    EXPECT_EQ(core, second["docProps/core.xml"]);

    // The comparison above sees only decoded texts. This one covers the raw bytes, including the
    // zip headers, the order of the entries and the pictures, which requires both builders to read
    // the same time.
    ManualClock clock(fixedTime());
    DocxDocumentBuilder one(markdown, folder.path(), clock);
    DocxDocumentBuilder two(markdown, folder.path(), clock);
    EXPECT_EQ(one.build(), two.build());
}
