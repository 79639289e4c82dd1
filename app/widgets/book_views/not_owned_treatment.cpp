/*
 * Turns an OwnershipMark into a look. OwnershipCoverTreatment puts a SaturationEffect on its
 * child, which draws the child through the saturation matrix, and the ownership_badge functions
 * choose icon, label and size and paint the circle. OwnershipBadge is a thin widget over those
 * functions, so delegates and screens get the same badge. For none, the child has no effect and
 * the badge has no size.
 */
#include "widgets/book_views/not_owned_treatment.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

SaturationEffect::SaturationEffect(QObject* parent) : QGraphicsEffect(parent) {}

void SaturationEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    applySaturationMatrix(image);
    const QTransform kept = painter->worldTransform();
    // The pixmap was fetched in device coordinates and already contains the painter's transform,
    // as does offset. Without the reset, scaling and position would be applied twice.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, image);
    painter->setWorldTransform(kept);
}

OwnershipCoverTreatment::OwnershipCoverTreatment(OwnershipMark mark, QWidget* child, QWidget* parent)
    : QWidget(parent), _mark(mark), _child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setMark(mark);
}

// The child owns its effect, and setting another or null deletes the old one. A SaturationEffect
// already in place is kept, so a change between two treated marks builds nothing new.
void OwnershipCoverTreatment::setMark(OwnershipMark mark) {
    _mark = mark;
    if (mark == OwnershipMark::none) _child->setGraphicsEffect(nullptr);
    else if (!qobject_cast<SaturationEffect*>(_child->graphicsEffect())) _child->setGraphicsEffect(new SaturationEffect);
}

bool OwnershipCoverTreatment::isTreated() const { return qobject_cast<SaturationEffect*>(_child->graphicsEffect()); }

namespace ownership_badge {

Colors colorsFor(const ThemeData& theme) {
    const ColorSchemeSpec& c = theme.colors;
    return {c.secondaryContainer.value_or(c.secondary), c.onSecondaryContainer.value_or(c.onSecondary)};
}

QString iconName(OwnershipMark mark) {
    return mark == OwnershipMark::wishedNotOwned ? QStringLiteral("favorite") : QStringLiteral("bookmark_add_outlined");
}

QString labelKey(OwnershipMark mark) {
    if (mark == OwnershipMark::none) return {};
    return mark == OwnershipMark::wishedNotOwned ? QStringLiteral("reading_status_wanting") : QStringLiteral("not_owned");
}

// An icon of 16 gives 16 + 2 x 3 = 22.
int diameter(OwnershipMark mark, int iconSize) { return mark == OwnershipMark::none ? 0 : iconSize + 2 * kPadding; }

void paint(QPainter& painter, const QPointF& topLeft, OwnershipMark mark, int iconSize, const Colors& colors) {
    if (mark == OwnershipMark::none) return;
    const qreal d = diameter(mark, iconSize);
    const QRectF circle(topLeft, QSizeF(d, d));
    // Item delegates share one painter between items, so hint, pen and brush are put back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.fill);
    painter.drawEllipse(circle);
    material_icon::paint(painter, circle, iconName(mark), colors.icon, iconSize);
    painter.restore();
}

}  // namespace ownership_badge

OwnershipBadge::OwnershipBadge(OwnershipMark mark, int size, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent), _mark(mark), _size(size) {
    setObjectName(QStringLiteral("ownershipBadge"));
    const QString key = ownership_badge::labelKey(mark);
    // The name stays empty for none and for an empty translate function, which could not be
    // called.
    setAccessibleName(key.isEmpty() || !translate ? QString() : translate(key));
    // Mark and size do not change after construction, so the size can be fixed once; for none it
    // is 0 by 0.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize OwnershipBadge::sizeHint() const {
    const int d = ownership_badge::diameter(_mark, _size);
    return {d, d};
}

void OwnershipBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ownership_badge::paint(painter, QPointF(0, 0), _mark, _size, ownership_badge::colorsFor(ThemeData::current()));
}
