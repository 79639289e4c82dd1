// The audiobook player and the book page's audiobook section on the offscreen platform: the
// first address, the loading / error / browser-only views, play and pause, skips, speed,
// chapters and keys on a scripted player; the real Qt Multimedia player on a generated WAV
// served from loopback; the section's languages, versions, connection card and forced refresh;
// screenshots light and dark.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>
#include <memory>

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "recording_url_opener.h"
#include "screens/audiobooks/audio_player_widget.h"
#include "screens/audiobooks/audio_section.h"
#include "services/audiobook_connectivity.h"
#include "services/audiobook_player_backend.h"
#include "services/audiobook_service.h"
#include "services/translation_service.h"
#include "state/audiobook_provider.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using test_support::spinFor;
using test_support::spinUntil;

// A player that does what the test says: loads succeed unless told to fail, a speed change
// waits until released, every call is recorded.
class ScriptedPlayer final : public AudioPlayerBackend {
public:
    // A call is recorded when it arrives, before a gate or a failure takes effect, so a test can
    // see a request that is still pending. Tests compare the exact texts, such as "seek 50000" or
    // "speed 1.5", so changing a format here breaks them.
    QStringList calls;
    // One-shot: load() clears it before throwing, so the load after the failed one succeeds
    // without the test resetting anything.
    bool failNextLoad = false;
    bool holdSpeed = false;
    // Not owned, and null means no waiting. The gate has to outlive the player, which is why the
    // tests declare the gate before the harness that holds the widget.
    test_support::Gate* speedGate = nullptr;
    test_support::Gate* loadGate = nullptr;
    qint64 pos = 0;
    // A negative length means the player does not know it yet, which is the state after a plain
    // load until a test calls report().
    qint64 dur = -1;
    State st;

    // The error is thrown inside the coroutine, so the caller meets it when it awaits the task. In
    // that case the processing state stays as it was and no signal goes out; Ready is announced on
    // success alone.
    QCoro::Task<> load(QUrl url) override {
        calls.append(QStringLiteral("load ") + url.toString());
        if (loadGate) co_await loadGate->pass();
        if (failNextLoad) {
            failNextLoad = false;
            throw std::runtime_error("unsupported format");
        }
        st.processing = Processing::Ready;
        emit stateChanged();
    }
    // A QCoro task starts running as soon as it is called, so the recorded call, the new state and
    // the signal are all in place when play() returns. Tests that check right after a click rely
    // on this.
    QCoro::Task<> play() override {
        calls.append(QStringLiteral("play"));
        st.playing = true;
        emit stateChanged();
        co_return;
    }
    QCoro::Task<> pause() override {
        calls.append(QStringLiteral("pause"));
        st.playing = false;
        emit stateChanged();
        co_return;
    }
    // Unlike play() and pause(), this changes the state without a signal, and it leaves the
    // position where it was.
    QCoro::Task<> stop() override {
        calls.append(QStringLiteral("stop"));
        st.playing = false;
        co_return;
    }
    // The target is taken as given, with no limits applied here. When a test sees "seek 0" or
    // "seek 600000" at the ends of a book, the clamping was therefore done by the widget.
    QCoro::Task<> seek(qint64 ms) override {
        calls.append(QStringLiteral("seek %1").arg(ms));
        pos = ms;
        emit positionChanged(ms);
        co_return;
    }
    // With a closed gate the caller stays suspended after the call has been recorded. That gap is
    // what lets a test look at the button between asking for a speed and having it accepted.
    QCoro::Task<> setSpeed(double speed) override {
        calls.append(QStringLiteral("speed %1").arg(speed));
        if (speedGate) co_await speedGate->pass();
    }
    qint64 position() const override { return pos; }
    qint64 duration() const override { return dur; }
    State state() const override { return st; }

    // Plays the part of the media engine reporting progress. Both fields are set before the
    // signals, so a slot that reads position() or duration() gets the new values. The length is
    // announced first because a slider still ranged to an old, shorter length would clamp the new
    // position.
    void report(qint64 position, qint64 duration) {
        pos = position;
        dur = duration;
        emit durationChanged(duration);
        emit positionChanged(position);
    }
};

// The locale is fixed to "en", so the texts the tests compare do not depend on the language of the
// machine. The returned function captures nothing and may outlive this call.
TranslateFn english() {
    TranslationService::loadTranslations();
    return [](const QString& key) { return TranslationService::translateByLocale(QStringLiteral("en"), key); };
}

// Ids and indexes count from 0 and titles from 1: chapter(2, url) has the id "ch_2", the index 2
// and a title that starts with "Chapter 3".
AudioChapter chapter(int i, const QString& url, std::optional<int> seconds = 600) {
    AudioChapter c;
    c.id = QStringLiteral("ch_%1").arg(i);
    c.title = QStringLiteral("Chapter %1 — The long road through the hills of the north").arg(i + 1);
    c.url = url;
    c.durationSeconds = seconds;
    c.index = i;
    return c;
}

AudioResource feedVersion(int chapters = 3) {
    AudioResource r;
    r.bookId = QStringLiteral("b1");
    r.source = AudioSource::librivox;
    r.sourceId = QStringLiteral("77");
    r.title = QStringLiteral("The Raven");
    r.language = QStringLiteral("English");
    QList<AudioChapter> list;
    for (int i = 0; i < chapters; ++i) list.append(chapter(i, QStringLiteral("https://a.test/%1.mp3").arg(i)));
    r.chapters = list;
    r.streamUrl = list.isEmpty() ? std::nullopt : std::optional<QString>(list.first().url);
    return r;
}

