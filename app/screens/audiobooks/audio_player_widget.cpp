/*
 * Plays one audiobook resource in a card with a slider, skip buttons, a speed menu and a chapter
 * line, or offers the browser when nothing can be streamed. The first show creates the player and
 * starts loading; the outcome sets the error or the loaded flag, and rebuild() swaps in the
 * matching page. From then on the player's signals drive the refresh methods, while the user's
 * actions go to the player as spawned coroutines. Pages are replaced, not updated, so pointers to
 * their widgets are null when the present page lacks them. Code that resumes after an await must
 * check that the widget still exists before it touches a member.
 */
#include "screens/audiobooks/audio_player_widget.h"

#include <cmath>

#include <QActionGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "screens/audiobooks/audio_chapter_sheet.h"
#include "services/audiobook_matching.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace audio_player_widget {

// How long, in milliseconds, a press must last to count as a long press.
constexpr int kHoldMs = 600;
constexpr qint64 kBackMs = 10000;
constexpr qint64 kForwardMs = 30000;

// The tooltip is escaped because Qt shows text that looks like HTML as rich text; the accessible
// name is plain text and stays as it is.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const char* name, QWidget* parent, int size = 24) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(material_icon::icon(icon, theme.colors.onSurface, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tooltip.toHtmlEscaped());
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace audio_player_widget

