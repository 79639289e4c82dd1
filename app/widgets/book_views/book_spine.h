#pragma once

// One book as a spine on the shelf: its colour and size come from the book's colour seed, so
// the same book always stands the same way. A painter, not a widget: the shelf paints thousands.

#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>

#include "utils/ownership_mark.h"
#include "utils/translation_lookup.h"

class Book;
class QImage;
class QPainter;
class QRectF;

class BookSpine final {
public:
    QString title;
    std::optional<QString> isbn;
    std::optional<QString> publisher;
    int32_t colorSeed = 0;
    qreal height = 220;
    qreal width = 60;
    bool isNew = false;
    OwnershipMark mark = OwnershipMark::none;

    static BookSpine fromBook(const Book& book, bool isNew, qreal height, qreal width);
    // 220 + 12 x (|seed| mod 4) and 60 + 6 x (|seed| mod 3).
    static qreal heightFor(int32_t seed);
    static qreal widthFor(int32_t seed);
    // The body's colour: the generated-cover colour of `seed`, as every other view paints the book.
    static QColor colorFor(int32_t seed);
    // The room kept on each side: 3, or 5 with the new-book band.
    static qreal sideSpace(bool isNew) { return isNew ? 5 : 3; }

    QString displayTitle(const TranslateFn& translate) const;
    // The cover label, then "not owned" and the lower-case "new" when they apply, joined by ", ".
    QString accessibleLabel(const TranslateFn& translate) const;
    // Paints the spine into the box `width` x `height` at the box's top left.
    void paint(QPainter& painter, const QRectF& box, const TranslateFn& translate) const;
    // The spine as paint() draws it on a transparent image with `bleed` around the box, made
    // with what all spines of a size share drawn once (the shelf keeps these images).
    QImage render(qreal bleed, qreal devicePixelRatio, const TranslateFn& translate) const;

private:
    void paintText(QPainter& painter, const QRectF& box, const TranslateFn& translate) const;
};
