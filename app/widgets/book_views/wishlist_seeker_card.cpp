/*
 * Lists the libraries that want an owned book and offers a loan to those that can be addressed.
 * The first show event starts _load(), which asks the lending backend by ISBN and fills _seekers;
 * _rebuild() then turns that list into rows. A click on a row's button starts _offer(), which
 * marks the seeker in _offeredKeys, redraws the rows without that button, awaits the backend and
 * takes the mark back on failure. The rows follow from _seekers and _offeredKeys, so change those
 * first and call _rebuild() after. Both coroutines can outlive the card and check a QPointer once
 * they resume.
 */
#include "widgets/book_views/wishlist_seeker_card.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/label_text.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace wishlist_seeker_rules {

// This string is what _offeredKeys stores, so canOffer() and _offer() must both get it from here.
// Seekers that have neither address nor node id and share a name also share one mark.
QString seekerKey(const WishlistSeeker& s) {
    if (s.peerUrl) return *s.peerUrl;
    if (s.hubNodeId) return *s.hubNodeId;
    return s.libraryName;
}

// Three titles A, B and C give "A (+2)". The number is filled into the suffix before the title is
// joined on, so a "%1" inside a title stays as it is.
QString mutualTitleLabel(const QStringList& titles) {
    if (titles.isEmpty()) return QString();
    if (titles.size() == 1) return titles.first();
    return titles.first() + QStringLiteral(" (+%1)").arg(titles.size() - 1);
}

// A peerId of 0 counts as no peer to send an offer to; such a seeker is listed by name without a
// button.
bool canOffer(const WishlistSeeker& s, const QSet<QString>& offeredKeys) {
    return s.peerId != 0 && !offeredKeys.contains(seekerKey(s));
}

// A reply without a free copy is a failure even though the call itself succeeded. failureKey is a
// translation key, which _offer() shows as the error text.
OfferOutcome offerOutcome(const PeerLoanOffer& offer) {
    if (offer.noCopyAvailable) return {QStringLiteral("no_available_copies"), false};
    return {std::nullopt, offer.notificationSent};
}

}  // namespace wishlist_seeker_rules

namespace {

namespace seeker_rules = wishlist_seeker_rules;

// Folds a missing and an empty ISBN into one case, so callers need a single test.
std::optional<QString> seekerCardIsbn(const Book& book) {
    const std::optional<QString> isbn = book.isbn();
    if (!isbn || isbn->isEmpty()) return std::nullopt;
    return isbn;
}

}  // namespace

// Builds the fixed frame and heading and sends no request; that waits for the first show event.
WishlistSeekerCard::WishlistSeekerCard(Book book, LendingBackend& lending, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _book(std::move(book)), _lending(lending), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("wishlistSeekerCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ThemeData& theme = ThemeData::current();
    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("wishlistSeekerFrame"));
    _card->setStyleSheet(QStringLiteral("QFrame#wishlistSeekerFrame { background: %1; border: 1px solid %2; border-radius: %3px; }")
                             .arg(cssColor(theme.card.color), cssColor(theme.colors.outlineVariant))
                             .arg(theme.card.radius));
    auto* inner = new QVBoxLayout(_card);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->setSpacing(8);
    auto* heading = new QWidget(_card);
    heading->setObjectName(QStringLiteral("wishlistSeekerHeading"));
    heading->setAccessibleName(_translate(QStringLiteral("wishlist_wanted_by")));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    auto* hh = new QHBoxLayout(heading);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(8);
    auto* heart = new QLabel(heading);
    heart->setPixmap(material_icon::pixmap(QStringLiteral("favorite_border"), theme.colors.primary, 20, devicePixelRatioF()));
    hh->addWidget(heart);
    auto* title = new QLabel(_translate(QStringLiteral("wishlist_wanted_by")), heading);
    title->setTextFormat(Qt::PlainText);
    QFont tf = title->font();
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    hh->addWidget(title, 1);
    inner->addWidget(heading);
    // _rebuild() empties and refills just this layout, so the heading above it survives each
    // redraw.
    _rows = new QVBoxLayout;
    _rows->setSpacing(6);
    inner->addLayout(_rows);
    outer->addWidget(_card);
    // The inner frame is hidden, not the widget itself: the widget must still be shown for
    // showEvent() to start the load.
    _card->hide();
}

void WishlistSeekerCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown, so the flag is set before
    // the load starts and keeps it to one run.
    if (_started) return;
    _started = true;
    zone::spawn(_load());
}

QCoro::Task<> WishlistSeekerCard::_load() {
    // The card may be destroyed while the request is pending; members may be touched after the
    // await only if this pointer is still set.
    QPointer<WishlistSeekerCard> self(this);
    const std::optional<QString> isbn = seekerCardIsbn(_book);
    QList<WishlistSeeker> found;
    // A book that is not owned or has no ISBN sends no request, but still passes through the lines
    // below and ends as loaded with no seekers.
    if (isbn && _book.owned()) {
        const QString asked = *isbn;
        found = co_await _lending.getWishlistSeekers(asked);
        if (!self) co_return;
    }
    // Set before rebuilt() is emitted on either path, so a listener already sees loaded() as true.
    _loaded = true;
    if (!found.isEmpty()) {
        _seekers = found;
        _rebuild();
    } else {
        emit rebuilt();
    }
}