// Only builds the loading page, since neither the error nor the loaded flag is set yet. The player
// waits for the first show, so a widget that is never shown loads nothing. The stack has to exist
// before rebuild() runs.
AudioPlayerWidget::AudioPlayerWidget(AudioResource resource, std::function<void()> onOpenInBrowser, Dependencies deps, QWidget* parent)
    : QFrame(parent), _resource(std::move(resource)), _onOpenInBrowser(std::move(onOpenInBrowser)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("audioPlayer"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(translated("audio_player_title"));
    const ThemeData& theme = ThemeData::current();
    // Bound to the object name, so the border and background don't spread to the child widgets.
    setStyleSheet(QStringLiteral("#audioPlayer { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(style_sheets::Color(theme.colors.surface).text(), style_sheets::Color(theme.colors.outlineVariant).text()));
    _stack = new QStackedLayout(this);
    _holdTimer = new QTimer(this);
    _holdTimer->setSingleShot(true);
    _holdTimer->setInterval(audio_player_widget::kHoldMs);
    connect(_holdTimer, &QTimer::timeout, this, &AudioPlayerWidget::longPressed);
    rebuild();
}

AudioPlayerWidget::~AudioPlayerWidget() {
    // The player goes first, so nothing it reports lands on half-gone views.
    if (_player) disconnect(_player.get(), nullptr, this, nullptr);
    _player.reset();
}

// Without a translator the key itself is returned, so callers get a text in either case.
QString AudioPlayerWidget::translated(const char* key) const {
    return _deps.translate ? _deps.translate(QLatin1String(key)) : QString::fromLatin1(key);
}

// Chooses what to load first, or nothing when only the browser will do. An .mp3 stream wins, then
// the first chapter's address, then a stream of another known audio type. So an .m4a stream beside
// a first chapter with an address gives the chapter, and the same stream without chapters gives
// the stream.
std::optional<QString> AudioPlayerWidget::initialUrl(const AudioResource& resource, const QString& archiveHost) {
    const QString stream = resource.streamUrl.value_or(QString());
    const QList<AudioChapter> chapters = resource.chapterList();
    qDebug().noquote() << "[AudioPlayerWidget] _getInitialUrl()";
    qDebug().noquote() << QStringLiteral("  streamUrl: ") + stream;
    qDebug().noquote() << QStringLiteral("  chapters: %1").arg(chapters.size());
    std::optional<QString> chosen;
    if (!stream.isEmpty() && stream.endsWith(QLatin1String(".mp3"))) {
        qDebug().noquote() << "  -> Using streamUrl";
        chosen = stream;
    } else if (!chapters.isEmpty() && !chapters.first().url.isEmpty()) {
        qDebug().noquote() << QStringLiteral("  firstChapter.url: ") + chapters.first().url;
        qDebug().noquote() << "  -> Using first chapter URL";
        chosen = chapters.first().url;
    } else if (!stream.isEmpty()) {
        // An empty host switches this test off; otherwise a bare "/details/" would match pages of
        // unrelated sites.
        if (!archiveHost.isEmpty() && stream.contains(archiveHost + QStringLiteral("/details/"))) {
            qDebug().noquote() << "  -> Archive details page: not streamable, open it in the browser";
            return std::nullopt;
        }
        // Reached only when the first chapter offers no address. Streams ending in .mp3 were taken
        // above, so in effect this lets .m4a and .ogg through.
        if (stream.endsWith(QLatin1String(".mp3")) || stream.endsWith(QLatin1String(".m4a")) || stream.endsWith(QLatin1String(".ogg"))) {
            qDebug().noquote() << "  -> Using streamUrl as fallback";
            chosen = stream;
        } else {
            qDebug().noquote() << QStringLiteral("  -> URL does not appear to be streamable: ") + stream;
            return std::nullopt;
        }
    } else {
        qDebug().noquote() << "  -> No URL found!";
        return std::nullopt;
    }
    // A catalogue's address of another scheme (file:, data:, an application's) is never loaded.
    if (!audiobook_matching::isWebAddress(*chosen)) {
        qDebug().noquote() << QStringLiteral("  -> Not a web address, left to the browser: ") + *chosen;
        return std::nullopt;
    }
    return chosen;
}

// Drops fractions of a second and leaves out the hours when they are zero. 3725000 ms is 3725 s
// and gives "01:02:05", 65999 ms gives "01:05", and a negative value counts as zero.
QString AudioPlayerWidget::formatDuration(qint64 ms) {
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    if (h == 0) return two(m) + QLatin1Char(':') + two(s);
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

// Uses the shortest digits that still give the same number, then makes sure there is a decimal: 1
// becomes "1.0x", 1.25 stays "1.25x".
QString AudioPlayerWidget::speedLabel(double speed) {
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text + QLatin1Char('x');
}

// Qt sends a show event each time the widget reappears, so the flag keeps later ones from creating
// a second player and losing the position. The signals are connected before loading starts, so
// reports made during the load are not missed.
void AudioPlayerWidget::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (_started) return;
    _started = true;
    if (_deps.makePlayer) _player = _deps.makePlayer();
    if (_player) {
        connect(_player.get(), &AudioPlayerBackend::stateChanged, this, [this] {
            // Until the first report arrives, the controls treat the player as paused and idle,
            // whatever state() returns.
            _stateSeen = true;
            refreshControls();
        });
        connect(_player.get(), &AudioPlayerBackend::positionChanged, this, [this] { refreshProgress(); });
        connect(_player.get(), &AudioPlayerBackend::durationChanged, this, [this] { refreshProgress(); });
    }
    // Runs without a player too: that case ends on the browser page instead of an endless spinner.
    zone::spawn(initializePlayer());
}

// Loads the first address and settles which page follows the loading one. It ends in rebuild()
// unless the widget is destroyed during the wait.
QCoro::Task<> AudioPlayerWidget::initializePlayer() {
    QPointer<AudioPlayerWidget> self(this);
    const std::optional<QString> url = initialUrl(_resource, _deps.archiveHost);
    if (!url || url->isEmpty() || !_player) {
        // A marker, not a text to show: buildErrorState() compares against this exact string to
        // choose the friendly browser page. Any other value of _error is shown to the user as it
        // stands.
        _error = QStringLiteral("browser_only");
        rebuild();
        co_return;
    }
    const QUrl address(*url);
    std::exception_ptr failure;
    try {
        co_await _player->load(address);
    } catch (...) {
        // Kept for later so that the single check below covers success and failure alike.
        failure = std::current_exception();
    }
    // The widget may have been destroyed while the load was pending; from here on members are
    // used.
    if (!self) co_return;
    if (failure) {
        qWarning().noquote() << QStringLiteral("[AudioPlayerWidget] Init error: ") + errorText(failure);
        _error = translated("audio_player_failed");
    } else {
        _isLoaded = true;
    }
    rebuild();
}

// Replaces the whole page with the one for the present state. An error outranks the loaded flag,
// and with neither set the loading page is shown.
void AudioPlayerWidget::rebuild() {
    // The old page is deleted later, not here, so these pointers would go on naming its widgets.
    // Clearing them first makes the refresh methods return early until buildCard() sets new ones.
    _slider = nullptr;
    _positionLabel = _durationLabel = nullptr;
    _playButton = nullptr;
    _speedButton = nullptr;
    _chapterLine = nullptr;
    _chapterTitle = _chapterCount = nullptr;
    QWidget* next = nullptr;
    if (_error)
        next = buildErrorState();
    else if (!_isLoaded)
        next = buildLoadingState();
    else
        next = buildCard();
    // There is no page yet on the first call, from the constructor.
    if (_page) {
        _stack->removeWidget(_page);
        // Out of the tree at once (no search finds it), deleted once the current event is done.
        _page->hide();
        _page->setParent(nullptr);
        _page->deleteLater();
    }
    _page = next;
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    emit rebuilt();
}

QWidget* AudioPlayerWidget::buildLoadingState() {
    const ThemeData& theme = ThemeData::current();
    _slider = nullptr;
    _playButton = nullptr;
    _chapterLine = nullptr;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("audioPlayerLoading"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new ProgressSpinner(theme.colors.primary, 20, 2.5, page));
    QLabel* text = text_labels::plain(translated("audio_player_loading"), page);
    text->setObjectName(QStringLiteral("audioPlayerLoadingText"));
    text->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
    row->addWidget(text, 1);
    return page;
}

// Has two faces: an invitation to listen in the browser, or a failure message with a plainer
// button to the same place. _error must be set, as it is read without a check; rebuild() calls
// this only then.
QWidget* AudioPlayerWidget::buildErrorState() {
    const ThemeData& theme = ThemeData::current();
    _slider = nullptr;
    _playButton = nullptr;
    _chapterLine = nullptr;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("audioPlayerError"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);
    const bool browserOnly = *_error == QLatin1String("browser_only");
    row->addWidget(text_labels::icon(browserOnly ? QStringLiteral("headphones") : QStringLiteral("error_outline"),
                                     browserOnly ? theme.colors.primary : theme.colors.error, 28, page));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (browserOnly) {
        QLabel* title = text_labels::plain(translated("audio_player_available"), page, {0, 0, QFont::Bold});
        title->setObjectName(QStringLiteral("audioPlayerAvailable"));
        title->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
        texts->addWidget(title);
        QString listenOn = translated("audio_player_listen_on");
        // The name goes in after translation, so each language can place it where its sentence
        // needs it.
        listenOn.replace(QStringLiteral("{catalogue}"), audio_source::displayLabel(_resource.source));
        QLabel* where = text_labels::plain(listenOn, page);
        where->setObjectName(QStringLiteral("audioPlayerListenOn"));
        where->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurfaceVariant));
        texts->addWidget(where);
    } else {
        QLabel* message = text_labels::wrapped(*_error, page);
        message->setObjectName(QStringLiteral("audioPlayerErrorText"));
        message->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
        texts->addWidget(message);
    }
    row->addLayout(texts, 1);
    auto* button = new QPushButton(page);
    button->setCursor(Qt::PointingHandCursor);
    if (browserOnly) {
        button->setObjectName(QStringLiteral("audioPlayerListenButton"));
        button->setText(translated("audio_player_listen"));
        button->setIcon(material_icon::icon(QStringLiteral("open_in_new"), theme.colors.onPrimary, 18));
        button->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {18, 8, 16, 600}) +
                              style_sheets::focusRing(theme.colors.onSurface));
    } else {
        button->setObjectName(QStringLiteral("audioPlayerOpenButton"));
        button->setText(translated("audio_player_open_in_browser"));
        button->setFlat(true);
        button->setStyleSheet(style_sheets::inkOnClear(theme.colors.primary));
    }
    connect(button, &QPushButton::clicked, this, [this] {
        if (_onOpenInBrowser) _onOpenInBrowser();
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
    return page;
}

// Builds the card with empty labels and no play icon, and fills them through the refresh methods
// at the end. Values that must outlast a rebuild, such as the speed and the chapter index, are
// therefore read from members.
QWidget* AudioPlayerWidget::buildCard() {
    using namespace audio_player_widget;
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("audioPlayerCard"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 12, 12);
    column->setSpacing(8);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(text_labels::icon(QStringLiteral("headphones"), theme.colors.primary, 28, page));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    QLabel* title = text_labels::plain(translated("audio_player_title"), page, {0, 0, QFont::Bold});
    title->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
    names->addWidget(title);
    QLabel* source = text_labels::plain(audio_source::displayLabel(_resource.source), page, {12, 0, {}});
    source->setObjectName(QStringLiteral("audioPlayerSource"));
    source->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurfaceVariant));
    names->addWidget(source);
    header->addLayout(names, 1);
    _speedButton = new QToolButton(page);
    _speedButton->setObjectName(QStringLiteral("audioSpeedButton"));
    _speedButton->setText(speedLabel(_speed));
    _speedButton->setToolTip(translated("playback_speed").toHtmlEscaped());
    _speedButton->setAccessibleName(translated("playback_speed"));
    _speedButton->setPopupMode(QToolButton::InstantPopup);
    _speedButton->setStyleSheet(style_sheets::noMenuIndicator() +
                                QStringLiteral(" QToolButton { color: %1; font-weight: 600; padding: 4px 8px; }")
                                    .arg(style_sheets::Color(theme.colors.primary).text()));
    auto* menu = new QMenu(_speedButton);
    menu->setObjectName(QStringLiteral("audioSpeedMenu"));
    // An action group is exclusive by default, so checking one speed unchecks the one before.
    auto* group = new QActionGroup(menu);
    for (double s : kSpeeds) {
        QAction* a = menu->addAction(speedLabel(s));
        a->setCheckable(true);
        // Exact comparison of doubles works here because a chosen speed is a value from this same
        // list, passed on without arithmetic.
        a->setChecked(s == _speed);
        a->setData(s);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { zone::spawn(setSpeed(s)); });
    }
    _speedButton->setMenu(menu);
    header->addWidget(_speedButton);
    QToolButton* open = iconButton(QStringLiteral("open_in_new"), translated("open_in_browser"), "audioOpenInBrowser", page, 20);
    connect(open, &QToolButton::clicked, this, [this] {
        if (_onOpenInBrowser) _onOpenInBrowser();
    });
    header->addWidget(open);
    column->addLayout(header);

    // Progress.
    _slider = new QSlider(Qt::Horizontal, page);
    _slider->setObjectName(QStringLiteral("audioProgress"));
    _slider->setAccessibleName(translated("audio_player_position"));
    // The slider counts in milliseconds, so its own arrow keys move 5 seconds and a page step 30
    // seconds.
    _slider->setSingleStep(5000);
    _slider->setPageStep(30000);
    // Fires for changes made by code as well as by the user. refreshProgress() blocks the slider's
    // signals for that reason, so what arrives here is the user's move.
    connect(_slider, &QSlider::valueChanged, this, [this](int v) { seekTo(v); });
    column->addWidget(_slider);
    auto* times = new QHBoxLayout;
    _positionLabel = text_labels::plain(QString(), page, {12, 0, {}});
    _positionLabel->setObjectName(QStringLiteral("audioPosition"));
    _durationLabel = text_labels::plain(QString(), page, {12, 0, {}});
    _durationLabel->setObjectName(QStringLiteral("audioDuration"));
    for (QLabel* l : {_positionLabel, _durationLabel}) l->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurfaceVariant));
    times->addWidget(_positionLabel);
    times->addStretch(1);
    times->addWidget(_durationLabel);
    column->addLayout(times);

    // Controls.
    auto* controls = new QHBoxLayout;
    controls->setSpacing(24);
    controls->addStretch(1);
    QToolButton* back = iconButton(QStringLiteral("replay_10"), translated("tooltip_rewind_10s"), "audioRewind", page, 28);
    connect(back, &QToolButton::clicked, this, &AudioPlayerWidget::rewind);
    controls->addWidget(back);
    _playButton = new QPushButton(page);
    _playButton->setObjectName(QStringLiteral("audioPlayPause"));
    _playButton->setFixedSize(56, 56);
    _playButton->setIconSize(QSize(32, 32));
    _playButton->setCursor(Qt::PointingHandCursor);
    _playButton->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {28, -1, 0, 0}) +
                               style_sheets::focusRing(theme.colors.onSurface));
    connect(_playButton, &QPushButton::clicked, this, &AudioPlayerWidget::togglePlay);
    controls->addWidget(_playButton);
    QToolButton* ahead = iconButton(QStringLiteral("forward_30"), translated("tooltip_forward_30s"), "audioForward", page, 28);
    connect(ahead, &QToolButton::clicked, this, &AudioPlayerWidget::forward);
    controls->addWidget(ahead);
    controls->addStretch(1);
    column->addLayout(controls);

    // Chapters.
    _chapterLine = nullptr;
    // A single chapter leaves nothing to pick. The line then stays null, which
    // refreshChapterLine() checks.
    if (_resource.chapterList().size() > 1) {
        _chapterLine = new QPushButton(page);
        _chapterLine->setObjectName(QStringLiteral("audioChapterLine"));
        _chapterLine->setCursor(Qt::PointingHandCursor);
        _chapterLine->setFlat(true);
        _chapterLine->setStyleSheet(QStringLiteral("QPushButton#audioChapterLine { background: %1; border: none; border-radius: 8px; }"
                                                   " QPushButton#audioChapterLine:focus { border: 2px solid %2; }")
                                        .arg(style_sheets::Color(theme.colors.primaryContainer.value_or(theme.colors.surface)).text(),
                                             style_sheets::Color(theme.colors.primary).text()));
        auto* line = new QHBoxLayout(_chapterLine);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        const QColor ink = theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface);
        QLabel* listIcon = text_labels::icon(QStringLiteral("list"), ink, 22, _chapterLine);
        // The labels lie on top of the button and would otherwise catch the mouse, so presses pass
        // through them to it.
        listIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(listIcon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QList<AudioChapter> chapters = _resource.chapterList();
        // Clamped because at() requires an index within the list; the list has at least two
        // entries here.
        const int current = qBound(0, _currentChapterIndex, int(chapters.size()) - 1);
        auto* elided = new ElidedLabel(chapters.at(current).title, _chapterLine);
        _chapterTitle = elided;
        _chapterTitle->setObjectName(QStringLiteral("audioChapterTitle"));
        _chapterTitle->setStyleSheet(style_sheets::inkOnClear(ink));
        _chapterCount = text_labels::plain(QString(), _chapterLine, {12, 0, {}});
        _chapterCount->setObjectName(QStringLiteral("audioChapterCount"));
        _chapterCount->setStyleSheet(style_sheets::inkOnClear(ink));
        for (QLabel* l : {_chapterTitle, _chapterCount}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(_chapterTitle);
        texts->addWidget(_chapterCount);
        line->addLayout(texts, 1);
        QLabel* expand = text_labels::icon(QStringLiteral("expand_more"), ink, 22, _chapterLine);
        expand->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(expand);
        _chapterLine->setMinimumHeight(52);
        connect(_chapterLine, &QPushButton::clicked, this, &AudioPlayerWidget::openChapterPicker);
        column->addWidget(_chapterLine);
    }
    // The keys work wherever the focus is inside the card.
    for (QWidget* w : page->findChildren<QWidget*>()) w->installEventFilter(this);
    // These run only now because they write to the widgets made above. Without them the card would
    // stay blank until the player's next report, which may not come while it is paused.
    refreshProgress();
    refreshControls();
    refreshChapterLine();
    return page;
}

