/*
 * Runs a see-through overlay that covers a window, animates and then removes itself. Two clocks
 * drive the repaints: MainTimeline carries the progress from 0 to 1 and ends the overlay, while
 * FrameClock counts milliseconds without an end. begin() has to be called after construction to
 * show the overlay and start both. Presses are observed through event filters and passed to
 * tapped(), and the widgets below still receive them.
 */
#include "widgets/messages/celebration_frame.h"

#include <algorithm>
#include <cmath>

#include <QAbstractAnimation>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QVariantAnimation>
#include <QWindow>

#include "platform/preferences_store.h"
#include "state/theme_provider.h"

namespace celebration_frame {

MainTimeline::MainTimeline(int durationMs, QObject* parent)
    : QObject(parent), _animation(new QVariantAnimation(this)), _durationMs(std::max(1, durationMs)) {
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _value = v.toDouble();
        emit ticked();
    });
    // A run that ended short of 1 came from hurryTo(), so the rest continues at the normal pace.
    // With 2000 ms in total and a stop at 0.4, the remaining 0.6 takes 1200 ms.
    connect(_animation, &QAbstractAnimation::finished, this, [this] {
        if (_value >= 1.0) {
            emit completed();
            return;
        }
        runTo(1.0, static_cast<int>(std::lround((1.0 - _value) * _durationMs)));
    });
}

void MainTimeline::start() { runTo(1.0, _durationMs); }

// The target is clamped to the range from the current value to 1, so progress does not go
// backwards: at 0.6, a target of 0.4 holds at 0.6 for `ms`, then resumes.
void MainTimeline::hurryTo(double target, int ms) { runTo(std::clamp(target, _value, 1.0), ms); }

// Stops first, since start() has no effect on a running animation, and begins at the value already
// reached so that nothing jumps.
void MainTimeline::runTo(double target, int ms) {
    _animation->stop();
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->setDuration(std::max(1, ms));
    _animation->start();
}

namespace {

// A clock on the animation framework's ticks, with no end: what keeps moving on its own reads it.
class FrameClock final : public QAbstractAnimation {
public:
    FrameClock(std::function<void(int)> onTick, QObject* parent) : QAbstractAnimation(parent), _onTick(std::move(onTick)) {}
    // In Qt a duration of -1 means undefined: the clock runs until it is stopped or destroyed.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int ms) override { _onTick(ms); }

private:
    std::function<void(int)> _onTick;
};

}  // namespace

}  // namespace celebration_frame

// A preference that was not stored counts as false, so the full motion is shown.
bool CelebrationFrame::reducedMotionPreferred() {
    const char* key = ThemeProvider::switchKey(ThemeProvider::Switch::ReducedMotion).key;
    return PreferencesStore::instance().getBool(QLatin1String(key)).value_or(false);
}

CelebrationFrame::CelebrationFrame(QWidget* window, int durationMs, bool reduced, const char* objectName)
    : QWidget(window), _window(window), _timeline(new celebration_frame::MainTimeline(durationMs, this)),
      _builtSize(window->size()), _reduced(reduced) {
    setObjectName(QLatin1String(objectName));
    // Mouse events pass through the overlay, which is why it needs the filters below to notice
    // presses.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    // Presses are watched on the native window, before any widget gets them, and never taken:
    // the widget under the pointer receives the press as if no overlay were there.
    if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
    connect(_timeline, &celebration_frame::MainTimeline::ticked, this, qOverload<>(&QWidget::update));
    connect(_timeline, &celebration_frame::MainTimeline::completed, this, &CelebrationFrame::finish);
}

CelebrationFrame::~CelebrationFrame() {
    if (_window) {
        _window->removeEventFilter(this);
        if (QWindow* handle = _window->windowHandle()) handle->removeEventFilter(this);
    }
}

// The clock is the overlay's child and keeps ticking until the overlay is deleted, independently
// of the timeline.
void CelebrationFrame::begin() {
    auto* clock = new celebration_frame::FrameClock(
        [this](int ms) {
            _elapsedMs = ms;
            update();
        },
        this);
    show();
    raise();
    _timeline->start();
    clock->start();
}

void CelebrationFrame::tapped(QPointF) {}

// Can be called more than once. Deletion is deferred because the timeline, a child of this object,
// may be emitting the signal that led here.
void CelebrationFrame::finish() {
    if (_finished) return;
    _finished = true;
    hide();
    deleteLater();
}

void CelebrationFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintOverlay(painter);
}

// Tells its two sources apart by `watched`: the widget window gives resizes, the native window
// gives presses, which are ignored once finished. Of a touch, the first point counts.
bool CelebrationFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        setGeometry(_window->rect());
    } else if (watched != _window && !_finished) {
        if (event->type() == QEvent::MouseButtonPress) {
            tapped(static_cast<QMouseEvent*>(event)->position());
        } else if (event->type() == QEvent::TouchBegin) {
            const auto* touch = static_cast<QTouchEvent*>(event);
            if (!touch->points().isEmpty()) tapped(touch->points().first().position());
        }
    }
    // Returning false lets the event go on to its receiver.
    return false;
}
