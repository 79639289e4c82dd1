/*
 * Fills two tables of language to key to text, one from PO files and one from a JSON preference,
 * and answers lookups from them. Loading parses into fresh values and only then touches a table,
 * so lookups never meet half-read data. translate walks from the exact tag to the base language to
 * English, asking the dynamic table before the PO table at each step, and ends with the key
 * itself. translateByLocale reads the PO table alone. Both loaders should run before the first
 * lookup, or keys come back untranslated.
 */
#include "services/translation_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QStringView>
#include <QtConcurrent/QtConcurrentMap>

#include "platform/preferences_store.h"
#include "utils/language_constants.h"
#include "utils/bounded_json.h"

// Outside any namespace, as the resource macro requires.
static void initTranslationResources() { Q_INIT_RESOURCE(i18n); }

namespace {

using LanguageTable = QHash<QString, QHash<QString, QString>>;

// Built on first use, so no other static object can reach it before it exists.
LanguageTable& poTranslations() {
    static LanguageTable table;
    return table;
}

LanguageTable& dynamicTranslations() {
    static LanguageTable table;
    return table;
}

// Null means absent, which differs from a pointer to an empty text. The pointer leads into the
// table and holds only until that table changes.
const QString* find(const LanguageTable& table, const QString& language, const QString& key) {
    const auto languageIt = table.constFind(language);
    if (languageIt == table.constEnd()) return nullptr;
    const auto textIt = languageIt->constFind(key);
    if (textIt == languageIt->constEnd()) return nullptr;
    return &*textIt;
}

// The part between the quotes of a quoted rest, when it is one.
std::optional<QStringView> unquote(QStringView rest) {
    // Two characters are the minimum, or a lone quote would count as both the opening and the
    // closing one.
    if (rest.size() >= 2 && rest.startsWith(u'"') && rest.endsWith(u'"')) return rest.mid(1, rest.size() - 2);
    return std::nullopt;
}

// Accepts an object of objects of strings, such as {"fr": {"key": "text"}}. One wrong member
// rejects the whole cache by throwing, so no partial table is returned.
LanguageTable parseCache(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = parseBoundedJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!document.isObject()) throw std::runtime_error("cached translations are not an object");
    LanguageTable table;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->isObject()) throw std::runtime_error("texts of " + it.key().toStdString() + " are not an object");
        QHash<QString, QString> texts;
        const QJsonObject members = it->toObject();
        for (auto member = members.begin(); member != members.end(); ++member) {
            if (!member->isString()) throw std::runtime_error("text of " + member.key().toStdString() + " is not a string");
            texts.insert(member.key(), member->toString());
        }
        table.insert(it.key(), texts);
    }
    return table;
}

}  // namespace

const QStringList& TranslationService::supportedLanguages() {
    static const QStringList languages{"en", "fr", "es", "de", "pt-BR", "it", "tr", "bg"};
    return languages;
}

QString TranslationService::defaultAssetRoot() { return QStringLiteral(":/assets/i18n/"); }

void TranslationService::loadFromCache(const PreferencesStore& store) {
    const std::optional<QString> cached = store.getString(QStringLiteral("cached_translations"));
    if (!cached) return;
    try {
        // The assignment happens only after parsing succeeded; on a throw the earlier table stays
        // in place.
        dynamicTranslations() = parseCache(*cached);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error loading cached translations: " + QString::fromUtf8(e.what());
    }
}

void TranslationService::loadTranslations(const QString& assetRoot) {
    // The static initialiser registers the resources once, however often this method is called,
    // and must come before files under ":/" are opened.
    static const bool resourcesReady = (initTranslationResources(), true);
    Q_UNUSED(resourcesReady);
    // The languages are parsed side by side: this runs before the start opens the library.
    const QStringList& languages = supportedLanguages();
    const QList<QHash<QString, QString>> parsed =
        QtConcurrent::blockingMapped<QList<QHash<QString, QString>>>(languages, [&assetRoot](const QString& language) {
            QFile file(assetRoot + language + QStringLiteral(".po"));
            if (!file.open(QIODevice::ReadOnly)) return QHash<QString, QString>();
            return _parsePo(QString::fromUtf8(file.readAll()));
        });
    // blockingMapped returns results in input order, so parsed[i] belongs to languages[i]. The
    // shared table is written here, after the workers have finished, and needs no lock against
    // them.
    for (qsizetype i = 0; i < languages.size(); ++i) poTranslations().insert(languages[i], parsed[i]);
}

