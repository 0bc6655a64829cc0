#pragma once

#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include <QString>

namespace lumaroo {

class AppLocalization;

// The title of a part of a journal record that can be exported ("file.recovery.part." + its case name),
// for the recovery manager's export menu.
QString fileRecoveryPartTitle(MarkdownPendingSaveJournal::ExportPart part);

// A byte count as the desktop's file manager writes it (decimal units), in the interface language's
// locale: what the rows, the capacity line and the removal question show.
QString fileRecoveryByteCountText(qint64 bytes, const AppLocalization& localization);

} // namespace lumaroo
