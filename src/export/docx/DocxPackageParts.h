#pragma once

#include <QString>

namespace lumaroo {

// One relationship of the main document part; `id` is "rId" and its position from 1.
struct DocxRelationship {
    QString id;
    QString type;
    QString target;
    bool isExternal = false;

    bool operator==(const DocxRelationship&) const = default;
};

namespace DocxRelationshipType {
QString officeDocument();
QString coreProperties();
QString extendedProperties();
QString image();
QString hyperlink();
QString numbering();
} // namespace DocxRelationshipType

namespace DocxNamespace {
QString contentTypes();
QString packageRelationships();
QString coreProperties();
QString extendedProperties();
QString documentPropertiesVariantTypes();
QString relationships();
QString wordprocessingML();
QString wordprocessingDrawing();
QString drawingML();
QString picture();
} // namespace DocxNamespace

// Text for XML content or, with `escapeQuotes`, for attribute values. Characters that XML 1.0 does not
// allow are dropped rather than reported, so no text can break the part.
QString xmlEscaped(QStringView text, bool escapeQuotes);

// The XML declaration every part begins with, followed by one line feed.
QString xmlDeclaration();

QString relationshipXML(const DocxRelationship& relationship);
QString packageRelationshipsXML();
QString applicationPropertiesXML();
// The document part around the body blocks, with the fixed US Letter section last.
QString documentXML(const QString& body);

} // namespace lumaroo