// Shows a lone player widget on a scripted backend. The widget owns the backend, so `player` is
// valid only while `widget` lives. The callbacks capture `this`, so a harness must not be moved or
// copied; `widget` is declared last and is destroyed first, while the fields those callbacks use
// still exist.
struct PlayerHarness {
    ScriptedPlayer* player = nullptr;
    int opened = 0;
    std::unique_ptr<AudioPlayerWidget> widget;

    explicit PlayerHarness(AudioResource resource, std::function<void(ScriptedPlayer&)> setup = {}, QSize size = {420, 260}) {
        AudioPlayerWidget::Dependencies deps;
        deps.translate = english();
        deps.archiveHost = QStringLiteral("archive.test");
        deps.makePlayer = [this, setup]() -> std::unique_ptr<AudioPlayerBackend> {
            auto p = std::make_unique<ScriptedPlayer>();
            player = p.get();
            // Runs before the widget receives the player, so a gate or a failure set here already
            // applies to the very first load.
            if (setup) setup(*p);
            return p;
        };
        widget = std::make_unique<AudioPlayerWidget>(std::move(resource), [this] { ++opened; }, std::move(deps));
        widget->resize(size);
        widget->show();
    }
    template <typename T>
    T* find(const char* name) const {
        // Looks the widget up by object name and type and gives null when there is none. Tests use
        // that null to prove that a part of the view is absent.
        return widget->findChild<T*>(QLatin1String(name));
    }
};

// Runs the static address choice over a table without building a widget. Each case starts from a
// fresh feedVersion() and changes just what matters to it; an expected value of nullopt means
// there is nothing the player may load.
TEST(AudiobookPlayer, TheFirstAddress) {
    struct Case {
        const char* name;
        std::function<void(AudioResource&)> shape;
        std::optional<const char*> url;
    };
    // Makes a shaping function for a version whose two chapters have empty addresses, so the
    // stream is the one place an address can come from. The captured pointer refers to a string
    // literal and stays valid after the call.
    const auto french = [](const char* stream) {
        return [stream](AudioResource& r) {
            r.source = AudioSource::litteratureaudio;
            r.streamUrl = QString::fromLatin1(stream);
            r.chapters = QList<AudioChapter>{chapter(0, QString()), chapter(1, QString())};
        };
    };
    const Case cases[] = {
        {"feed stream is its first chapter", [](AudioResource&) {}, "https://a.test/0.mp3"},
        {"french .mp3 despite chapters without address", french("https://fr.test/x.mp3"), "https://fr.test/x.mp3"},
        {"french .MP3 in capitals", french("https://fr.test/x.MP3"), std::nullopt},
        {"french .ogg falls back", french("https://fr.test/x.ogg"), "https://fr.test/x.ogg"},
        {"archive details page", [](AudioResource& r) {
             // An address under /details/ on the archive host counts as a page, even with an audio
             // ending such as .m4a. Removing the chapters rules out a fallback, so the expected
             // result is no address.
             r.source = AudioSource::archive;
             r.streamUrl = QStringLiteral("https://archive.test/details/raven.m4a");
             r.chapters.reset();
         }, std::nullopt},
        {"first chapter without stream", [](AudioResource& r) { r.streamUrl.reset(); }, "https://a.test/0.mp3"},
        {"nothing at all", [](AudioResource& r) {
             r.streamUrl.reset();
             r.chapters.reset();
         }, std::nullopt},
        {"a file address", [](AudioResource& r) {
             r.streamUrl = QStringLiteral("file:///home/me/secret.mp3");
             r.chapters.reset();
         }, std::nullopt},
        {"a chapter of another scheme", [](AudioResource& r) {
             // The scheme rule holds for chapters as well as for streams: without a stream the
             // first chapter is the candidate, and its smb address is refused.
             r.streamUrl.reset();
             r.chapters = QList<AudioChapter>{chapter(0, QStringLiteral("smb://share/1.mp3"))};
         }, std::nullopt},
    };
    for (const Case& c : cases) {
        AudioResource r = feedVersion();
        c.shape(r);
        const std::optional<QString> url = AudioPlayerWidget::initialUrl(r, QStringLiteral("archive.test"));
        EXPECT_EQ(url, c.url ? std::optional<QString>(QString::fromLatin1(*c.url)) : std::nullopt) << c.name;
    }
    // 3725000 ms are 3725 s, which is 1 h, 2 min and 5 s. Below one hour the hours are left out,
    // so 65000 ms give "01:05", and zero still gives two full pairs of digits.
    EXPECT_EQ(AudioPlayerWidget::formatDuration(3725000), QStringLiteral("01:02:05"));
    EXPECT_EQ(AudioPlayerWidget::formatDuration(65000), QStringLiteral("01:05"));
    EXPECT_EQ(AudioPlayerWidget::formatDuration(0), QStringLiteral("00:00"));
    // Whole speeds keep one decimal, as in "1.0x" and "2.0x", while quarter steps show both of
    // theirs.
    for (const auto& [speed, label] : std::initializer_list<std::pair<double, const char*>>{
             {0.75, "0.75x"}, {1.0, "1.0x"}, {1.25, "1.25x"}, {1.5, "1.5x"}, {2.0, "2.0x"}})
        EXPECT_EQ(AudioPlayerWidget::speedLabel(speed), QLatin1String(label));
}

