#pragma once

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

namespace lumaroo::test {

// The English string table for the life of one test, so that statuses read as the user reads them;
// afterwards every key stands for itself again, as the other tests expect.
struct EnglishTexts {
    explicit EnglishTexts(const AppLocalization& localization) { localization.installStringTable(); }
    ~EnglishTexts() { installLocalizedStringTable({}); }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;
};

} // namespace lumaroo::test
