#pragma once

// The not-owned look: the cover drawn through the saturation matrix, and the round badge that
// says "not owned" or "wanted". Widgets for screens, paint functions for item delegates.

#include <QGraphicsEffect>
#include <QWidget>

#include "utils/ownership_mark.h"
#include "utils/translation_lookup.h"

class QPainter;
struct ThemeData;

// Draws its widget (image, fallback and whatever overlays it holds) through the saturation matrix.
class SaturationEffect final : public QGraphicsEffect {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaturationEffect)

public:
    explicit SaturationEffect(QObject* parent = nullptr);

protected:
    void draw(QPainter* painter) override;
};

// Shows `child` unchanged for none, desaturated otherwise.
class OwnershipCoverTreatment final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OwnershipCoverTreatment)

public:
    OwnershipCoverTreatment(OwnershipMark mark, QWidget* child, QWidget* parent = nullptr);
    void setMark(OwnershipMark mark);
    OwnershipMark mark() const { return _mark; }
    QWidget* child() const { return _child; }
    bool isTreated() const;

private:
    OwnershipMark _mark;
    QWidget* _child;
};

namespace ownership_badge {
constexpr int kPadding = 3;
struct Colors {
    QColor fill;
    QColor icon;
};
// The tertiary container of the theme; schemes without one take the secondary container.
Colors colorsFor(const ThemeData& theme);
QString iconName(OwnershipMark mark);
QString labelKey(OwnershipMark mark);
// The circle's diameter: the icon and 3 pixels around it; 0 for none.
int diameter(OwnershipMark mark, int iconSize);
void paint(QPainter& painter, const QPointF& topLeft, OwnershipMark mark, int iconSize, const Colors& colors);
}  // namespace ownership_badge

class OwnershipBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OwnershipBadge)

public:
    OwnershipBadge(OwnershipMark mark, int size, const TranslateFn& translate, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OwnershipMark _mark;
    int _size;
};