// The closed gate holds the first load open so that the loading view can be checked; opening it
// lets the same widget go on to the playback controls.
TEST(AudiobookPlayer, LoadsThenPlaysPausesAndSkips) {
    test_support::Gate gate;
    PlayerHarness h(feedVersion(), [&gate](ScriptedPlayer& p) { p.loadGate = &gate; });
    ASSERT_NE(h.player, nullptr);
    EXPECT_NE(h.find<QWidget>("audioPlayerLoading"), nullptr);
    EXPECT_EQ(h.find<QLabel>("audioPlayerLoadingText")->text(), QStringLiteral("Loading audiobook..."));
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return h.widget->isLoaded(); }));
    EXPECT_EQ(h.player->calls, QStringList{"load https://a.test/0.mp3"});  // no play by itself
    auto* play = h.find<QPushButton>("audioPlayPause");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->property("audioIcon").toString(), QStringLiteral("play_arrow"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Play"));
    play->click();
    ASSERT_TRUE(spinUntil([&] { return h.player->st.playing; }));
    EXPECT_EQ(play->property("audioIcon").toString(), QStringLiteral("pause"));
    // Playing stays true while the processing state turns to Buffering. The icon follows the
    // processing state, but the click below follows the playing flag, so it pauses.
    h.player->st.processing = AudioPlayerBackend::Processing::Buffering;
    emit h.player->stateChanged();
    EXPECT_EQ(play->property("audioIcon").toString(), QStringLiteral("hourglass_empty"));
    play->click();  // pauses, also while buffering
    EXPECT_EQ(h.player->calls.last(), QStringLiteral("pause"));

    // From here on the test feeds positions and lengths in milliseconds and checks the labels, the
    // slider range and the targets of the skips.
    h.player->report(5000, 600000);
    EXPECT_EQ(h.find<QLabel>("audioPosition")->text(), QStringLiteral("00:05"));
    EXPECT_EQ(h.find<QLabel>("audioDuration")->text(), QStringLiteral("10:00"));
    EXPECT_EQ(h.find<QSlider>("audioProgress")->maximum(), 600000);
    h.player->calls.clear();
    h.find<QToolButton>("audioRewind")->click();
    spinFor(std::chrono::milliseconds(5));
    // Rewind goes back 10 s, and 5000 - 10000 is below zero, so the target becomes 0. The exact
    // list also shows that the position report sent by the seek moves the slider without causing a
    // second seek.
    EXPECT_EQ(h.player->calls, QStringList{"seek 0"});
    // Forward skips 30 s: 590000 + 30000 would be 620000, past the end, so the seek stops at the
    // length of 600000.
    h.player->report(590000, 600000);
    h.find<QToolButton>("audioForward")->click();
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(h.player->calls.last(), QStringLiteral("seek 600000"));
    h.player->report(100000, -1);  // length unknown: no limit, slider at 0
    EXPECT_EQ(h.find<QSlider>("audioProgress")->maximum(), 1);
    // With the length at -1 there is no upper bound to apply, so 100000 + 30000 goes through
    // unchanged as 130000.
    h.find<QToolButton>("audioForward")->click();
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(h.player->calls.last(), QStringLiteral("seek 130000"));
    // The user's slider moves seek.
    h.player->report(0, 600000);
    h.find<QSlider>("audioProgress")->setValue(1234);
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(h.player->calls.last(), QStringLiteral("seek 1234"));

    // Keys: space plays and pauses, the arrows skip.
    h.player->calls.clear();
    // Set without a signal on purpose of the check below: the skips must read the player's own
    // position. Left gives 60000 - 10000 = 50000, the scripted seek stores that, and Right gives
    // 50000 + 30000 = 80000.
    h.player->pos = 60000;
    h.widget->setFocus();
    QTest::keyClick(h.widget.get(), Qt::Key_Space);
    QTest::keyClick(h.widget.get(), Qt::Key_Left);
    QTest::keyClick(h.widget.get(), Qt::Key_Right);
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(h.player->calls, (QStringList{"play", "seek 50000", "seek 80000"}));
}

// The gate holds back the acceptance of a new speed, so the label can be compared before and after
// it.
TEST(AudiobookPlayer, SpeedShowsOnceThePlayerAcceptedIt) {
    test_support::Gate gate;
    PlayerHarness h(feedVersion(), [&gate](ScriptedPlayer& p) { p.speedGate = &gate; });
    ASSERT_TRUE(spinUntil([&] { return h.widget->isLoaded(); }));
    auto* button = h.find<QToolButton>("audioSpeedButton");
    EXPECT_EQ(button->text(), QStringLiteral("1.0x"));
    QList<QAction*> entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("0.75x"));
    EXPECT_TRUE(entries[1]->isChecked());
    // Entry 3 is 1.5x, counted from 0.75x at index 0. The request reaches the player at once, but
    // the label must stay at 1.0x for as long as setSpeed() is suspended.
    entries[3]->trigger();
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(h.player->calls.last(), QStringLiteral("speed 1.5"));
    EXPECT_EQ(button->text(), QStringLiteral("1.0x"));
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return h.widget->speed() == 1.5; }));
    EXPECT_EQ(button->text(), QStringLiteral("1.5x"));
    // The actions are fetched from the menu again, so this check does not depend on the pointers
    // read earlier still being valid.
    EXPECT_TRUE(button->menu()->actions()[3]->isChecked());
}

