/*
 * Finds one quote for a locale by trying three sources in turn: the stored copy, the wiki, then
 * the built-in list. The locale is first reduced to a served language code, which then picks the
 * cache key, wiki address, template and built-in list. Cache and wiki failures are logged and
 * become an empty result, so the next source takes over. A wiki quote is stored before it is
 * returned; a built-in one is not, so the next call tries the wiki again.
 */
#include "services/quote_service.h"

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include "platform/env_config.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"
#include "utils/log_line.h"

namespace quote_service {

namespace {

struct Edition {
    const char* language;
    const char* envKey;
    const char* shippedBase;
};

// Adding a language takes more than a row here: wikiTemplate and the built-in quotes need an entry
// too, as both otherwise give their English version. Without a row, normalizeLocale turns the
// language into "en".
constexpr Edition kEditions[] = {
    {"en", "WIKIQUOTE_URL_EN", "https://en.wikiquote.org"},
    {"fr", "WIKIQUOTE_URL_FR", "https://fr.wikiquote.org"},
    {"es", "WIKIQUOTE_URL_ES", "https://es.wikiquote.org"},
    {"de", "WIKIQUOTE_URL_DE", "https://de.wikiquote.org"},
};

constexpr const char* kShippedContact = "contact@shelvio.app";

// A value that is set but blank counts as unset, so an empty entry in the environment can't wipe
// out a default.
QString envOr(const char* key, const char* fallback) {
    const std::optional<QString> value = env_config::value(QLatin1String(key));
    if (!value || value->trimmed().isEmpty()) return QLatin1String(fallback);
    return value->trimmed();
}

// A function-local static is built on first use, so this works whatever the order in which other
// files' globals are initialised.
QString& builtInBaseOverride() {
    static QString base;
    return base;
}

QNetworkAccessManager& applicationManager() {
    // QPointer becomes null when the manager is destroyed, so a later call makes a new one instead
    // of returning a dangling reference.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) {
        nam = new QNetworkAccessManager;
        closeWithApplication(nam);
    }
    return *nam;
}

// The coroutine may resume from inside the reply's own finished signal, where deleting it at once
// could crash; the event loop deletes it later.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

}  // namespace

}  // namespace quote_service

QuoteService::Options QuoteService::defaultOptions() {
    Options options;
    // For the addresses, an environment value wins over the override, and the override over the
    // shipped one. All are read when the options are built, so a service that already exists keeps
    // the addresses it has.
    const QString overridden = quote_service::builtInBaseOverride();
    for (const quote_service::Edition& e : quote_service::kEditions) {
        // The bytes need a named owner here, because envOr receives only a bare pointer into them.
        const QByteArray shipped = overridden.isEmpty() ? QByteArray(e.shippedBase) : overridden.toUtf8();
        options.wikiBaseUrls.insert(QLatin1String(e.language), quote_service::envOr(e.envKey, shipped.constData()));
    }
    options.contactEmail = quote_service::envOr("QUOTE_CONTACT_EMAIL", quote_service::kShippedContact);
    return options;
}

void QuoteService::setBuiltInWikiBaseUrl(const QString& base) { quote_service::builtInBaseOverride() = base; }

QuoteService::QuoteService() : QuoteService(defaultOptions()) {}

QuoteService::QuoteService(Options options) : _options(std::move(options)) {}

QDateTime QuoteService::now() const { return _options.now ? _options.now() : QDateTime::currentDateTime(); }

PreferencesStore& QuoteService::preferences() const {
    return _options.preferences ? *_options.preferences : PreferencesStore::instance();
}

QString QuoteService::normalizeLocale(const QString& locale) {
    // "fr_CA" gives "fr"; "pt_BR" gives "pt", which has no edition and so ends as "en".
    const QString language = locale.section(u'_', 0, 0).toLower();
    for (const quote_service::Edition& e : quote_service::kEditions) {
        if (language == QLatin1String(e.language)) return language;
    }
    return QStringLiteral("en");
}

