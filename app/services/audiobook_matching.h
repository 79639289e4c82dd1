#pragma once

// The catalogues' replies read into audiobook versions, and the title rules that decide whether
// a catalogue's book is the one searched for. Pure functions: no network, no clock of their own.
// A reply field of the wrong JSON type throws audiobook_matching::KindError.

#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "services/audiobook_records.h"

namespace audiobook_matching {

class KindError final : public std::runtime_error {
public:
    explicit KindError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The feed's query title: a leading article and its blank dropped, trimmed; case and accents kept.
QString normalizeTitle(const QString& title);
// Both sides of a title comparison pass through this.
QString normalizeForComparison(const QString& text);
QString removeDiacritics(const QString& text);
// `a` is the normalized title searched for, `b` the normalized candidate.
bool isTitleMatch(const QString& a, const QString& b);
// The part after the last blank (the whole text without one).
QString extractLastName(const QString& author);

// A value's text form: texts as they are, whole numbers without a fraction, others as JSON.
QString textForm(const QJsonValue& value);
// "h:m:s" or "m:s" in seconds; every other form 0 (RSS durations).
int parseClockText(const QString& text);
// "totaltimesecs": an integer, or a text of digits.
std::optional<int> parseLibriVoxDuration(const QJsonValue& value);
// "duration" in milliseconds (integer or digits), whole seconds.
std::optional<int> parseDurationMs(const QJsonValue& value);
// "runtime": "h:m:s" or "m:s" only.
std::optional<int> parseArchiveRuntime(const QJsonValue& value);

// The feed's language name for a code ("fr" → "french"); other values unchanged, lower-cased.
QString feedLanguageName(const QString& language);
// The archive's language name for a code ("fr" → "French"); other codes unchanged.
QString archiveLanguageName(const QString& code);

// The feed book that answers the search, from the feed's reply body; none when no book does.
std::optional<QJsonObject> chooseFeedBook(const QByteArray& body, const QString& title, const std::optional<QString>& language);
// The version built from a chosen feed book and the chapters read from its RSS.
AudioResource feedResource(const QJsonObject& book, const QString& bookId, const QString& title,
                           const QList<AudioChapter>& chapters, const QDateTime& now);
// The chapters of a feed book's RSS text: items with an enclosure, numbered from 0.
QList<AudioChapter> parseRssChapters(const QString& rss);

// The post that answers the search: the first matching one with audio, else the first matching.
std::optional<QJsonObject> findBestLitteratureMatch(const QJsonArray& posts, const QString& title);
AudioResource litteratureResource(const QJsonObject& post, const QString& bookId, const QString& title, const QDateTime& now);

// Lucene's special characters escaped and its operator words made plain terms, so that a
// title or author stays one value inside its clause.
QString escapeArchiveTerm(const QString& text);
// The clauses joined by " AND ".
QString archiveQuery(const QString& title, const std::optional<QString>& author, const QStringList& languages);
// The version of the first document of an advanced-search reply; none without one.
std::optional<AudioResource> archiveResource(const QByteArray& body, const QString& bookId, const QString& title,
                                             const QString& archiveBase, const QDateTime& now);

// http and https addresses only: nothing else reaches the player or the browser.
bool isWebAddress(const QString& address);

}  // namespace audiobook_matching
