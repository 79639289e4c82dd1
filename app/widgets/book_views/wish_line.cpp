/*
 * Shows a heart, a line of text and sometimes a remove button for a wished book. The static
 * functions decide whether the line has anything to say and what it says; the constructor uses the
 * text but does not ask shows(), so the caller must do that first. Status "wanting" is the
 * dividing case for both visibility and the button.
 */
#include "widgets/book_views/wish_line.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "models/book.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"

namespace {

// An absent status compares unequal to the string, so it gives false without a separate test.
bool wishLineWanting(const Book& book) { return book.readingStatus() == QLatin1String("wanting"); }

}  // namespace

// A wished book with another status always gets the line. With status "wanting" it needs at least
// one name, since otherwise the line would just repeat the status.
bool WishLine::shows(const Book& book) {
    if (!book.isWished()) return false;
    if (!wishLineWanting(book)) return true;
    return book.wishedBy() && !book.wishedBy()->isEmpty();
}

QString WishLine::text(const Book& book, const TranslateFn& translate) {
    const QStringList wishers = book.wishedBy().value_or(QStringList());
    // Reached through a wish with no names attached, where the wording of the status stands in for
    // them.
    if (wishers.isEmpty()) return translate(QStringLiteral("reading_status_wanting"));
    // The names go in after translation, so each language can place them where it likes: two
    // wishers A and B become "A, B" at the placeholder.
    return translate(QStringLiteral("wishlist_wished_by")).replace(QStringLiteral("{names}"), wishers.join(QStringLiteral(", ")));
}

WishLine::WishLine(const Book& book, std::function<void()> onRemove, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("wishLine"));
    const ThemeData& theme = ThemeData::current();
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* heart = new QLabel(this);
    heart->setObjectName(QStringLiteral("wishLineHeart"));
    // Rendered for the screen's pixel ratio, so the heart stays sharp on dense displays.
    heart->setPixmap(material_icon::pixmap(QStringLiteral("favorite"), theme.colors.primary, 16, devicePixelRatioF()));
    h->addWidget(heart);
    auto* label = new ElidedLabel(text(book, translate), this);
    label->setObjectName(QStringLiteral("wishLineText"));
    QFont f = label->font();
    f.setPixelSize(13);
    label->setFont(f);
    label->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    h->addWidget(label, 1);
    if (!wishLineWanting(book)) {
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("wishRemoveButton"));
        close->setToolTip(translate(QStringLiteral("wishlist_remove_action")));
        close->setAccessibleName(close->toolTip());
        close->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 16));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        // The callback moves into the connection because the constructor's parameter is gone by
        // the time of a click. An empty one makes the click do nothing.
        connect(close, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
            if (onRemove) onRemove();
        });
        h->addWidget(close);
    }
}