// The names are sent to the wiki as template calls, so they must be spelled as the wiki spells
// them. The French, Spanish and German ones are also labels that cleanQuoteText strips from the
// page text.
QString QuoteService::wikiTemplate(const QString& language) {
    if (language == QLatin1String("fr")) return QStringLiteral("Citation du jour");
    if (language == QLatin1String("es")) return QStringLiteral("Frase del día");
    if (language == QLatin1String("de")) return QStringLiteral("Zitat des Tages");
    return QStringLiteral("QoD");
}

QUrl QuoteService::requestUrl(const QString& baseUrl, const QString& language) {
    QString base = baseUrl;
    while (base.endsWith(u'/')) base.chop(1);
    // Braces and spaces can't stand raw in a query: "{{Citation du jour}}" is sent as
    // "%7B%7BCitation%20du%20jour%7D%7D".
    const QByteArray text = QUrl::toPercentEncoding(QStringLiteral("{{") + wikiTemplate(language) + QStringLiteral("}}"));
    const QByteArray query = "action=parse&format=json&text=" + text + "&origin=*";
    // The query is already escaped, hence fromEncoded. Strict mode turns a malformed base into an
    // invalid URL, which fetchFromWiki refuses.
    return QUrl::fromEncoded(base.toUtf8() + "/w/api.php?" + query, QUrl::StrictMode);
}

QByteArray QuoteService::userAgent(const QString& contactEmail) {
    return QByteArrayLiteral("Shelvio/1.0 (") + contactEmail.toUtf8() + ')';
}

QCoro::Task<std::optional<Quote>> QuoteService::fetchRandomQuote(QString locale) {
    const QString language = locale;
    Quote quote = co_await getQuoteForLocale(language);
    co_return std::optional<Quote>(std::move(quote));
}

QCoro::Task<Quote> QuoteService::getQuoteForLocale(QString locale) {
    const QString language = normalizeLocale(locale);
    if (const std::optional<Quote> cached = cachedQuote(language); cached && !cached->isExpired(now())) {
        logLine(QStringLiteral("QuoteService: Using cached quote for ") + language);
        // The stored text is cleaned once more, but the author found by that pass is dropped in
        // favour of the stored one. The time of storing is passed on unchanged, so reading a copy
        // doesn't extend its life.
        Quote::Fields fields{cleanQuoteText(cached->text(), language).first, cached->author(), cached->source(),
                             cached->coverUrl(), cached->locale(), cached->cachedAt()};
        co_return Quote(std::move(fields));
    }
    try {
        std::optional<Quote> online = co_await fetchFromWiki(language);
        if (online) {
            cacheQuote(*online, language);
            co_return Quote(*online);
        }
    } catch (...) {
        logLine(QStringLiteral("QuoteService: Wikiquote fetch failed: ") + errorText(std::current_exception()));
    }
    co_return randomFallback(language);
}

// A missing copy gives nothing silently, while an unreadable or malformed one is logged first. Age
// is not checked here; the caller does that.
std::optional<Quote> QuoteService::cachedQuote(const QString& language) const {
    try {
        const std::optional<QString> stored = preferences().getString(QLatin1String(kCacheKeyPrefix) + language);
        if (!stored) return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isObject()) throw std::runtime_error("the stored quote is not a JSON object");
        return Quote::fromJson(doc.object());
    } catch (...) {
        logLine(QStringLiteral("QuoteService: Cache read error: ") + errorText(std::current_exception()));
        return std::nullopt;
    }
}

