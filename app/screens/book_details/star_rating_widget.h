#pragma once

// Five stars for a rating of 0 to 10 in half stars (7 is three and a half stars). A tap on star
// i sets 2 x i, or clears the rating when it already is 2 x i; the arrow keys step by one star.
// Assistive technology sees one slider with increase and decrease actions.

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;

class StarRatingWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarRatingWidget)

public:
    using OnRating = std::function<void(std::optional<int>)>;

    StarRatingWidget(TranslateFn translate, QString localeTag, QWidget* parent = nullptr);

    void setRating(std::optional<int> rating);
    std::optional<int> rating() const { return _rating; }
    void setOnRating(OnRating onRating) { _onRating = std::move(onRating); }

    // 2 x i, or nothing when that is the current rating.
    static std::optional<int> ratingForTap(std::optional<int> current, int star);
    // "star_rounded", "star_half_rounded" or "star_outline_rounded" for star 1 to 5.
    static QString starIcon(std::optional<int> rating, int star);

    // What the slider reads out: the formatted number of stars, and the label holding it.
    QString valueText() const;
    QString accessibleLabel() const;
    // The values the increase and decrease actions lead to; nothing when there is no such step.
    std::optional<int> increased() const;
    std::optional<int> decreased() const;
    QString formatStars(int rating) const;
    void increase();
    void decrease();

    static constexpr int kStarSize = 32;
    static constexpr int kTarget = 44;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void emitRating(std::optional<int> rating);
    // The scale at which the five targets fit the width (never above 1).
    qreal scale() const;

    TranslateFn _translate;
    QString _localeTag;
    std::optional<int> _rating;
    OnRating _onRating;
};

// The captions of the metadata grid: grey 600, 12 px, bold, spaced, shown in upper case.
namespace book_metadata_caption {
QString styleSheet();
QLabel* make(const QString& text, QWidget* parent);
}  // namespace book_metadata_caption

// The captioned stars beside (or, below 366.67 px of width, above) the captioned page count.
class BookRatingRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookRatingRow)

public:
    static constexpr qreal kStackBelow = 366.6666666666667;

    BookRatingRow(TranslateFn translate, QString localeTag, QWidget* parent = nullptr);
    void setValues(std::optional<int> rating, std::optional<int> pageCount);
    void setOnRating(StarRatingWidget::OnRating onRating);
    StarRatingWidget* stars() const { return _stars; }
    bool stacked() const { return _stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    StarRatingWidget* _stars;
    QWidget* _ratingBlock;
    QWidget* _pagesBlock;
    QLabel* _pages;
    bool _hasPages = false;
    bool _stacked = false;
};

namespace star_rating_accessible {
// Registers the slider interface of StarRatingWidget; safe to call many times.
void install();
}  // namespace star_rating_accessible
