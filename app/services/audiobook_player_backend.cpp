/*
 * Plays audio through Qt Multimedia behind the AudioPlayerBackend interface. A load hands the
 * address to the player and waits on a short-lived watch, which turns the player's status and
 * error signals into one outcome; the other commands go straight to the player and complete at
 * once. The player's own signals are passed on, and its playback state and media status are folded
 * into one value for callers. The factory at the end settles the choice of Qt backend before it
 * builds a player.
 */
#include "services/audiobook_player_backend.h"

#include <stdexcept>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace audiobook_player_backend {

// Settles once the player has loaded the source or given up on it.
class LoadWatch final : public QObject {
    Q_OBJECT

public:
    // The player is the parent, so a watch still waiting is destroyed together with it.
    explicit LoadWatch(QMediaPlayer* player) : QObject(player) {
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia)
                finish(QString());
            else if (status == QMediaPlayer::InvalidMedia)
                finish(player->errorString().isEmpty() ? QStringLiteral("invalid media") : player->errorString());
        });
        // A failure may arrive here, as InvalidMedia, or both ways. An empty error means success
        // to load(), so a failure without a text is given one.
        connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
            finish(text.isEmpty() ? QStringLiteral("player error") : text);
        });
    }
    bool done = false;
    QString error;

signals:
    void settled();

private:
    // The first outcome stands: the watch may still see status changes before it is deleted, and
    // these must not overwrite the error or settle it twice.
    void finish(const QString& text) {
        if (done) return;
        done = true;
        error = text;
        emit settled();
    }
};

class MediaPlayerBackend final : public AudioPlayerBackend {
public:
    MediaPlayerBackend() : _player(new QMediaPlayer(this)), _output(new QAudioOutput(this)) {
        _player->setAudioOutput(_output);
        // Both signals lead to the same stateChanged, because state() is computed from the
        // playback state and the media status together.
        connect(_player, &QMediaPlayer::playbackStateChanged, this, &AudioPlayerBackend::stateChanged);
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, &AudioPlayerBackend::stateChanged);
        connect(_player, &QMediaPlayer::positionChanged, this, &AudioPlayerBackend::positionChanged);
        // A length of 0 from the player means it is not known yet; listeners get -1, as duration()
        // returns.
        connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) { emit durationChanged(d > 0 ? d : -1); });
    }

    QCoro::Task<> load(QUrl url) override {
        QPointer<QMediaPlayer> player(_player);
        auto* watch = new LoadWatch(_player);
        QPointer<LoadWatch> guard(watch);
        _player->setSource(url);
        // setSource() may already report its outcome before it returns. Waiting for the signal
        // then would never end, so done is looked at first.
        if (!watch->done) co_await qCoro(watch, &LoadWatch::settled);
        // The backend may have been destroyed during the wait, so the local guards are tested
        // before the watch is touched; no member is used after this point.
        if (!player || !guard) throw std::runtime_error("player released");
        const QString error = watch->error;
        watch->deleteLater();
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    }
    QCoro::Task<> play() override {
        _player->play();
        co_return;
    }
    QCoro::Task<> pause() override {
        _player->pause();
        co_return;
    }
    QCoro::Task<> stop() override {
        _player->stop();
        co_return;
    }
    QCoro::Task<> seek(qint64 positionMs) override {
        _player->setPosition(positionMs);
        co_return;
    }
    QCoro::Task<> setSpeed(double speed) override {
        _player->setPlaybackRate(speed);
        co_return;
    }
    qint64 position() const override { return _player->position(); }
    qint64 duration() const override { return _player->duration() > 0 ? _player->duration() : -1; }
    State state() const override {
        State s;
        s.playing = _player->playbackState() == QMediaPlayer::PlayingState;
        // Independent of playing: a player that stalls in mid-play reports playing together with
        // Buffering. No media and invalid media both count as Idle.
        switch (_player->mediaStatus()) {
        case QMediaPlayer::LoadingMedia: s.processing = Processing::Loading; break;
        case QMediaPlayer::StalledMedia:
        case QMediaPlayer::BufferingMedia: s.processing = Processing::Buffering; break;
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia: s.processing = Processing::Ready; break;
        case QMediaPlayer::EndOfMedia: s.processing = Processing::Completed; break;
        default: s.processing = Processing::Idle; break;
        }
        return s;
    }

private:
    QMediaPlayer* _player;
    QAudioOutput* _output;
};

}  // namespace audiobook_player_backend

// The variable has to be set before the constructor creates its QMediaPlayer, since Qt reads it
// when it loads its multimedia backend.
std::unique_ptr<AudioPlayerBackend> makeMediaPlayerBackend() {
    // Qt 6.4 picks GStreamer on Linux, which plays nothing without its separate plugin
    // packages; the FFmpeg backend ships with Qt Multimedia itself. A choice the user made in
    // QT_MEDIA_BACKEND stands, and one already taken in this process (the camera) is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return std::make_unique<audiobook_player_backend::MediaPlayerBackend>();
}

#include "audiobook_player_backend.moc"