// Copies position and duration from the player to the slider and both labels. The labels are
// created along with the slider, so testing the slider covers all three.
void AudioPlayerWidget::refreshProgress() {
    if (!_slider || !_player) return;
    const qint64 duration = qMax<qint64>(0, _player->duration());
    const qint64 position = qMax<qint64>(0, _player->position());
    // Otherwise setting the value would emit valueChanged, and each position report would make the
    // player seek to where it already is.
    const QSignalBlocker block(_slider);
    // While the duration is unknown the range is 0 to 1 with the handle at 0. The slider holds an
    // int, so longer durations are capped at INT_MAX milliseconds, almost 25 days.
    _slider->setMaximum(duration >= 1 ? int(qMin<qint64>(duration, INT_MAX)) : 1);
    _slider->setValue(duration >= 1 ? int(qBound<qint64>(0, position, duration)) : 0);
    _positionLabel->setText(formatDuration(position));
    _durationLabel->setText(formatDuration(duration));
}

// Sets the play button's icon and texts from the player's state. Loading or buffering wins for the
// icon, while the tooltip follows playing alone: a player that buffers during playback shows the
// hourglass and still says pause.
void AudioPlayerWidget::refreshControls() {
    if (!_playButton || !_player) return;
    const ThemeData& theme = ThemeData::current();
    const AudioPlayerBackend::State s = _player->state();
    const bool playing = _stateSeen && s.playing;
    const bool busy = _stateSeen && (s.processing == AudioPlayerBackend::Processing::Loading ||
                                     s.processing == AudioPlayerBackend::Processing::Buffering);
    const QString icon = busy ? QStringLiteral("hourglass_empty") : playing ? QStringLiteral("pause") : QStringLiteral("play_arrow");
    _playButton->setIcon(material_icon::icon(icon, theme.colors.onPrimary, 32));
    // An icon can't be asked which drawing it came from, so its name is kept beside it.
    _playButton->setProperty("audioIcon", icon);
    const QString tip = playing ? translated("audio_pause") : translated("audio_play");
    _playButton->setToolTip(tip.toHtmlEscaped());
    _playButton->setAccessibleName(tip);
}