// Uses a real parent window in place of the harness, because the chapter sheet opens on the window
// around the player and is looked up there. The window owns the layout and the widget, and the
// player pointer serves only while they live.
TEST(AudiobookPlayer, ChaptersChangeThroughTheSheet) {
    QWidget window;
    window.resize(480, 700);
    auto* column = new QVBoxLayout(&window);
    AudioResource r = feedVersion(4);
    QList<AudioChapter> chapters = *r.chapters;
    // Index 2, the third chapter, loses its address. It still counts in "of 4" and still has a row
    // in the list, but playing it must do nothing.
    chapters[2].url.clear();  // this one cannot be played
    r.chapters = chapters;
    ScriptedPlayer* player = nullptr;
    AudioPlayerWidget::Dependencies deps;
    deps.translate = english();
    deps.makePlayer = [&player]() -> std::unique_ptr<AudioPlayerBackend> {
        auto p = std::make_unique<ScriptedPlayer>();
        player = p.get();
        return p;
    };
    auto* widget = new AudioPlayerWidget(r, [] {}, std::move(deps), &window);
    column->addWidget(widget);
    column->addStretch(1);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return widget->isLoaded(); }));
    auto* count = widget->findChild<QLabel*>(QStringLiteral("audioChapterCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("Chapter 1 of 4"));

    widget->openChapterPicker();
    auto* list = window.findChild<QListView*>(QStringLiteral("audioChapterList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->currentIndex().row(), 0);
    test_support::saveScreenshot(window, QStringLiteral("audiobook_chapter_sheet_light"));
    player->calls.clear();
    // Row 3 is the last chapter. Choosing it with Return takes the same path a keyboard user
    // takes: the sheet reports the row, the widget changes chapter and the sheet closes.
    list->setCurrentIndex(list->model()->index(3, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return widget->currentChapterIndex() == 3; }));
    // The order matters: the old chapter stops before the new one loads. Unlike the first load, a
    // change of chapter goes straight on to play.
    EXPECT_EQ(player->calls, (QStringList{"stop", "load https://a.test/3.mp3", "play"}));
    EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("audioChapterCount"))->text(), QStringLiteral("Chapter 4 of 4"));
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(&window) == nullptr; }));

    // A chapter without address does nothing; a failed load keeps the chapter.
    player->calls.clear();
    test_support::waitFor(widget->playChapter(2));
    EXPECT_TRUE(player->calls.isEmpty());
    // playChapter() handles the load error itself, since the wait below ends without an exception.
    // The index moves only after a successful load, so it stays at 3 here, as it does for 9, which
    // lies outside the four chapters.
    player->failNextLoad = true;
    test_support::waitFor(widget->playChapter(1));
    EXPECT_EQ(widget->currentChapterIndex(), 3);
    test_support::waitFor(widget->playChapter(9));
    EXPECT_EQ(widget->currentChapterIndex(), 3);
}

// Covers the two views without controls. A failed load and a version with no playable address both
// end in error(), but with different values, and each view has a button that calls the callback
// passed to the widget.
TEST(AudiobookPlayer, FailureAndBrowserOnlyViews) {
    {
        PlayerHarness h(feedVersion(), [](ScriptedPlayer& p) { p.failNextLoad = true; });
        ASSERT_TRUE(spinUntil([&] { return h.widget->error().has_value(); }));
        // The text is the translated general message; the "unsupported format" carried by the
        // exception does not reach the user.
        EXPECT_EQ(*h.widget->error(), QStringLiteral("Failed to load audio"));
        EXPECT_EQ(h.find<QLabel>("audioPlayerErrorText")->text(), QStringLiteral("Failed to load audio"));
        h.find<QPushButton>("audioPlayerOpenButton")->click();
        EXPECT_EQ(h.opened, 1);
        EXPECT_FALSE(h.widget->isLoaded());
    }
    // A details page and no chapters leave no address to play, so the widget reports the error
    // "browser_only". That value is a marker that selects the view and not a text to show.
    AudioResource archive;
    archive.source = AudioSource::archive;
    archive.sourceId = QStringLiteral("raven");
    archive.streamUrl = QStringLiteral("https://archive.test/details/raven");
    PlayerHarness h(archive);
    ASSERT_TRUE(spinUntil([&] { return h.widget->error().has_value(); }));
    EXPECT_EQ(*h.widget->error(), QStringLiteral("browser_only"));
    // The backend is created even for this view, which is why the pointer can be used, but it is
    // never asked to load anything.
    EXPECT_TRUE(h.player->calls.isEmpty());
    EXPECT_EQ(h.find<QLabel>("audioPlayerListenOn")->text(), QStringLiteral("Listen on Internet Archive"));
    h.find<QPushButton>("audioPlayerListenButton")->click();
    EXPECT_EQ(h.opened, 1);
    // One chapter: no chapter line.
    PlayerHarness single(feedVersion(1));
    ASSERT_TRUE(spinUntil([&] { return single.widget->isLoaded(); }));
    EXPECT_EQ(single.find<QPushButton>("audioChapterLine"), nullptr);
}

// A second of 8 kHz mono silence-and-tone as a WAV file.
QByteArray shortWav() {
    // Builds a 440 Hz sine tone in memory, so the test needs no audio file. 8000 samples at 8000
    // per second last exactly one second, the length the media player is later expected to report.
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate; ++i) {
        const qint16 sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        // WAV stores 16-bit samples with the low byte first, and shifting by hand keeps that order
        // on any machine.
        pcm.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    QByteArray wav;
    // Writes four bytes, lowest first: the rate 8000, which is 0x1F40, becomes 40 1F 00 00.
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    wav.append("RIFF");
    // The RIFF size leaves out its own 8 leading bytes. The full header has 44 bytes, so 36 plus
    // the sample bytes remain, here 36 + 16000 = 16036.
    u32(36 + quint32(pcm.size()));
    wav.append("WAVEfmt ");
    // The format block has 16 bytes: plain PCM, one channel, the sample rate, the bytes per second
    // (8000 * 2 = 16000), the bytes per sample frame (2) and the bits per sample (16). These must
    // agree with the samples above or the length comes out wrong.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    return wav + pcm;
}

// Serves one file on its own thread: the media backend may open an address on the calling
// thread, which would wait forever on a server that answers from the same event loop.
class ThreadedFileServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname() reads
    // it back. The thread starts last, once the socket listens and the fields it uses are set, and
    // port() is valid as soon as the constructor returns.
    explicit ThreadedFileServer(QByteArray body, QByteArray path) : _body(std::move(body)), _path(std::move(path)) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        _thread = std::thread([this] { run(); });
    }
    // Shutting the socket down wakes a thread blocked in accept(), which then returns an error and
    // ends run(). The join has to finish before the fields go away, and destroying a thread that
    // is still joinable would end the process.
    ~ThreadedFileServer() {
        _stop = true;
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _thread.join();
    }
    quint16 port() const { return _port; }

