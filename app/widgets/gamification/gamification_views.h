#pragma once

// The small views of the reading game's levels: the four status badges in a row, one track's
// progress ring, the row of the four tracks, the streak chip and the dialog that explains a
// track's levels. They show what they are given and fetch nothing. A window counts as wide
// above 600 pixels; the rows reflow by the width their parent gives them.

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "models/gamification_status.h"
#include "utils/translation_lookup.h"

class QDialog;
class QGridLayout;
class QLabel;
class QPainter;
class QRectF;

namespace gamification_views {

// A window wider than 600 pixels.
bool isWide(const QWidget* widget);

// `ink` as it reads on the surface these views lie on (the card's, else the page's): darkened on a
// light surface, lightened on a dark one, until it reaches `minimum`.
QColor readableInk(const QColor& ink, double minimum = 4.5);
QColor readableInkOn(const QColor& background, const QColor& ink, double minimum = 4.5);

// Paints a status badge's artwork into `box`; a locked badge in greyscale at 40 % opacity.
void badgeEmblem(QPainter& painter, const QRectF& box, int badgeIndex, bool locked);

// The last word of a translated badge name.
QString badgeShortName(const QString& translatedName);

// "12/25", "30/25 ✓" below level 3, "140 ✓" from level 3 on.
QString trackCounter(const TrackProgress& progress);

struct TrackLook {
    const char* labelKey;
    const char* descriptionKey;
    QColor color;
    const char* icon;          // one row
    const char* compactIcon;   // two rows
};
const TrackLook& trackLook(GamificationTrack track);

// The thresholds of the six tiers, the same for every track.
const QList<int>& levelThresholds();

// Paints `text` wrapped in `box` on at most `maxLines` lines, the last cut with an ellipsis.
// Returns the height used.
qreal paintLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
                 int maxLines, Qt::Alignment align);
// A disc with a white 2 px border and `padding` around an icon, centred on `centre`.
void markerDisc(QPainter& painter, const QPointF& centre, qreal iconSize, qreal padding, const QColor& fill,
                const QString& icon, const QColor& ink);
// The height of `maxLines` such lines (or fewer when the text needs fewer) at `width`.
qreal linesHeight(const QString& text, const QFont& font, qreal width, int maxLines);

}  // namespace gamification_views

// One status badge: ring, disc, artwork, lock or check, short name and description.
class BadgeItemView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BadgeItemView)

public:
    BadgeItemView(int index, bool unlocked, TranslateFn translate, QWidget* parent = nullptr);
    bool unlocked() const { return _unlocked; }
    int index() const { return _index; }
    QString shortName() const { return _shortName; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _index;
    bool _unlocked;
    QString _shortName;
    QString _description;
};

class BadgeCollectionWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BadgeCollectionWidget)

public:
    BadgeCollectionWidget(int statusLevel, TranslateFn translate, QWidget* parent = nullptr);
    const QList<BadgeItemView*>& badges() const { return _badges; }
    // Rows in use: 1, or 2 below 400 pixels.
    int rows() const { return _rows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QLabel* _title = nullptr;
    QGridLayout* _grid = nullptr;
    QList<BadgeItemView*> _badges;
    int _rows = 0;
};

class TrackProgressWidget final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrackProgressWidget)

public:
    struct Values {
        TrackProgress progress;
        QString label;
        QString descriptionKey;
        QString icon;
        QColor color;
        int size = 70;
    };
    TrackProgressWidget(Values values, TranslateFn translate, QWidget* parent = nullptr);
    const Values& values() const { return _values; }
    QString counterText() const { return gamification_views::trackCounter(_values.progress); }
    bool showsLevelDisc() const { return _values.progress.level > 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Values _values;
    TranslateFn _translate;
    QString _description;
};

class TracksProgressRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TracksProgressRow)

public:
    TracksProgressRow(GamificationStatus status, TranslateFn translate, QWidget* parent = nullptr);
    const QList<TrackProgressWidget*>& tracks() const { return _tracks; }
    int rows() const { return _rows; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    GamificationStatus _status;
    TranslateFn _translate;
    QGridLayout* _grid = nullptr;
    QList<TrackProgressWidget*> _tracks;
    int _rows = 0;
};

// The streak chip; an empty box while the streak is below one day.
class StreakWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StreakWidget)

public:
    StreakWidget(StreakInfo streak, TranslateFn translate, QWidget* parent = nullptr);
    bool isEmptyBox() const { return _streak.current < 1; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StreakInfo _streak;
    QString _days;
};

namespace gamification_views {

// Opens the level dialog of one track over the window of `context` and returns at once.
QDialog* showTrackLevelInfo(QWidget* context, const QColor& color, const QString& icon, const TrackProgress& progress,
                            const QString& label, const TranslateFn& translate);

}  // namespace gamification_views