// Writes the count and the spoken name but not the title, which buildCard() sets. Index 2 of 12
// chapters puts 3 and 12 in the placeholders.
void AudioPlayerWidget::refreshChapterLine() {
    if (!_chapterLine) return;
    const QList<AudioChapter> chapters = _resource.chapterList();
    const int i = qBound(0, _currentChapterIndex, int(chapters.size()) - 1);
    QString count = translated("audio_player_chapter_of");
    count.replace(QStringLiteral("{current}"), QString::number(_currentChapterIndex + 1));
    count.replace(QStringLiteral("{total}"), QString::number(chapters.size()));
    _chapterCount->setText(count);
    _chapterLine->setAccessibleName(chapters.at(i).title + QStringLiteral(", ") + count);
}

// Doesn't wait for the seek. The time labels change only when the player reports its new position.
void AudioPlayerWidget::seekTo(qint64 ms) {
    if (!_player) return;
    zone::spawn(_player->seek(ms));
}

// Decides by the player's reported state and leaves the button alone; the icon changes once
// stateChanged comes back.
void AudioPlayerWidget::togglePlay() {
    if (!_player || !_isLoaded) return;
    const bool playing = _stateSeen && _player->state().playing;
    if (playing)
        zone::spawn(_player->pause());
    else
        zone::spawn(_player->play());
}

