#pragma once

// Free audiobook versions of a book in three public catalogues: the public-domain feed (then the
// RSS of the book found), the French site's posts search and the archive's advanced search. A
// single-language search that finds nothing is remembered for seven days of this run; a search
// that could not reach a catalogue is not, so an offline start does not hide audiobooks.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "services/audiobook_records.h"

class HttpClient;
struct HttpResponse;

class AudiobookService final {
public:
    struct Options {
        // Scheme and host of each catalogue.
        QString librivoxBaseUrl;
        QString litteratureAudioBaseUrl;
        QString archiveBaseUrl;
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds receiveTimeout{15000};
        // Unset: the system's local time.
        std::function<QDateTime()> now;
    };

    static constexpr auto kNotFoundLifetime = std::chrono::hours(7 * 24);

    // The public addresses, each replaced by the environment file's "AUDIOBOOK_LIBRIVOX_URL",
    // "AUDIOBOOK_LITTERATUREAUDIO_URL" or "AUDIOBOOK_ARCHIVE_URL" when set.
    static Options defaultOptions();

    AudiobookService();
    explicit AudiobookService(Options options);
    ~AudiobookService();
    AudiobookService(const AudiobookService&) = delete;
    AudiobookService& operator=(const AudiobookService&) = delete;

    QString baseUrl(AudioSource source) const;

    // The first version found, or none. Never fails.
    QCoro::Task<std::optional<AudioResource>> searchByTitleAndAuthor(QString bookId, QString title, std::optional<QString> author = {},
                                                                     std::optional<QString> language = {});
    // Every version found over the languages, without two of one catalogue id. Never fails.
    QCoro::Task<QList<AudioResource>> searchAllLanguages(QString bookId, QString title, std::optional<QString> author,
                                                         QStringList languages);

    // The number of remembered fruitless searches (tests).
    int notFoundCount() const { return int(_notFoundCache.size()); }

private:
    // A catalogue's answer: the version found, and whether a request failed on the way (then
    // "nothing" is not a fact about the catalogue).
    struct Found {
        std::optional<AudioResource> resource;
        bool failed = false;
    };

    QCoro::Task<Found> searchLibriVox(QString bookId, QString title, std::optional<QString> author, std::optional<QString> language);
    QCoro::Task<QList<AudioChapter>> fetchLibriVoxChapters(QString rssUrl);
    QCoro::Task<Found> searchLitteratureAudio(QString bookId, QString title, std::optional<QString> author);
    QCoro::Task<Found> searchInternetArchive(QString bookId, QString title, std::optional<QString> author, QStringList languages);
    // A GET of a full address, its query already encoded.
    QCoro::Task<HttpResponse> getAddress(QString url);
    QDateTime now() const;

    Options _options;
    std::unique_ptr<HttpClient> _client;
    QHash<QString, QDateTime> _notFoundCache;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