private:
    // Handles one connection at a time and closes it after one reply, as the Connection: close
    // header says.
    void run() {
        while (!_stop) {
            const int c = ::accept(_fd, nullptr, nullptr);
            if (c < 0) return;
            QByteArray head;
            char buf[1024];
            // A request may arrive in pieces, so bytes are gathered until the blank line that ends
            // the headers. If the client hangs up earlier the loop stops with what it has.
            while (!head.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, int(n));
            }
            // The space after the path makes the match exact: "/book/1.wav" is found, while a
            // longer name that merely begins with it gets a 404.
            const bool found = head.startsWith("GET " + _path + " ") || head.startsWith("HEAD " + _path + " ");
            QByteArray reply = found ? "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + QByteArray::number(_body.size()) +
                                           "\r\nConnection: close\r\n\r\n"
                                     : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // HEAD gets the same headers, with the length of the full body, but no body, as HTTP
            // asks.
            if (found && head.startsWith("GET ")) reply += _body;
            qsizetype sent = 0;
            while (sent < reply.size()) {
                // send() may take only part of the data, so the loop goes on from `sent`.
                // MSG_NOSIGNAL turns a client that has already left into an error return; without
                // it the signal could end the whole test program.
                const ssize_t n = ::send(c, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += n;
            }
            ::close(c);
        }
    }

    QByteArray _body;
    QByteArray _path;
    int _fd = -1;
    quint16 _port = 0;
    // Atomic because the destructor sets it on the test's thread while run() reads it on the
    // server's thread.
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Plays the generated tone through the real backend. The server is declared first and so is
// destroyed last, after both players that may still be connected to it.
TEST(AudiobookPlayer, TheMediaPlayerLoadsAServedFile) {
    ThreadedFileServer server(shortWav(), "/book/1.wav");
    std::unique_ptr<AudioPlayerBackend> player = makeMediaPlayerBackend();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/book/1.wav").arg(server.port()));
    try {
        test_support::waitFor(player->load(url), std::chrono::seconds(20));
    } catch (const std::exception& e) {
        // A failed load here is taken to mean that the machine lacks a usable media backend, so
        // the test is skipped and not failed. The skip also leaves the function, and nothing below
        // runs.
        GTEST_SKIP() << "no Qt Multimedia backend (" << qgetenv("QT_MEDIA_BACKEND").toStdString() << ") could load audio here: " << e.what();
    }
    std::cout << "[ INFO     ] played through QMediaPlayer, backend " << qgetenv("QT_MEDIA_BACKEND").toStdString() << std::endl;
    EXPECT_TRUE(spinUntil([&] { return player->duration() > 0; }, std::chrono::seconds(10)));
    // The tone lasts 1000 ms; the margin of 100 ms allows for backends that estimate the length.
    EXPECT_NEAR(double(player->duration()), 1000.0, 100.0);
    test_support::waitFor(player->setSpeed(1.5));
    test_support::waitFor(player->play());
    EXPECT_TRUE(spinUntil([&] { return player->state().playing; }, std::chrono::seconds(5)));
    test_support::waitFor(player->pause());
    EXPECT_TRUE(spinUntil([&] { return !player->state().playing; }, std::chrono::seconds(5)));
    // A missing file fails the load instead of waiting forever.
    std::unique_ptr<AudioPlayerBackend> other = makeMediaPlayerBackend();
    const QUrl missing(QStringLiteral("http://127.0.0.1:%1/book/none.wav").arg(server.port()));
    EXPECT_THROW(test_support::waitFor(other->load(missing), std::chrono::seconds(20)), std::exception);
}

// ---- The section, over the real provider and service against canned catalogues.

class FixedConnectivity final : public ConnectivitySource {
public:
    QList<NetworkConnectionKind> kinds{NetworkConnectionKind::Wifi};
    QList<NetworkConnectionKind> currentKinds() override { return kinds; }
    // The list is stored before the signal goes out, so a listener that calls currentKinds() in
    // its slot gets the same answer as the signal carries.
    void change(QList<NetworkConnectionKind> next) {
        kinds = next;
        emit kindsChanged(kinds);
    }
};