// Stops at the beginning: from 4000 ms the target would be -6000, so it seeks to 0.
void AudioPlayerWidget::rewind() {
    if (!_player || !_isLoaded) return;
    seekTo(qMax<qint64>(0, _player->position() - audio_player_widget::kBackMs));
}

void AudioPlayerWidget::forward() {
    if (!_player || !_isLoaded) return;
    qint64 target = _player->position() + audio_player_widget::kForwardMs;
    const qint64 duration = _player->duration();
    // From 50000 ms in a track of 60000 the target of 80000 becomes 60000. An unknown duration,
    // reported as 0 or less, sets no limit.
    if (duration > 0 && target > duration) target = duration;
    seekTo(target);
}

// The stored speed and the button's text change only after the player has accepted the value, so a
// failure leaves both as they were.
QCoro::Task<> AudioPlayerWidget::setSpeed(double speed) {
    if (!_player) co_return;
    QPointer<AudioPlayerWidget> self(this);
    try {
        co_await _player->setSpeed(speed);
    } catch (...) {
        if (!self) co_return;
        qWarning().noquote() << QStringLiteral("[AudioPlayerWidget] Speed error: ") + errorText(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    _speed = speed;
    // A rebuild during the wait may have replaced the button or left none, so the member is read
    // again here.
    if (_speedButton) {
        _speedButton->setText(speedLabel(_speed));
        for (QAction* a : _speedButton->menu()->actions()) a->setChecked(a->data().toDouble() == _speed);
    }
    // Sent here although no page was swapped, so a listener can't take the signal as proof of a
    // new page.
    emit rebuilt();
}

// Switches to another chapter by stopping, loading and playing in that order. An index out of
// range, an empty address or one that isn't a web address ends it at once, with playback left as
// it is.
QCoro::Task<> AudioPlayerWidget::playChapter(int index) {
    const QList<AudioChapter> chapters = _resource.chapterList();
    // The range is tested before the address, since at() must not be called with a bad index.
    if (!_player || index < 0 || index >= chapters.size() || chapters.at(index).url.isEmpty()) co_return;
    if (!audiobook_matching::isWebAddress(chapters.at(index).url)) co_return;
    QPointer<AudioPlayerWidget> self(this);
    const QUrl address(chapters.at(index).url);
    try {
        co_await _player->stop();
        // Checked after each wait, because the player is destroyed along with the widget and the
        // next step would call into it.
        if (!self) co_return;
        co_await _player->load(address);
        if (!self) co_return;
        co_await _player->play();
    } catch (...) {
        if (!self) co_return;
        qWarning().noquote() << QStringLiteral("[AudioPlayerWidget] Error playing chapter: ") + errorText(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    // Moved only after all three steps succeed, so a failed switch keeps the old chapter marked in
    // the card and in the picker.
    _currentChapterIndex = index;
    // A full rebuild is needed because the chapter title is written only when the card is built.
    rebuild();
}

void AudioPlayerWidget::openChapterPicker() {
    QPointer<AudioPlayerWidget> self(this);
    // The list is opened over the whole window and may still report a pick after this widget is
    // gone, hence the guarded pointer in place of this.
    audio_chapter_sheet::open(this, translated("audio_player_chapters"), _resource.chapterList(), _currentChapterIndex, [self](int row) {
        if (self) zone::spawn(self->playChapter(row));
    });
}

// These three keys are used up even before the audio has loaded, when the methods they call simply
// return. The parent therefore doesn't see them.
void AudioPlayerWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space: togglePlay(); return;
    case Qt::Key_Left: rewind(); return;
    case Qt::Key_Right: forward(); return;
    default: QFrame::keyPressEvent(event);
    }
}

// Watches the widgets inside the card and sends their Left and Right keys to the player's skip
// actions. Returning true keeps the focused child from acting on the same key; other keys go on to
// it as usual.
bool AudioPlayerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A focused button takes Space itself; the slider its own arrows.
        const bool onSlider = watched == _slider;
        if (!onSlider && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Starts the wait for a long press. Presses that a child such as a button accepts don't arrive
// here, so holding a button doesn't count.
void AudioPlayerWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    _holdTimer->start();
    QFrame::mousePressEvent(event);
}

void AudioPlayerWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release within 600 ms cancels the long press; after that the timer has already fired and
    // this does nothing.
    _holdTimer->stop();
    QFrame::mouseReleaseEvent(event);
}

// A right click or the menu key gives the same signal as a long press, without the wait. Accepting
// the event keeps it from going on to the parent.
void AudioPlayerWidget::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    emit longPressed();
}
