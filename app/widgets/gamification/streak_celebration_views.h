#pragma once

// The greeting of the reading streak: a toast at the top of the window for an ordinary day,
// the milestone sheet (scaled-in badge, confetti, the next milestone) when one was reached. Both
// are drawn inside the window; the toast goes away by itself after four seconds or on a click.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "state/streak_celebration.h"
#include "utils/translation_lookup.h"

class ModalBottomSheet;
class QVariantAnimation;

namespace streak_celebration_views {

struct ConfettiPath {
    qreal startX;
    qreal startY;
    qreal endY;
    qreal spin;
};
// Particle i's path: the same on every run (a generator seeded with i).
ConfettiPath confettiPath(int index);

// What the greeting showed: the toast (null when none) or the sheet (null when none).
struct Shown {
    QPointer<QWidget> toast;
    QPointer<ModalBottomSheet> sheet;
};

// Greets a streak of `streak` days over the window of `context`, at most once a local day; see
// state/streak_celebration.h for which greeting. A failing preferences store shows nothing.
Shown showIfNeeded(QWidget* context, int streak, const TranslateFn& translate);

QWidget* showDailyStreak(QWidget* context, int streak, const TranslateFn& translate);
ModalBottomSheet* showMilestoneCelebration(QWidget* context, int streak, const StreakMilestone& milestone,
                                           const TranslateFn& translate);

// How long the toast stays before it slides away.
inline constexpr int kToastStayMs = 4000;

}  // namespace streak_celebration_views

// A flame icon that breathes (grows by a tenth) and shifts from gold to red and back.
class StreakFlame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StreakFlame)

public:
    StreakFlame(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    qreal _t = 0;
};

// The daily toast; deletes itself when it has slid away.
class DailyStreakToast final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DailyStreakToast)

public:
    DailyStreakToast(QWidget* window, int streak, const TranslateFn& translate);
    QString headline() const { return _headline; }
    // Slides away now (as a click does).
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QString _headline;
    QString _subline;
    qreal _t = 0;
    bool _leaving = false;
    QVariantAnimation* _motion = nullptr;
    StreakFlame* _flame = nullptr;
};