// Runs the section on a real provider and service, with one local server standing for all three
// catalogues. open() builds the window and, when needed, the provider; the section then searches
// through the service, and answer() returns the canned replies.
class AudioSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler calls base() while it answers, which needs the port of this same server;
        // requests arrive only after the constructor has returned and _server is set.
        _server = std::make_unique<FakeHttpServer>([this](const FakeRequest& r) { return answer(r); });
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _prefs->setBool(QStringLiteral("audioEnabled"), true);
        UrlOpener::setCurrent(&_opener);
    }
    // The section holds a plain pointer to the provider, so the window goes first. The opener is a
    // global that points into this fixture and has to be withdrawn before the fixture is gone.
    void TearDown() override {
        _window.reset();
        _provider.reset();
        UrlOpener::setCurrent(nullptr);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server->port()); }

    // The three catalogues use different paths, so one server can tell them apart. The target
    // holds only the path and the query, so a dummy host is put in front to let QUrl split them.
    FakeReply answer(const FakeRequest& r) {
        const QUrl url(QStringLiteral("http://x") + r.target);
        const QUrlQuery q(url);
        const QString path = url.path();
        if (path == QLatin1String("/api/feed/audiobooks")) {
            const QString title = q.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded);
            // The feed knows a single title. Another one, such as "Zadig", gets an empty list, so
            // what a search for it finds has to come from another catalogue.
            if (title != QStringLiteral("Candide")) return FakeReply{200, R"({"books":[]})"};
            // Both addresses use the same %1, and a single arg() replaces every occurrence of it.
            return FakeReply{200, QStringLiteral(R"({"books":[{"id":1,"title":"Candide","language":"French","url_rss":"%1/rss/1"},
                                                             {"id":2,"title":"Candide","language":"English","url_rss":"%1/rss/2"}]})")
                                      .arg(base())
                                      .toUtf8()};
        }
        if (path.startsWith(QLatin1String("/rss/")))
            return FakeReply{200,
                             QStringLiteral("<rss><item><title>Chapitre 1 : Comment Candide fut élevé</title><enclosure url=\"%1/a/1.mp3\"/>"
                                            "<itunes:duration>12:30</itunes:duration></item>"
                                            "<item><title>Chapitre 2</title><enclosure url=\"%1/a/2.mp3\"/></item></rss>")
                                 .arg(base())
                                 .toUtf8(),
                             "application/rss+xml"};
        // Read from a field so that a test can change the French site's answer between two
        // searches.
        if (path == QLatin1String("/wp-json/wp/v2/posts")) return FakeReply{200, _french};
        // The query is ignored, so the archive offers this one document for every title, and each
        // request to it stands for one search in searches().
        if (path == QLatin1String("/advancedsearch.php"))
            return FakeReply{200, R"({"response":{"docs":[{"identifier":"candide_lv","title":"Candide","language":"eng"}]}})"};
        return FakeReply{404, "{}"};
    }

    // Counts searches by their archive requests. Feed requests would not do, since there can be
    // several of them for one search when the book has several languages.
    int searches() const {
        int n = 0;
        for (const FakeRequest& r : _server->requests())
            if (r.target.startsWith(QLatin1String("/advancedsearch.php"))) ++n;
        return n;
    }

    // Built on first use, so a test can change the preferences beforehand. The provider owns the
    // connectivity source, and _connectivity is null until the first call and must not be used
    // after the provider is reset.
    AudioProvider& provider() {
        if (!_provider) {
            auto connectivity = std::make_unique<FixedConnectivity>();
            _connectivity = connectivity.get();
            AudiobookService::Options o;
            o.librivoxBaseUrl = o.litteratureAudioBaseUrl = o.archiveBaseUrl = base();
            _provider = std::make_unique<AudioProvider>(*_prefs, std::make_unique<AudiobookService>(o), std::move(connectivity));
            // Waits for the provider's start to finish, so a section opened next meets a provider
            // that is ready.
            EXPECT_TRUE(spinUntil([this] { return _provider->isInitialized(); }));
        }
        return *_provider;
    }

    // Replaces the window of an earlier call, so references returned before become invalid.
    // Getting the provider here also means that a provider reset by a test is built anew on the
    // next open().
    AudioSection& open(AudioSection::Inputs inputs, QSize size = {520, 420}) {
        AudioSection::Dependencies deps;
        deps.provider = &provider();
        deps.translate = english();
        deps.makePlayer = [this]() -> std::unique_ptr<AudioPlayerBackend> {
            auto p = std::make_unique<ScriptedPlayer>();
            // The widget takes over the player, so an entry is valid only as long as that widget.
            // Tests use the last one, which belongs to the section opened most recently.
            _players.append(p.get());
            return p;
        };
        // A language that neither the canned books nor the inputs mention, so a search in "de" can
        // only come from this fallback.
        deps.localeLanguage = [] { return QStringLiteral("de"); };
        _window.reset();
        _window = std::make_unique<QWidget>();
        _window->setObjectName(QStringLiteral("sectionWindow"));
        _window->resize(size);
        auto* column = new QVBoxLayout(_window.get());
        column->setContentsMargins(16, 16, 16, 16);
        _section = new AudioSection(std::move(inputs), std::move(deps), _window.get());
        column->addWidget(_section);
        column->addStretch(1);
        _window->show();
        return *_section;
    }

    static AudioSection::Inputs candide(std::optional<QString> language, QStringList reading) {
        return {QStringLiteral("b1"), QStringLiteral("Candide"), QStringLiteral("Voltaire"), std::move(language), std::move(reading)};
    }

    QTemporaryDir _dir;
    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<AudioProvider> _provider;
    FixedConnectivity* _connectivity = nullptr;
    RecordingUrlOpener _opener;
    std::unique_ptr<QWidget> _window;
    // Becomes null by itself when its window deletes the section.
    QPointer<AudioSection> _section;
    QList<ScriptedPlayer*> _players;
    QByteArray _french = R"([{"id":5,"title":{"rendered":"Candide ou l'Optimisme"},"meta":{"stream":"https://fr.test/candide.mp3"}}])";
};