QHash<QString, QString> TranslationService::_parsePo(const QString& text) {
    enum class Target { neither, id, text };
    QHash<QString, QString> entries;
    std::optional<QString> pendingId;
    QString pendingText;
    Target target = Target::neither;
    // Closes the current entry. The header entry with its empty id is dropped, and so is an
    // untranslated one, which lets a lookup fall through to the next language. A repeated id keeps
    // its last text.
    auto commit = [&] {
        if (pendingId && !pendingId->isEmpty() && !pendingText.isEmpty()) {
            entries.insert(*pendingId, _unescapePo(pendingText));
        }
        pendingId.reset();
        pendingText.clear();
        target = Target::neither;
    };
    const QStringView all(text);
    // A text ending in a line feed gives one last empty line at start == size; otherwise the last
    // line sets start past the size and the loop ends.
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) end = all.size();
        const QStringView line = all.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty()) {
            commit();
        } else if (line.startsWith(u'#')) {
            // A comment does not close the entry, so continuation lines after it still belong to
            // the id or text above.
            continue;
        } else if (line.startsWith(QLatin1String("msgid "))) {
            // A new id also ends the previous entry, so entries need no blank line between them.
            commit();
            if (const std::optional<QStringView> id = unquote(line.mid(6).trimmed())) {
                pendingId = id->toString();
                target = Target::id;
            }
        } else if (line.startsWith(QLatin1String("msgstr "))) {
            if (const std::optional<QStringView> value = unquote(line.mid(7).trimmed())) {
                pendingText = value->toString();
                target = Target::text;
            }
        } else if (const std::optional<QStringView> continuation = unquote(line)) {
            // Long strings are split over lines: msgid "" followed by "Hello " and "world" gives
            // the id "Hello world". The target tells which half grows.
            if (target == Target::id) {
                if (!pendingId) pendingId = QString();
                pendingId->append(*continuation);
            } else if (target == Target::text) {
                pendingText.append(*continuation);
            }
        }
    }
    // The last entry may have no blank line after it. When it was already committed, this does
    // nothing.
    commit();
    return entries;
}

// One pass from left to right, so each backslash is used once: an escaped backslash followed by n
// gives a backslash and the letter n, where successive replacements could make a line feed of it.
// Unknown escapes and a backslash at the very end stay as written.
QString TranslationService::_unescapePo(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\' || i + 1 >= text.size()) {
            result.append(c);
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == u'n') result.append(u'\n');
        else if (next == u't') result.append(u'\t');
        else if (next == u'"') result.append(u'"');
        else if (next == u'\\') result.append(u'\\');
        else {
            result.append(c);
            result.append(next);
        }
        ++i;
    }
    return result;
}

QString TranslationService::translate(const language_constants::LocaleTag& locale, const QString& key,
                                      const TranslationParams& params) {
    const QString tag = language_constants::localeToTag(locale);
    const QString base = locale.languageCode();
    // For the tag "pt-BR" with base "pt" the order is pt-BR, pt, en, each dynamic first and PO
    // second. An empty dynamic text counts as found and is used; the PO table holds no empty ones.
    const QString* found = find(dynamicTranslations(), tag, key);
    if (!found) found = find(poTranslations(), tag, key);
    if (!found && tag != base) found = find(dynamicTranslations(), base, key);
    if (!found && tag != base) found = find(poTranslations(), base, key);
    if (!found) found = find(dynamicTranslations(), QStringLiteral("en"), key);
    if (!found) found = find(poTranslations(), QStringLiteral("en"), key);
    QString text = found ? *found : key;
    // Replacement runs on the result of the one before, so a value containing "{x}" is itself
    // filled when x comes later in the list. A missing key gets its placeholders filled too.
    for (const auto& [name, value] : params) text.replace(u'{' + name + u'}', value);
    return text;
}

// There is no step to the base language here: a tag without its own table goes straight to
// English.
QString TranslationService::translateByLocale(const QString& languageTag, const QString& key) {
    if (const QString* text = find(poTranslations(), languageTag, key)) return *text;
    if (const QString* text = find(poTranslations(), QStringLiteral("en"), key)) return *text;
    return key;
}

// Asking for the locale inside the lambda makes a language change take effect without a new
// lookup. Placeholders stay unfilled.
TranslateFn TranslationService::lookupFor(std::function<language_constants::LocaleTag()> uiLocale) {
    return [uiLocale = std::move(uiLocale)](const QString& key) { return translate(uiLocale(), key); };
}

TranslateByLocaleFn TranslationService::lookupByLocale() {
    return [](const QString& language, const QString& key) { return translateByLocale(language, key); };
}