// Takes the seeker by value, because _rebuild() below schedules the deletion of the button whose
// click handler holds the captured one.
QCoro::Task<> WishlistSeekerCard::_offer(WishlistSeeker seeker) {
    QPointer<WishlistSeekerCard> self(this);
    const QString key = seeker_rules::seekerKey(seeker);
    // Marked before the await: the button is gone while the offer is pending, so a second click
    // cannot send it twice.
    _offeredKeys.insert(key);
    _rebuild();
    seeker_rules::OfferOutcome outcome;
    try {
        const std::optional<QString> bookId = _book.id();
        const std::optional<QString> isbn = seekerCardIsbn(_book);
        const PeerLoanOffer offer = co_await _lending.offerLoanToPeer(seeker.peerId, bookId, isbn);
        outcome = seeker_rules::offerOutcome(offer);
    } catch (...) {
        // The card may already be gone here, so this block uses locals and no members.
        qWarning().noquote() << QStringLiteral("Wishlist lend offer failed: ") + errorText(std::current_exception());
        outcome.failureKey = QStringLiteral("error_lending_book");
    }
    if (!self) co_return;
    // On success the key stays in the set, and this card does not offer the same loan again. If
    // the notice was not sent, the message gains a note in brackets.
    if (!outcome.failureKey) {
        QString text = _translate(QStringLiteral("book_lent_to")) + QLatin1Char(' ') + seeker.libraryName;
        if (!outcome.notified) text += QStringLiteral(" (") + _translate(QStringLiteral("loan_notification_pending")) + QLatin1Char(')');
        AppSnackBar::success(this, text);
        co_return;
    }
    // Taking the mark back before the redraw brings the button back for another try.
    _offeredKeys.remove(key);
    _rebuild();
    AppSnackBar::error(this, _translate(*outcome.failureKey));
}

void WishlistSeekerCard::_rebuild() {
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget goes through deleteLater() because _offer() can get here from inside the click
    // signal of a button in that row; hiding it first keeps it off the screen until then.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const ThemeData& theme = ThemeData::current();
    for (const WishlistSeeker& seeker : _seekers) {
        auto* row = new QWidget(_card);
        row->setObjectName(QStringLiteral("wishlistSeekerRow"));
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* name = new ElidedLabel(seeker.libraryName, row);
        name->setObjectName(QStringLiteral("wishlistSeekerName"));
        line->addWidget(name, 1);
        if (seeker_rules::canOffer(seeker, _offeredKeys)) {
            const QString label = _translate(QStringLiteral("wishlist_lend_action"));
            auto* lend = new QPushButton(label, row);
            lend->setObjectName(QStringLiteral("wishlistLendButton"));
            // The visible label is the same in each row, so the library's name goes into the
            // accessible one to tell the buttons apart.
            lend->setAccessibleName(label_text::labelled(_translate, label, seeker.libraryName));
            lend->setCursor(Qt::PointingHandCursor);
            const QColor back = theme.colors.primaryContainer ? *theme.colors.primaryContainer : withAlpha(theme.colors.primary, 0.16);
            // The fallback background is translucent, so the ink is chosen against its blend with
            // the card colour, which is what the reader sees.
            const QColor ink = accessible_colors::readableOn(
                accessible_colors::composite(back, theme.card.color),
                theme.colors.onPrimaryContainer ? *theme.colors.onPrimaryContainer : theme.colors.primary, 4.5);
            // The transparent border reserves the 2 pixels of the focus border, so the label does
            // not shift when focus arrives.
            lend->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 16px;"
                                               " padding: 4px 14px; font-weight: 600; } QPushButton:focus { border-color: %3; }")
                                    .arg(cssColor(back), cssColor(ink), cssColor(theme.colors.onSurface)));
            connect(lend, &QPushButton::clicked, this, [this, seeker] { zone::spawn(_offer(seeker)); });
            line->addWidget(lend);
        }
        v->addLayout(line);
        if (!seeker.mutualTitles.isEmpty()) {
            // Named placeholders let a translation put title and library in the order its language
            // needs.
            const QString text = _translate(QStringLiteral("wishlist_mutual_hint"))
                                     .replace(QStringLiteral("{title}"), seeker_rules::mutualTitleLabel(seeker.mutualTitles))
                                     .replace(QStringLiteral("{name}"), seeker.libraryName);
            auto* hint = new QLabel(text, row);
            hint->setObjectName(QStringLiteral("wishlistMutualHint"));
            hint->setTextFormat(Qt::PlainText);
            hint->setWordWrap(true);
            QFont hf = hint->font();
            hf.setPixelSize(12);
            hint->setFont(hf);
            hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
            v->addWidget(hint);
        }
        _rows->addWidget(row);
    }
    // Set before the signal, so listeners find the card in its final visibility.
    _card->setVisible(!_seekers.isEmpty());
    emit rebuilt();
}