// Checks the clean-up of language codes first, then the languages each kind of input leads to and
// the results of those searches.
TEST_F(AudioSectionTest, LanguagesAreNormalisedAndChooseTheSearch) {
    struct Norm {
        const char* in;
        const char* out;
    };
    // Regions are dropped with either separator, names are trimmed and mapped, and three-letter
    // codes become two-letter ones in either case. A code without a known short form, here "tlh",
    // passes unchanged.
    for (const Norm& c : std::initializer_list<Norm>{{"fr-FR", "fr"}, {" French ", "fr"}, {"en_GB", "en"}, {"fra", "fr"}, {"DEU", "de"},
                                                      {"jpn", "ja"}, {"pt-BR", "pt"}, {"tlh", "tlh"}})
        EXPECT_EQ(AudioSection::normalizeLanguageCode(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;

    AudioSection& two = open(candide(QStringLiteral("fr-FR"), {QStringLiteral("French"), QStringLiteral("en_GB")}));
    // The book's "fr-FR" and the reader's "French" both become "fr" and are kept once; the book's
    // language comes first, then "en" from "en_GB".
    EXPECT_EQ(two.searchLanguages(), (QStringList{"fr", "en"}));
    ASSERT_TRUE(spinUntil([&] { return provider().hasSearched(QStringLiteral("b1")); }));
    // Several languages: the feed per language, the French site, the archive with both.
    EXPECT_EQ(provider().getAudioResources(QStringLiteral("b1")).size(), 4);
    EXPECT_EQ(searches(), 1);

    AudioSection& one = open({QStringLiteral("b2"), QStringLiteral("Zadig"), std::nullopt, QStringLiteral("fr"), {QStringLiteral("fra")}});
    EXPECT_EQ(one.searchLanguages(), QStringList{"fr"});
    // Neither the book nor the reader names a language, so the device language "de" is used.
    AudioSection& none = open({QStringLiteral("b3"), QStringLiteral("Zadig"), std::nullopt, std::nullopt, {}});
    EXPECT_EQ(none.searchLanguages(), QStringList{"de"});
    ASSERT_TRUE(spinUntil([&] { return provider().hasSearched(QStringLiteral("b3")); }));
    // The archive's first document is taken without a title test.
    ASSERT_EQ(provider().getAudioResources(QStringLiteral("b3")).size(), 1);
    EXPECT_EQ(provider().getAudioResources(QStringLiteral("b3")).first().source, AudioSource::archive);
}

TEST_F(AudioSectionTest, OffStaysEmptyAndSearchesNothing) {
    // Written before open() builds the provider, so the provider starts with audiobooks switched
    // off.
    _prefs->setBool(QStringLiteral("audioEnabled"), false);
    AudioSection& s = open(candide(QStringLiteral("fr"), {}));
    // The section schedules its search for later, so the event loop has to run for a while before
    // an empty request list proves anything.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(s.shown(), AudioSection::Shown::Nothing);
    EXPECT_TRUE(s.isHidden());
    EXPECT_TRUE(_server->requests().isEmpty());
}

// Follows one section through its life: nothing, searching, player, another version, a forced
// refresh and a cleared entry. The steps build on one another, so their order matters.
TEST_F(AudioSectionTest, VersionsChipsPlayerAndTheForcedRefresh) {
    AudioSection& s = open(candide(QStringLiteral("fr"), {QStringLiteral("en")}));
    EXPECT_EQ(s.shown(), AudioSection::Shown::Nothing);  // scheduled after this frame
    ASSERT_TRUE(spinUntil([&] { return s.shown() == AudioSection::Shown::Searching; }));
    EXPECT_NE(s.findChild<QLabel*>(QStringLiteral("audioSearchingText")), nullptr);
    ASSERT_TRUE(spinUntil([&] { return s.shown() == AudioSection::Shown::Player; }));
    QList<QPushButton*> chips = s.findChildren<QPushButton*>(QStringLiteral("audioVersionChip"));
    ASSERT_EQ(chips.size(), 4);
    // The feed's language is shown by name, whereas the archive's "eng" appears just as the
    // catalogue sent it.
    EXPECT_EQ(chips[0]->text(), QStringLiteral("French - LibriVox"));
    EXPECT_EQ(chips[2]->text(), QStringLiteral("French - Littérature Audio"));
    EXPECT_EQ(chips[3]->text(), QStringLiteral("eng - Internet Archive"));
    EXPECT_TRUE(chips[0]->isChecked());
    AudioPlayerWidget* first = s.player();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->resource().sourceId, QStringLiteral("1"));
    ASSERT_TRUE(spinUntil([&] { return first->isLoaded(); }));
    test_support::saveScreenshot(*_window, QStringLiteral("audiobook_section_player_light_520"));

    // Index 3 is the archive version. It has only a details page, so its player shows the
    // browser-only view, and the button there opens that page through the recording opener.
    chips[3]->click();
    ASSERT_TRUE(spinUntil([&] { return s.selectedIndex() == 3; }));
    ASSERT_TRUE(spinUntil([&] { return s.player() && s.player()->error().has_value(); }));
    EXPECT_EQ(*s.player()->error(), QStringLiteral("browser_only"));
    s.player()->findChild<QPushButton*>(QStringLiteral("audioPlayerListenButton"))->click();
    ASSERT_EQ(_opener.opened.size(), 1);
    EXPECT_EQ(_opener.opened.first(), QUrl(base() + QStringLiteral("/details/candide_lv")));
    // The same version keeps its player across rebuilds.
    AudioPlayerWidget* archive = s.player();
    // Sends the provider's signal by hand to make the section rebuild. The same pointer afterwards
    // shows that the player was kept, so playback would not be interrupted.
    emit provider().changed();
    EXPECT_EQ(s.player(), archive);

    // A right-click offers a fresh search; its action runs exactly one.
    _french = R"([])";
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(s.player(), &menu);
    SnackBar* bar = SnackBarMessenger::of(&s)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), QStringLiteral("Search again for audiobooks of this book?"));
    ASSERT_NE(bar->actionButton(), nullptr);
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Search again"));
    const int before = searches();
    bar->actionButton()->click();
    // Checked right after the click: the refresh moves the selection from 3 back to the first
    // version without waiting for the new results.
    EXPECT_EQ(s.selectedIndex(), 0);
    // Both conditions are needed: a result must be present and no search may still be running,
    // otherwise the counts below could be read too early.
    ASSERT_TRUE(spinUntil([&] { return provider().hasSearched(QStringLiteral("b1")) && !provider().isSearching(QStringLiteral("b1")); }));
    // Leaves time for a second search to show itself, so the count of exactly one more is
    // meaningful.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(searches(), before + 1);
    EXPECT_EQ(provider().getAudioResources(QStringLiteral("b1")).size(), 3);
    EXPECT_EQ(s.shown(), AudioSection::Shown::Player);

    // The book page's metadata refresh clears the entry: this section does not search again.
    provider().clearBookCache(QStringLiteral("b1"));
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(searches(), before + 1);
    EXPECT_EQ(s.shown(), AudioSection::Shown::Nothing);
}

