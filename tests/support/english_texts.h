#pragma once

// The English texts of the translation files, loaded once per test run.

#include "services/translation_service.h"
#include "utils/language_constants.h"
#include "utils/translation_lookup.h"

namespace test_support {

inline TranslateFn english() {
    static const bool loaded = [] {
        TranslationService::loadTranslations();
        return true;
    }();
    (void)loaded;
    return TranslationService::lookupFor([] { return language_constants::LocaleTag(QStringLiteral("en")); });
}

}  // namespace test_support
