#pragma once

// Plays one audiobook version: what it loads first, a loading, error or browser-only view, and
// the player card (header with the speed menu, progress slider, 10 s back / play-pause / 30 s
// forward, the chapter line and its sheet). Space plays or pauses, the arrow keys skip.

#include <functional>
#include <memory>
#include <optional>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "services/audiobook_player_backend.h"
#include "services/audiobook_records.h"
#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QTimer;
class QToolButton;

class AudioPlayerWidget final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioPlayerWidget)

public:
    struct Dependencies {
        AudioPlayerFactory makePlayer;
        TranslateFn translate;
        // Host (and port) of the archive, whose details pages only the browser opens.
        QString archiveHost;
    };

    static constexpr double kSpeeds[] = {0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

    AudioPlayerWidget(AudioResource resource, std::function<void()> onOpenInBrowser, Dependencies deps, QWidget* parent = nullptr);
    ~AudioPlayerWidget() override;

    // The address loaded first; none when only the browser can play the version.
    static std::optional<QString> initialUrl(const AudioResource& resource, const QString& archiveHost);
    // "mm:ss", or "hh:mm:ss" from an hour on.
    static QString formatDuration(qint64 ms);
    // "1.0x", "0.75x".
    static QString speedLabel(double speed);

    const AudioResource& resource() const { return _resource; }
    bool isLoaded() const { return _isLoaded; }
    const std::optional<QString>& error() const { return _error; }
    int currentChapterIndex() const { return _currentChapterIndex; }
    double speed() const { return _speed; }
    AudioPlayerBackend* player() const { return _player.get(); }

    QCoro::Task<> playChapter(int index);
    QCoro::Task<> setSpeed(double speed);
    void togglePlay();
    void rewind();
    void forward();
    void openChapterPicker();

signals:
    // The view changed (loaded, failed, chapter, speed).
    void rebuilt();
    // Held down or asked for its context menu: the section offers a fresh search.
    void longPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> initializePlayer();
    void rebuild();
    QWidget* buildLoadingState();
    QWidget* buildErrorState();
    QWidget* buildCard();
    void refreshProgress();
    void refreshControls();
    void refreshChapterLine();
    void seekTo(qint64 ms);
    QString translated(const char* key) const;

    AudioResource _resource;
    std::function<void()> _onOpenInBrowser;
    Dependencies _deps;
    std::unique_ptr<AudioPlayerBackend> _player;
    bool _started = false;
    bool _isLoaded = false;
    std::optional<QString> _error;
    int _currentChapterIndex = 0;
    double _speed = 1.0;
    bool _stateSeen = false;

    QStackedLayout* _stack = nullptr;
    QPointer<QWidget> _page;
    QSlider* _slider = nullptr;
    QLabel* _positionLabel = nullptr;
    QLabel* _durationLabel = nullptr;
    QPushButton* _playButton = nullptr;
    QToolButton* _speedButton = nullptr;
    QPushButton* _chapterLine = nullptr;
    QLabel* _chapterTitle = nullptr;
    QLabel* _chapterCount = nullptr;
    QTimer* _holdTimer = nullptr;
};