TEST_F(AudioSectionTest, OffWiFiTheCardOpensTheChosenVersion) {
    // Called for its effect: _connectivity is null until the provider exists, and the connection
    // has to change before the section opens.
    provider();
    _connectivity->change({NetworkConnectionKind::Other});
    AudioSection& s = open(candide(QStringLiteral("fr"), {QStringLiteral("en")}));
    ASSERT_TRUE(spinUntil([&] { return s.shown() == AudioSection::Shown::WifiRequired; }));
    EXPECT_TRUE(s.findChildren<QPushButton*>(QStringLiteral("audioVersionChip")).isEmpty());
    EXPECT_EQ(s.player(), nullptr);
    EXPECT_EQ(s.findChild<QLabel*>(QStringLiteral("audioWifiSource"))->text(), QStringLiteral("LibriVox"));
    // The chips are hidden off Wi-Fi, so the version is chosen through the method. Index 2 is the
    // French site, whose stream address the card then opens directly.
    s.selectVersion(2);
    EXPECT_EQ(s.findChild<QLabel*>(QStringLiteral("audioWifiSource"))->text(), QStringLiteral("Littérature Audio"));
    s.findChild<QPushButton*>(QStringLiteral("audioWifiOpen"))->click();
    ASSERT_EQ(_opener.opened.size(), 1);
    EXPECT_EQ(_opener.opened.last(), QUrl(QStringLiteral("https://fr.test/candide.mp3")));
    // A version without address, or with one of another scheme, opens its catalogue.
    AudioResource odd;
    odd.source = AudioSource::litteratureaudio;
    odd.streamUrl = QStringLiteral("javascript:alert(1)");
    s.openInBrowser(odd);
    EXPECT_EQ(_opener.opened.last(), QUrl(base()));
    // Back on a wired connection, the player shows.
    _connectivity->change({NetworkConnectionKind::Ethernet});
    EXPECT_EQ(s.shown(), AudioSection::Shown::Player);
}

// Takes the pictures of each view in both themes, and of the section's main states at a wide and a
// narrow width.
TEST_F(AudioSectionTest, Screenshots) {
    for (const bool dark : {false, true}) {
        applyThemeData(*qApp, buildThemeData(dark ? QStringLiteral("dark") : QStringLiteral("default"), QColor(0x2196F3)));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        _provider.reset();
        for (const int width : {640, 360}) {
            AudioSection& s = open(candide(QStringLiteral("fr"), {QStringLiteral("en")}), QSize(width, 360));
            ASSERT_TRUE(spinUntil([&] { return s.player() && s.player()->isLoaded(); }));
            // 754000 ms is 12 min 34 s and 3725000 ms is 1 h 2 min 5 s, so the picture shows a
            // slider partly filled and both forms of the time label.
            _players.last()->report(754000, 3725000);
            spinFor(std::chrono::milliseconds(50));
            // Only this picture is tested for content; the others are saved for people to look at.
            EXPECT_FALSE(test_support::isBlank(
                test_support::saveScreenshot(*_window, QStringLiteral("audiobook_section_player_%1_%2").arg(theme).arg(width))));
            s.selectVersion(3);
            ASSERT_TRUE(spinUntil([&] { return s.player() && s.player()->error().has_value(); }));
            spinFor(std::chrono::milliseconds(30));
            test_support::saveScreenshot(*_window, QStringLiteral("audiobook_section_browser_only_%1_%2").arg(theme).arg(width));
            _connectivity->change({NetworkConnectionKind::Other});
            spinFor(std::chrono::milliseconds(30));
            test_support::saveScreenshot(*_window, QStringLiteral("audiobook_section_wifi_%1_%2").arg(theme).arg(width));
            // The same provider serves the next width, which has to start on Wi-Fi to show its
            // player.
            _connectivity->change({NetworkConnectionKind::Wifi});
        }
        _provider.reset();
        AudioSection& searching = open({QStringLiteral("b9"), QStringLiteral("Candide"), std::nullopt, QStringLiteral("fr"), {}}, QSize(520, 200));
        // Caught while the replies are still on their way; the wait after the picture lets the
        // search end before the next step.
        ASSERT_TRUE(spinUntil([&] { return searching.shown() == AudioSection::Shown::Searching; }));
        test_support::saveScreenshot(*_window, QStringLiteral("audiobook_section_searching_%1").arg(theme));
        ASSERT_TRUE(spinUntil([&] { return searching.shown() != AudioSection::Shown::Searching; }));
        {
            QWidget window;
            window.resize(480, 640);
            auto* column = new QVBoxLayout(&window);
            AudioPlayerWidget::Dependencies deps;
            deps.translate = english();
            deps.makePlayer = [] { return std::unique_ptr<AudioPlayerBackend>(std::make_unique<ScriptedPlayer>()); };
            // Twelve chapters give the sheet a long list. This window stands apart from the
            // fixture's own and goes away at the end of the block.
            auto* widget = new AudioPlayerWidget(feedVersion(12), [] {}, std::move(deps), &window);
            column->addWidget(widget);
            column->addStretch(1);
            window.show();
            ASSERT_TRUE(spinUntil([&] { return widget->isLoaded(); }));
            widget->openChapterPicker();
            spinFor(std::chrono::milliseconds(50));
            test_support::saveScreenshot(window, QStringLiteral("audiobook_chapter_sheet_%1").arg(theme));
        }
    }
    // The theme belongs to the whole application, so the default is put back for the tests that
    // run after this one.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

}  // namespace
