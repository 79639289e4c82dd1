#pragma once

// Translated texts by key: the PO files shipped as resources, overridden by the cached dynamic
// texts of the preferences store. Tables are filled at start-up; lookups are plain map reads.
// Pass a key as a QStringLiteral argument of the lookup call, or keep it in a rule table: a
// test scans for both and fails when en.po lacks one.

#include <functional>
#include <utility>

#include <QHash>
#include <QList>
#include <QString>

#include "utils/translation_lookup.h"

class PreferencesStore;

namespace language_constants {
class LocaleTag;
}

// Placeholder name → value, filled in this order.
using TranslationParams = QList<std::pair<QString, QString>>;

class TranslationService final {
public:
    TranslationService() = delete;

    // The UI languages, in load order.
    static const QStringList& supportedLanguages();
    // Where the shipped PO files live (a resource folder).
    static QString defaultAssetRoot();

    // Replaces the dynamic table from "cached_translations"; a bad value is logged and ignored.
    static void loadFromCache(const PreferencesStore& store);
    // Reads "<root><tag>.po" for every supported language; an unreadable file gives an empty table.
    static void loadTranslations(const QString& assetRoot = defaultAssetRoot());

    static QString translate(const language_constants::LocaleTag& locale, const QString& key,
                             const TranslationParams& params = {});
    static QString translateByLocale(const QString& languageTag, const QString& key);

    // The lookups handed to the pure rules. The returned lookup asks `uiLocale` (the settings
    // store's locale) at each call.
    static TranslateFn lookupFor(std::function<language_constants::LocaleTag()> uiLocale);
    static TranslateByLocaleFn lookupByLocale();

private:
    static QHash<QString, QString> _parsePo(const QString& text);
    static QString _unescapePo(const QString& text);
};
