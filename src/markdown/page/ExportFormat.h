#pragma once

#include "platform/localization/Localization.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace lumaroo {

// The kinds of file the active document exports to. Menus and the export panel list them in this order.
enum class ExportFormat { html, pdf, longImage, docx };

inline constexpr std::array<ExportFormat, 4> exportFormatAllCases{ExportFormat::html, ExportFormat::pdf,
                                                                  ExportFormat::longImage, ExportFormat::docx};

// The raw value is also the identity that menu items carry.
QString exportFormatRawValue(ExportFormat format);
// Exact match only: letter case counts.
std::optional<ExportFormat> exportFormatFromRawValue(const QString& rawValue);

QString exportFormatTitleKey(ExportFormat format);
QString exportFormatTitle(ExportFormat format,
                          const std::function<QString(const QString&)>& lookup = lumaroo::localizedString);
// What the default file name ends with, after a ".": the long image is a "png".
QString exportFormatFileExtension(ExportFormat format);
// The symbol beside the format in menus and in the export panel.
QString exportFormatSymbolName(ExportFormat format);

// The save dialog's name filters: exactly one per format, so the dialog always offers a type.
QStringList exportFormatContentTypes(ExportFormat format);

} // namespace lumaroo
