#pragma once

// The audio player the audiobook view drives: load an address, play, pause, stop, seek, set the
// speed, and streams of its state, position and length. Behind an interface so the view's
// tests run on a scripted player; the application's one plays through Qt Multimedia.

#include <functional>
#include <memory>

#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

class AudioPlayerBackend : public QObject {
    Q_OBJECT

public:
    enum class Processing { Idle, Loading, Buffering, Ready, Completed };
    struct State {
        bool playing = false;
        Processing processing = Processing::Idle;
    };

    using QObject::QObject;

    // Completes once the source is ready to play; fails when it cannot be loaded.
    virtual QCoro::Task<> load(QUrl url) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<> setSpeed(double speed) = 0;
    virtual qint64 position() const = 0;
    // Negative while the length is unknown.
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;

signals:
    void stateChanged();
    void positionChanged(qint64 positionMs);
    // Negative: unknown.
    void durationChanged(qint64 durationMs);
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayerBackend>()>;

// QMediaPlayer with the default audio output.
std::unique_ptr<AudioPlayerBackend> makeMediaPlayerBackend();
