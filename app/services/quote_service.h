#pragma once

// The daily quote in the user's language: a stored copy while it is less than a day old, else
// the quotations wiki's quote of the day in that language's edition, else one of a few built-in
// quotes. English, French, Spanish and German are served; every other language as English.
// Holds no state beyond its options: the stored copies live in the preferences store.

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "models/quote.h"

class PreferencesStore;
class QNetworkAccessManager;

class QuoteService final {
public:
    static constexpr const char* kCacheKeyPrefix = "quote_cache_v2_";
    // The wiki's answer is at most this large; a larger one is cut off and gives no quote.
    static constexpr qint64 kMaxPageBytes = 1024 * 1024;

    struct Options {
        // Language code ("en", "fr", "es", "de") to the base address of the wiki's edition in it.
        QHash<QString, QString> wikiBaseUrls;
        // The contact the User-Agent names.
        QString contactEmail;
        // The whole exchange with the wiki, from sending to the last byte.
        std::chrono::milliseconds deadline{2500};
        // Null: the application's store.
        PreferencesStore* preferences = nullptr;
        // Null: one manager kept for the application's life.
        QNetworkAccessManager* network = nullptr;
        // Unset: the system's local time.
        std::function<QDateTime()> now;
        // An index below the given count; unset: a new unseeded draw.
        std::function<int(int count)> pick;
    };

    // The shipped addresses and contact, each replaced by the environment file's
    // "WIKIQUOTE_URL_EN" … "WIKIQUOTE_URL_DE" and "QUOTE_CONTACT_EMAIL" when set.
    static Options defaultOptions();
    // One base address for every edition in place of the shipped ones (tests point it at a
    // closed loopback port); empty: the shipped ones.
    static void setBuiltInWikiBaseUrl(const QString& base);

    QuoteService();
    explicit QuoteService(Options options);

    // Always a quote.
    QCoro::Task<std::optional<Quote>> fetchRandomQuote(QString locale);
    // Never fails.
    QCoro::Task<Quote> getQuoteForLocale(QString locale);

    // The part before the first "_", lower-cased, when quotes exist in it; else "en".
    static QString normalizeLocale(const QString& locale);
    // The wiki's quote-of-the-day template of a served language.
    static QString wikiTemplate(const QString& language);
    // <base>/w/api.php with the parse query of the language's template.
    static QUrl requestUrl(const QString& baseUrl, const QString& language);
    static QByteArray userAgent(const QString& contactEmail);
    // The text of the page's body with its style and script elements left out; nothing when the
    // page has no body. The parser fetches nothing and tolerates broken markup.
    static std::optional<QString> pageBodyText(const QByteArray& html);
    // A page's text as a quote of the wiki: the cleaned text, the author found or "Wikiquote".
    static Quote parseQuoteFromText(const QString& text, const QString& language);
    // The cleaned text and the author found in it (empty when none).
    static std::pair<QString, QString> cleanQuoteText(const QString& raw, const QString& language);
    // The built-in quotes of a served language (the English ones for any other).
    static const QList<Quote>& fallbackQuotes(const QString& language);

private:
    QDateTime now() const;
    std::optional<Quote> cachedQuote(const QString& language) const;
    void cacheQuote(const Quote& quote, const QString& language) const;
    QCoro::Task<std::optional<Quote>> fetchFromWiki(QString language);
    Quote randomFallback(const QString& language) const;
    PreferencesStore& preferences() const;

    Options _options;
};
