#pragma once

// The building blocks of the statistics views: the card frame, the two tiles, the card grid
// that follows the width it is given, the insight card, a painted row list for lists without
// a bound, and the three painted charts (monthly bars, status ring, publication timeline).

#include <functional>
#include <optional>

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QWidget>

#include "screens/statistics/statistics_rules.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace statistics_widgets {

QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize, int weight = 400, const QColor& colour = {});
QLabel* iconLabel(const QString& icon, const QColor& colour, int pixelSize, QWidget* parent, bool tintedBox = false);
QColor muted();
QColor withAlpha(QColor c, int alpha);

}  // namespace statistics_widgets

// A rounded card on the surface colour with the card shadow.
class StatsCard final : public QWidget {
    Q_OBJECT
public:
    explicit StatsCard(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _content;
};

// The compact tile: icon box, value in the accent, label under it.
class MiniStat final : public QWidget {
    Q_OBJECT
public:
    MiniStat(const QString& label, const QString& value, const QString& icon, const QColor& accent, bool large = false,
             QWidget* parent = nullptr);
    QString value() const { return _value; }

private:
    QString _value;
};

// The wider tile: icon on the left, value above the title; read out as "title: value".
class StatCard final : public QWidget {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& value, const QString& icon, const QColor& accent,
             QWidget* parent = nullptr);
    QString value() const { return _value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _value;
    QColor _accent;
};

// Cards in rows of equal cells; the column count follows the width given to the grid.
class StatGrid final : public QWidget {
    Q_OBJECT
public:
    StatGrid(QList<QWidget*> cards, std::function<int(int width)> columnsFor, QWidget* parent = nullptr);
    int columns() const { return _columns; }
    int rows() const;
    void relayout(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> _cards;
    std::function<int(int)> _columnsFor;
    QGridLayout* _grid;
    QList<QWidget*> _fillers;
    int _columns = 0;
};

class InsightCard final : public QWidget {
    Q_OBJECT
public:
    InsightCard(const QString& icon, const std::optional<QString>& value, const QString& title, const QString& unit,
                const QColor& accent, const std::optional<QString>& description, const QString& noData,
                QWidget* parent = nullptr);
    std::optional<QString> value() const { return _value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> _value;
    QColor _accent;
};

// Rows painted by one function, in a view that takes the height of all its rows (its page
// scrolls, not the list) and paints only the rows in sight.
class PaintedRowList final : public QListView {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter& painter, const QRect& rect, int row)>;
    PaintedRowList(QStringList accessibleTexts, int rowHeight, Paint paint, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int _rowHeight;
};

// Twelve month bars, the current one in pink.
class MonthlyBarChart final : public QWidget {
    Q_OBJECT
public:
    MonthlyBarChart(QList<statistics_rules::MonthBucket> buckets, QString booksWord, QWidget* parent = nullptr);
    // The tooltip text of the bar under a point, empty for none.
    QString tooltipAt(const QPoint& point) const;
    QRectF barRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotArea() const;
    QList<statistics_rules::MonthBucket> _buckets;
    QString _booksWord;
    qint64 _max = 0;
    int _hover = -1;
};

class StatusRing final : public QWidget {
    Q_OBJECT
public:
    explicit StatusRing(QList<statistics_rules::StatusSlice> slices, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<statistics_rules::StatusSlice> _slices;
};

class TimelineChart final : public QWidget {
    Q_OBJECT
public:
    TimelineChart(QList<statistics_rules::DecadeCount> decades, QString booksWord, QWidget* parent = nullptr);
    QString tooltipAt(const QPoint& point) const;
    QPointF pointAt(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotArea() const;
    int _nearest(const QPoint& point) const;
    QList<statistics_rules::DecadeCount> _decades;
    QString _booksWord;
    qint64 _max = 0;
    int _hover = -1;
};
