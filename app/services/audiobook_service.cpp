/*
 * Searches three public catalogues for audiobook versions of a book, over HTTP. One search asks
 * them in turn, stops at the first hit and remembers for a while that nothing was found; the other
 * gathers versions from the catalogues for several languages and drops repeated ids. Both build on
 * the same per-catalogue coroutines, which send the requests and leave the reading of replies to
 * audiobook_matching. The service may be destroyed while a request is under way, so coroutines
 * hold a weak reference to its life token and test it after a wait, before they use a member
 * again.
 */
#include "services/audiobook_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include "platform/env_config.h"
#include "platform/http_client.h"
#include "services/audiobook_matching.h"
#include "utils/errors.h"

namespace audiobook_service {

// A variable that is set but blank counts as unset, so an empty entry in the environment cannot
// wipe out the default address.
QString envOr(const char* key, const char* fallback) {
    const std::optional<QString> value = env_config::value(QLatin1String(key));
    if (!value || value->trimmed().isEmpty()) return QLatin1String(fallback);
    return value->trimmed();
}

QString trimmedBase(QString base) {
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

// The query written out here rather than through QUrlQuery, which leaves "+" as it is (a server
// reads it as a blank): every value is percent-encoded except the unreserved characters.
QString address(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query) {
    QString out = base + path;
    QStringList pairs;
    for (const auto& [key, value] : query) {
        // Names are encoded as well as values: "fl[]" becomes "fl%5B%5D", and a title "C++ & Co"
        // becomes "C%2B%2B%20%26%20Co", so that its "&" does not start a new pair.
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    if (!pairs.isEmpty()) out += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    return out;
}

// A request that failed (unreachable, timed out, refused status), as against a reply of the
// wrong shape, which is the catalogue's answer.
bool isRequestFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace audiobook_service

AudiobookService::Options AudiobookService::defaultOptions() {
    using audiobook_service::envOr;
    Options o;
    o.librivoxBaseUrl = envOr("AUDIOBOOK_LIBRIVOX_URL", "https://librivox.org");
    o.litteratureAudioBaseUrl = envOr("AUDIOBOOK_LITTERATUREAUDIO_URL", "https://www.litteratureaudio.com");
    o.archiveBaseUrl = envOr("AUDIOBOOK_ARCHIVE_URL", "https://archive.org");
    return o;
}

AudiobookService::AudiobookService() : AudiobookService(defaultOptions()) {}

// The addresses are trimmed here once, for defaults and for options passed in alike; the later
// code relies on bases without a final slash.
AudiobookService::AudiobookService(Options options) : _options(std::move(options)) {
    _options.librivoxBaseUrl = audiobook_service::trimmedBase(_options.librivoxBaseUrl);
    _options.litteratureAudioBaseUrl = audiobook_service::trimmedBase(_options.litteratureAudioBaseUrl);
    _options.archiveBaseUrl = audiobook_service::trimmedBase(_options.archiveBaseUrl);
    HttpClient::Options http;
    http.connectTimeout = _options.connectTimeout;
    http.receiveTimeout = _options.receiveTimeout;
    _client = std::make_unique<HttpClient>(std::move(http));
}

// Defined where HttpClient is a complete type, which destroying _client needs.
AudiobookService::~AudiobookService() = default;

QString AudiobookService::baseUrl(AudioSource source) const {
    switch (source) {
    case AudioSource::librivox: return _options.librivoxBaseUrl;
    case AudioSource::litteratureaudio: return _options.litteratureAudioBaseUrl;
    case AudioSource::archive: return _options.archiveBaseUrl;
    }
    return {};
}

QCoro::Task<HttpResponse> AudiobookService::getAddress(QString url) {
    HttpRequest request;
    // The whole address goes in as the path, as the client is set up with timeouts only and no
    // base address.
    request.path = std::move(url);
    co_return co_await _client->send(std::move(request));
}

// A clock given in the options replaces the system clock, both for the age of not-found entries
// and for the time stamps of built versions.
QDateTime AudiobookService::now() const { return _options.now ? _options.now() : QDateTime::currentDateTime(); }

QCoro::Task<std::optional<AudioResource>> AudiobookService::searchByTitleAndAuthor(QString bookId, QString title,
                                                                                   std::optional<QString> author,
                                                                                   std::optional<QString> language) {
    // Expires when the service is destroyed. Nothing that belongs to the service may be touched
    // after a wait until this has been tested.
    const std::weak_ptr<int> alive = _alive;
    const QString lang = language.value_or(QString());
    // Case does not matter to the key: "The Raven" by "Poe" in "EN" gives "the raven_poe_en". A
    // missing author or language leaves its place empty, so it has an entry of its own.
    const QString key = title.toLower() + QLatin1Char('_') + author.value_or(QString()).toLower() + QLatin1Char('_') + lang.toLower();
    const auto cached = _notFoundCache.constFind(key);
    if (cached != _notFoundCache.constEnd()) {
        // An entry exactly as old as the lifetime no longer counts; it is removed below and the
        // catalogues are asked again.
        if (cached.value().msecsTo(now()) < std::chrono::milliseconds(kNotFoundLifetime).count()) {
            qInfo().noquote() << QStringLiteral("[AudiobookService] Cached not-found for: ") + title + QStringLiteral(" (lang: ") + lang +
                                     QLatin1Char(')');
            co_return std::nullopt;
        }
        _notFoundCache.remove(key);
    }
    bool anyFailed = false;

    // Stands outside a try block because searchLibriVox handles the errors of its attempts itself
    // and reports failed requests through the failed flag.
    const Found feed = co_await searchLibriVox(bookId, title, author, language);
    if (alive.expired()) co_return std::nullopt;
    anyFailed = anyFailed || feed.failed;
    if (feed.resource) {
        qInfo().noquote() << QStringLiteral("[AudiobookService] Found on LibriVox: ") + title;
        co_return feed.resource;
    }

    const QString lower = lang.toLower();
    // This catalogue is asked when no language is given or the language contains "fr", such as
    // "fr-FR" or "French"; a search for "en" skips it.
    if (lower.isEmpty() || lower.contains(QLatin1String("fr"))) {
        Found french;
        try {
            french = co_await searchLitteratureAudio(bookId, title, author);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[AudiobookService] Litteratureaudio error: ") + errorText(std::current_exception());
            // An error here does not end the search. It only decides whether the final not-found
            // may be remembered: a failed request forbids that, a reply of the wrong shape does
            // not.
            french.failed = audiobook_service::isRequestFailure(std::current_exception());
        }
        if (alive.expired()) co_return std::nullopt;
        anyFailed = anyFailed || french.failed;
        if (french.resource) {
            qInfo().noquote() << QStringLiteral("[AudiobookService] Found on Litteratureaudio: ") + title;
            co_return french.resource;
        }
    }

    Found archive;
    try {
        // The archive is asked without a language here, so as the last resort it may return a
        // version in another language than the one wanted.
        const QStringList noLanguages;
        archive = co_await searchInternetArchive(bookId, title, author, noLanguages);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AudiobookService] Internet Archive error: ") + errorText(std::current_exception());
        archive.failed = audiobook_service::isRequestFailure(std::current_exception());
    }
    if (alive.expired()) co_return std::nullopt;
    anyFailed = anyFailed || archive.failed;
    if (archive.resource) {
        qInfo().noquote() << QStringLiteral("[AudiobookService] Found on Internet Archive: ") + title;
        co_return archive.resource;
    }

    // Only an answer from every catalogue says the book has no audiobook; a failed request
    // says nothing, so the next search asks again.
    if (!anyFailed) _notFoundCache.insert(key, now());
    qInfo().noquote() << QStringLiteral("[AudiobookService] No audiobook found for: ") + title;
    co_return std::nullopt;
}

// Unlike the single search, this one neither reads nor fills the not-found cache, and a catalogue
// that fails only contributes nothing. The results come in a fixed order: the feed's versions in
// the order of the languages, then the French catalogue's, then the archive's.
QCoro::Task<QList<AudioResource>> AudiobookService::searchAllLanguages(QString bookId, QString title, std::optional<QString> author,
                                                                       QStringList languages) {
    const std::weak_ptr<int> alive = _alive;
    // Started together; each runs up to its first request before the next one starts.
    std::vector<QCoro::Task<Found>> feeds;
    feeds.reserve(size_t(languages.size()));
    for (const QString& language : languages) {
        // The copy may go out of scope while the search is suspended, because the coroutine takes
        // its parameters by value.
        const std::optional<QString> one = language;
        feeds.push_back(searchLibriVox(bookId, title, author, one));
    }
    QList<std::optional<AudioResource>> perLanguage;
    // Awaited in the order they were started, whichever reply comes first, so that index i belongs
    // to languages.at(i) and the result order is stable.
    for (size_t i = 0; i < feeds.size(); ++i) {
        std::optional<AudioResource> found;
        try {
            const Found f = co_await std::move(feeds[i]);
            found = f.resource;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[AudiobookService] LibriVox error for lang=") + languages.at(qsizetype(i)) +
                                        QStringLiteral(": ") + errorText(std::current_exception());
        }
        perLanguage.append(found);
    }
    // One test after the loop is enough, since the loop itself uses only local values, and the
    // searches it awaits test for themselves.
    if (alive.expired()) co_return {};

    QList<AudioResource> results;
    QSet<QString> seen;
    // The first version with an id is kept and later ones are dropped, for instance when two
    // language searches both lead to the same feed book.
    const auto addIfNew = [&](const std::optional<AudioResource>& r) {
        if (!r || seen.contains(r->sourceId)) return;
        seen.insert(r->sourceId);
        results.append(*r);
    };
    for (const std::optional<AudioResource>& r : perLanguage) addIfNew(r);

    bool french = false;
    for (const QString& language : languages) {
        const QString l = language.toLower();
        // Whole names are compared here, so a list with "fr" or "French" turns the catalogue on,
        // while "fr-FR" does not.
        french = french || l == QLatin1String("fr") || l == QLatin1String("fre") || l == QLatin1String("fra") || l == QLatin1String("french");
    }
    if (french) {
        try {
            const Found f = co_await searchLitteratureAudio(bookId, title, author);
            if (alive.expired()) co_return {};
            addIfNew(f.resource);
        } catch (...) {
            // An exception leaves the try block before its own test is reached, so the test is
            // repeated here.
            if (alive.expired()) co_return {};
            qWarning().noquote() << QStringLiteral("[AudiobookService] Litteratureaudio error: ") + errorText(std::current_exception());
        }
    }
    try {
        const Found f = co_await searchInternetArchive(bookId, title, author, languages);
        if (alive.expired()) co_return {};
        addIfNew(f.resource);
    } catch (...) {
        if (alive.expired()) co_return {};
        qWarning().noquote() << QStringLiteral("[AudiobookService] Internet Archive error: ") + errorText(std::current_exception());
    }
    // Title and languages go into one arg() call, which replaces both markers in a single pass;
    // with separate calls, a title containing "%3" would itself be filled in.
    qInfo().noquote() << QStringLiteral("[AudiobookService] searchAllLanguages: found %1 result(s) for \"%2\" in languages [%3]")
                             .arg(results.size())
                             .arg(title, languages.join(QStringLiteral(", ")));
    co_return results;
}

// Sends up to four queries, from the most exact to the loosest, and returns the first book
// accepted. The failed flag stays set once a request has failed, even if later attempts get an
// answer without a book, so that the caller does not take the result for a certain not-found.
QCoro::Task<AudiobookService::Found> AudiobookService::searchLibriVox(QString bookId, QString title, std::optional<QString> author,
                                                                      std::optional<QString> language) {
    using namespace audiobook_matching;
    const std::weak_ptr<int> alive = _alive;
    const QString queryTitle = normalizeTitle(title);
    const QString plainTitle = removeDiacritics(queryTitle);
    std::optional<QString> lastName;
    if (author && !author->isEmpty()) {
        const QString last = extractLastName(*author);
        if (!last.isEmpty()) lastName = last;
    }
    // Each attempt: the title sent and the author, if any.
    QList<std::pair<QString, std::optional<QString>>> attempts{{queryTitle, lastName}};
    // "Père Goriot" by "Honoré de Balzac" is sent as "Père Goriot" with "Balzac", "Pere Goriot"
    // with "Balzac", "Pere Goriot" alone, and last "^Père". A title without accents skips the
    // second, which would repeat the first.
    if (plainTitle != queryTitle) attempts.append({plainTitle, lastName});
    // Without an author this would repeat an earlier attempt, so it is added only when there is a
    // name to leave out.
    if (lastName) attempts.append({plainTitle, std::nullopt});
    const QString firstWord = queryTitle.section(QLatin1Char(' '), 0, 0);
    // A first word of three letters or fewer would match too much, and a title of one word has
    // already been sent in full.
    if (firstWord.size() > 3 && firstWord != queryTitle) attempts.append({QStringLiteral("^") + firstWord, std::nullopt});

    Found result;
    for (const auto& [sentTitle, sentAuthor] : attempts) {
        QList<QPair<QString, QString>> query{{QStringLiteral("title"), sentTitle},
                                             {QStringLiteral("format"), QStringLiteral("json")},
                                             {QStringLiteral("extended"), QStringLiteral("1")}};
        if (sentAuthor) query.append({QStringLiteral("author"), *sentAuthor});
        const QString url = audiobook_service::address(_options.librivoxBaseUrl, QStringLiteral("/api/feed/audiobooks"), query);
        try {
            const HttpResponse response = co_await getAddress(url);
            if (alive.expired()) co_return {};
            if (response.statusCode != 200) continue;
            // The choice is made against the title searched for, not the one sent, so a loose
            // query such as "^Père" cannot bring in a book just because it starts alike.
            const std::optional<QJsonObject> book = chooseFeedBook(response.rawBody, title, language);
            if (!book) continue;
            // An address that is missing or not a text means no RSS request; the book is still
            // returned, with an empty chapter list.
            const std::optional<QString> rss = book->value(QLatin1String("url_rss")).isString()
                                                   ? std::optional<QString>(book->value(QLatin1String("url_rss")).toString())
                                                   : std::nullopt;
            QList<AudioChapter> chapters;
            if (rss && !rss->isEmpty()) {
                const QString rssUrl = *rss;
                // This call turns its own failures into an empty list, so a broken RSS costs the
                // chapters but not the book.
                chapters = co_await fetchLibriVoxChapters(rssUrl);
                if (alive.expired()) co_return {};
            }
            result.resource = feedResource(*book, bookId, title, chapters, now());
            co_return result;
        } catch (const HttpError&) {
            result.failed = true;
        } catch (...) {
            // A reply of the wrong shape ends only this attempt.
        }
        // Covers the paths through the catch blocks, which skip the tests above; the next attempt
        // reads _options again.
        if (alive.expired()) co_return {};
    }
    co_return result;
}

// Failures end in a warning and an empty list, never in an exception. No member is used after the
// wait, so the life token is not needed here.
QCoro::Task<QList<AudioChapter>> AudiobookService::fetchLibriVoxChapters(QString rssUrl) {
    try {
        // Only a web address is fetched; anything else would be read as a path on the feed.
        if (!audiobook_matching::isWebAddress(rssUrl)) throw std::runtime_error("not a web address: " + rssUrl.toStdString());
        const HttpResponse response = co_await getAddress(rssUrl);
        if (response.statusCode != 200) co_return {};
        co_return audiobook_matching::parseRssChapters(QString::fromUtf8(response.rawBody));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AudiobookService] RSS parsing error: ") + errorText(std::current_exception());
    }
    co_return {};
}

// Errors of the request or of reading the reply are not caught here; the callers log them, and the
// single search also uses them to judge whether the catalogue answered.
QCoro::Task<AudiobookService::Found> AudiobookService::searchLitteratureAudio(QString bookId, QString title,
                                                                              std::optional<QString> author) {
    const std::weak_ptr<int> alive = _alive;
    // The full author name is added to the search text, whereas the feed gets only the last name
    // in a field of its own.
    QString search = title;
    if (author) search += QLatin1Char(' ') + *author;
    const QList<QPair<QString, QString>> query{{QStringLiteral("search"), search}, {QStringLiteral("per_page"), QStringLiteral("5")}};
    const QString url = audiobook_service::address(_options.litteratureAudioBaseUrl, QStringLiteral("/wp-json/wp/v2/posts"), query);
    Found result;
    const HttpResponse response = co_await getAddress(url);
    if (alive.expired()) co_return {};
    if (response.statusCode != 200) co_return result;
    const QJsonDocument doc = QJsonDocument::fromJson(response.rawBody);
    // A reply that is not JSON gives a null document, which is no array, so it ends here as no
    // match, as an empty list does.
    if (!doc.isArray() || doc.array().isEmpty()) co_return result;
    const std::optional<QJsonObject> post = audiobook_matching::findBestLitteratureMatch(doc.array(), title);
    if (post) result.resource = audiobook_matching::litteratureResource(*post, bookId, title, now());
    co_return result;
}

// Like the French search, lets its errors pass to the caller. An empty language list comes from
// the single search, a filled one from searchAllLanguages.
QCoro::Task<AudiobookService::Found> AudiobookService::searchInternetArchive(QString bookId, QString title,
                                                                             std::optional<QString> author, QStringList languages) {
    const std::weak_ptr<int> alive = _alive;
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("q"), audiobook_matching::archiveQuery(title, author, languages)},
        {QStringLiteral("output"), QStringLiteral("json")},
        {QStringLiteral("rows"), QStringLiteral("5")},
        {QStringLiteral("fl[]"), QStringLiteral("identifier,title,creator,runtime,language")}};
    const QString url = audiobook_service::address(_options.archiveBaseUrl, QStringLiteral("/advancedsearch.php"), query);
    const HttpResponse response = co_await getAddress(url);
    if (alive.expired()) co_return {};
    Found result;
    if (response.statusCode != 200) co_return result;
    // Up to five documents are requested, but the version is built from the first, so the order of
    // the archive's reply decides which one is offered.
    result.resource = audiobook_matching::archiveResource(response.rawBody, bookId, title, _options.archiveBaseUrl, now());
    co_return result;
}
