/*
 * Turns audiobook versions and their chapters into JSON objects, and catalogue values into the
 * names used for storage and display. A version's object embeds those of its chapters, and both
 * write an absent optional value as null rather than dropping its key, so the set of keys is the
 * same for each record. The catalogue is written under its plain name, not its display label.
 */
#include "services/audiobook_records.h"

#include <QJsonArray>
#include <QJsonValue>

namespace audio_source {

QString name(AudioSource source) {
    switch (source) {
    case AudioSource::librivox: return QStringLiteral("librivox");
    case AudioSource::litteratureaudio: return QStringLiteral("litteratureaudio");
    case AudioSource::archive: return QStringLiteral("archive");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can warn
    // when a new catalogue is left out of the switch.
    return {};
}

QString text(AudioSource source) { return QStringLiteral("AudioSource.") + name(source); }

QString displayLabel(AudioSource source) {
    switch (source) {
    case AudioSource::librivox: return QStringLiteral("LibriVox");
    case AudioSource::litteratureaudio: return QStringLiteral("Littérature Audio");
    case AudioSource::archive: return QStringLiteral("Internet Archive");
    }
    return {};
}

}  // namespace audio_source

namespace audiobook_records {

QString twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

QJsonValue optionalText(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue optionalInt(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

}  // namespace audiobook_records

// Minutes run on past 59: 3725 seconds give 3725 / 60 = 62 and 3725 % 60 = 5, so "62:05". Short
// values are padded, as in "00:05" for 5 seconds.
QString AudioChapter::formattedDuration() const {
    if (!durationSeconds) return QStringLiteral("--:--");
    const int s = *durationSeconds;
    return audiobook_records::twoDigits(s / 60) + QLatin1Char(':') + audiobook_records::twoDigits(s % 60);
}

QJsonObject AudioChapter::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("url"), url},
            {QStringLiteral("duration_seconds"), audiobook_records::optionalInt(durationSeconds)},
            {QStringLiteral("index"), index}};
}

QJsonObject AudioResource::toJson() const {
    using namespace audiobook_records;
    // Keeps two cases apart: no chapter list at all is written as null, an empty list as an empty
    // array.
    QJsonValue chapterValue(QJsonValue::Null);
    if (chapters) {
        QJsonArray list;
        for (const AudioChapter& c : *chapters) list.append(c.toJson());
        chapterValue = list;
    }
    return {{QStringLiteral("book_id"), bookId},
            {QStringLiteral("source"), audio_source::name(source)},
            {QStringLiteral("source_id"), sourceId},
            {QStringLiteral("title"), title},
            {QStringLiteral("language"), optionalText(language)},
            {QStringLiteral("duration_seconds"), optionalInt(durationSeconds)},
            {QStringLiteral("stream_url"), optionalText(streamUrl)},
            {QStringLiteral("rss_url"), optionalText(rssUrl)},
            {QStringLiteral("narrator"), optionalText(narrator)},
            {QStringLiteral("chapters"), chapterValue},
            {QStringLiteral("created_at"), createdAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("updated_at"), updatedAt.toString(Qt::ISODateWithMs)}};
}