void QuoteService::cacheQuote(const Quote& quote, const QString& language) const {
    try {
        // A quote parsed from the wiki carries no time of storing, so the stored copy is stamped
        // here, from the same clock that getQuoteForLocale uses to test expiry.
        Quote::Fields fields{quote.text(), quote.author(), quote.source(), quote.coverUrl(), language, now()};
        const QByteArray json = QJsonDocument(Quote(std::move(fields)).toJson()).toJson(QJsonDocument::Compact);
        preferences().setString(QLatin1String(kCacheKeyPrefix) + language, QString::fromUtf8(json));
        logLine(QStringLiteral("QuoteService: Cached quote for ") + language);
    } catch (...) {
        logLine(QStringLiteral("QuoteService: Cache write error: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<Quote>> QuoteService::fetchFromWiki(QString language) {
    try {
        // A language without an address uses the English one. With neither, the base is empty and
        // the scheme test below rejects the URL.
        const QString base = _options.wikiBaseUrls.value(language, _options.wikiBaseUrls.value(QStringLiteral("en")));
        const QUrl url = requestUrl(base, language);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            throw std::runtime_error("no web address for the wiki");
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", userAgent(_options.contactEmail));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkAccessManager& network = _options.network ? *_options.network : quote_service::applicationManager();
        std::unique_ptr<QNetworkReply, quote_service::ReplyDeleter> reply(network.get(request));
        QNetworkReply* r = reply.get();
        // The deadline covers the whole exchange: a server that trickles its answer is cut off
        // as surely as one that never answers.
        bool timedOut = false;
        // Both flags are set just before abort(), which also ends the wait below; they tell this
        // method's own cut-offs apart from network errors.
        bool tooLarge = false;
        // As a child of the reply, the timer is deleted together with it.
        auto* deadline = new QTimer(r);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, r, [r, &timedOut] {
            timedOut = true;
            r->abort();
        });
        // The total is -1 while the length is unknown, so a declared size can stop the transfer
        // early and the received count covers the other case. Exactly 1,048,576 bytes still pass.
        QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, &tooLarge](qint64 received, qint64 total) {
            if (received > kMaxPageBytes || total > kMaxPageBytes) {
                tooLarge = true;
                r->abort();
            }
        });
        deadline->start(_options.deadline);
        co_await r;
        deadline->stop();
        // The flags are tested before the status, because an aborted reply may already hold status
        // 200 with only part of its body.
        if (timedOut) throw std::runtime_error("no answer within the time limit");
        if (tooLarge) throw std::runtime_error("the answer is too large");
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer arrived, for example after a refused connection, so the
        // network error is reported instead.
        if (!status.isValid()) throw std::runtime_error(r->errorString().toStdString());
        if (status.toInt() != 200) co_return std::nullopt;
        const QByteArray body = r->readAll();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isObject()) throw std::runtime_error("the answer is not a JSON object");
        const QJsonValue parse = doc.object().value(QLatin1String("parse"));
        if (!parse.isObject()) co_return std::nullopt;
        const QJsonValue html = parse.toObject().value(QLatin1String("text")).toObject().value(QLatin1String("*"));
        if (!html.isString() || html.toString().isEmpty()) co_return std::nullopt;
        const QString text = pageBodyText(html.toString().toUtf8()).value_or(QString());
        // Five characters or fewer count as no quote; this also covers a page without a body,
        // whose text is replaced by an empty string above.
        if (text.size() <= 5) co_return std::nullopt;
        co_return parseQuoteFromText(text, language);
    } catch (...) {
        logLine(QStringLiteral("QuoteService: Wikiquote API error: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

Quote QuoteService::parseQuoteFromText(const QString& text, const QString& language) {
    auto [clean, author] = cleanQuoteText(text, language);
    Quote::Fields fields;
    fields.text = clean;
    fields.author = author.isEmpty() ? QStringLiteral("Wikiquote") : author;
    fields.source = QStringLiteral("Wikiquote");
    fields.locale = language;
    return Quote(std::move(fields));
}

Quote QuoteService::randomFallback(const QString& language) const {
    const QList<Quote>& quotes = fallbackQuotes(language);
    const int count = int(quotes.size());
    const int drawn = _options.pick ? _options.pick(count) : int(QRandomGenerator::securelySeeded().bounded(count));
    // An injected pick may return any number, so the index is clamped: with four quotes, 9 becomes
    // 3 and -1 becomes 0. The list must hold at least one quote, or there is no valid index.
    return quotes.at(qBound(0, drawn, count - 1));
}
