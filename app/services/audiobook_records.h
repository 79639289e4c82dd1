#pragma once

// The audiobook versions found for a book in the public catalogues: which catalogue, its own id,
// what to play (a whole stream or chapters) and how long it runs.

#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

enum class AudioSource { librivox, litteratureaudio, archive };

namespace audio_source {

// "librivox", "litteratureaudio", "archive".
QString name(AudioSource source);
// "AudioSource.librivox" …
QString text(AudioSource source);
// The catalogue's name as the book page shows it ("LibriVox", "Littérature Audio", "Internet Archive").
QString displayLabel(AudioSource source);

}  // namespace audio_source

struct AudioChapter {
    QString id;
    QString title;
    // Empty when the chapter cannot be played on its own.
    QString url;
    std::optional<int> durationSeconds;
    int index = 0;

    // "mm:ss" with the minutes not wrapped into hours; "--:--" without a length.
    QString formattedDuration() const;
    QJsonObject toJson() const;
};

struct AudioResource {
    QString bookId;
    AudioSource source = AudioSource::librivox;
    // The catalogue's own id; versions are told apart by it.
    QString sourceId;
    QString title;
    std::optional<QString> language;
    std::optional<int> durationSeconds;
    // What to play, or for the archive the details page to open in the browser.
    std::optional<QString> streamUrl;
    std::optional<QString> rssUrl;
    std::optional<QString> narrator;
    std::optional<QList<AudioChapter>> chapters;
    QDateTime createdAt;
    QDateTime updatedAt;

    QJsonObject toJson() const;
    // Convenience: the chapters, or an empty list.
    QList<AudioChapter> chapterList() const { return chapters.value_or(QList<AudioChapter>()); }
};
