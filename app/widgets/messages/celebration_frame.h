#pragma once

// The frame every celebration overlay is drawn in: a layer over the whole window, on top of what
// is there when it starts, that never takes input. A press anywhere in the window still reaches
// the widget beneath and also hurries the overlay (each overlay has its own rule). One main
// timeline runs from 0 to 1 over the overlay's duration; a free-running clock drives what moves
// on its own (glows, stars, confetti). At the end of the main timeline the overlay deletes itself.

#include <functional>

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace celebration_frame {

// Runs from 0 to 1 over a duration; can be sent elsewhere faster and resumed from there.
class MainTimeline final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainTimeline)

public:
    MainTimeline(int durationMs, QObject* parent);
    double value() const { return _value; }
    int durationMs() const { return _durationMs; }
    void start();
    // Moves to `target` over `ms`; then runs on to the end at the normal pace.
    void hurryTo(double target, int ms);

signals:
    void ticked();
    void completed();

private:
    void runTo(double target, int ms);

    QVariantAnimation* _animation;
    int _durationMs;
    double _value = 0;
};

}  // namespace celebration_frame

class CelebrationFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CelebrationFrame)

public:
    // True when the user asked for reduced motion (appearance settings).
    static bool reducedMotionPreferred();

    double progress() const { return _timeline->value(); }
    // Milliseconds since the overlay started, on the animation clock.
    int elapsedMs() const { return _elapsedMs; }
    bool reducedMotion() const { return _reduced; }
    bool isFinished() const { return _finished; }
    celebration_frame::MainTimeline* timeline() const { return _timeline; }

protected:
    // Covers `window`; `durationMs` is the main timeline's (already shortened for reduced motion).
    CelebrationFrame(QWidget* window, int durationMs, bool reduced, const char* objectName);
    ~CelebrationFrame() override;

    // Starts the timelines; called by each overlay once it is built.
    void begin();
    // A press at `pos` (window coordinates). Nothing by default.
    virtual void tapped(QPointF pos);
    virtual void paintOverlay(QPainter& painter) = 0;
    // The size of the window when the overlay was built; particles are placed in it.
    QSizeF builtSize() const { return _builtSize; }

    void paintEvent(QPaintEvent* event) final;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    QPointer<QWidget> _window;
    celebration_frame::MainTimeline* _timeline;
    QSizeF _builtSize;
    int _elapsedMs = 0;
    bool _reduced;
    bool _finished = false;
};
