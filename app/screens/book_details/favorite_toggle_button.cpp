/*
 * Shows whether one book is a favourite and toggles it on a click. The provider holds the truth:
 * the button keeps the last answer it drew and redraws when the provider's change signal brings a
 * different one. A click starts a coroutine that may first offer to adopt an existing collection,
 * then toggles and reports the result. That coroutine can outlive the button, so it works on
 * copies and checks a guarded pointer before it touches the widget.
 */
#include "screens/book_details/favorite_toggle_button.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/collection.h"
#include "state/favorites_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/book_views/favorite_ribbon.h"

namespace {

constexpr int kIconSize = 22;
constexpr int kDiscSize = 40;

}  // namespace

FavoriteToggleButton::FavoriteToggleButton(FavoritesProvider& favorites, QString bookId, TranslateFn translate,
                                           QColor disc, QWidget* parent)
    : QToolButton(parent), _favorites(&favorites), _bookId(std::move(bookId)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("favoriteToggleButton"));
    setFixedSize(kDiscSize, kDiscSize);
    setCursor(Qt::PointingHandCursor);
    if (!disc.isValid()) disc = withAlpha(QColor(0, 0, 0), 0.35);
    // The border is there but transparent without focus, so gaining focus changes its colour and
    // not the layout. The two-string arg call fills %1 and %2 together; the next one puts 40 / 2 =
    // 20 into %3, which rounds the 40 pixel square into a disc.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid transparent; border-radius: %3px; }"
                                 "QToolButton:focus { border-color: %2; }")
                      .arg(disc.name(QColor::HexArgb), ThemeData::current().colors.primary.name(QColor::HexArgb))
                      .arg(kDiscSize / 2));
    _shown = _favorites->isFavorite(_bookId);
    _icon = new FavoriteRibbonIcon(_shown, kIconSize, this);
    // The icon lies over the button and would otherwise take the clicks meant for it.
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the icon: (40 - 22) / 2 leaves 9 pixels on each side.
    _icon->move((kDiscSize - kIconSize) / 2, (kDiscSize - kIconSize) / 2);
    _applyLook();
    connect(this, &QToolButton::clicked, this, [this] { zone::spawn(toggleFavorite()); });
    _follow();
}

// Connects before it asks for loading, so a change signalled during the load is not missed.
void FavoriteToggleButton::_follow() {
    connect(_favorites, &FavoritesProvider::changed, this, [this] {
        const bool now = _favorites->isFavorite(_bookId);
        // The signal concerns the whole set of favourites; changes to other books end here and do
        // not count as a rebuild.
        if (now == _shown) return;
        _shown = now;
        ++_rebuilds;
        _applyLook();
    });
    // The set may not be loaded yet on a page opened straight from a link.
    zone::spawn(_favorites->ensureLoaded());
}

void FavoriteToggleButton::_applyLook() {
    _icon->setFavorite(_shown);
    setToolTip(_translate(_shown ? QStringLiteral("favorite_toggle_remove") : QStringLiteral("favorite_toggle_add")));
    setAccessibleName(toolTip());
}

// For a book that is not yet a favourite, the adoption offer comes before the toggle. A declined
// offer is recorded and the toggle still follows. Errors from any of these steps are logged, and
// shown if the button still exists.
QCoro::Task<> FavoriteToggleButton::toggleFavorite() {
    QPointer<FavoriteToggleButton> self(this);
    // The provider outlives the page; the flow goes on without the button once the page is gone.
    FavoritesProvider* favorites = _favorites;
    // Copied before the first wait, because members cannot be read once the button is gone.
    const QString bookId = _bookId;
    const TranslateFn translate = _translate;
    if (bookId.isEmpty()) co_return;
    try {
        if (!favorites->isFavorite(bookId)) {
            const std::optional<Collection> candidate = co_await favorites->adoptionCandidate();
            // Without the button there is nothing to open the dialog from, so the flow goes
            // straight to the toggle.
            if (candidate && self) {
                const Collection offered = *candidate;
                const bool accepted = co_await showFavoritesAdoptionDialog(offered);
                if (accepted) {
                    co_await favorites->adopt(offered);
                } else {
                    co_await favorites->declineAdoption();
                }
                // The adopted collection may already contain this book. Toggling then would take
                // it out again, so the flow reports it as added and stops.
                if (favorites->isFavorite(bookId)) {
                    if (self) AppSnackBar::success(self, translate(QStringLiteral("favorite_added")));
                    co_return;
                }
            }
        }
        const bool now = co_await favorites->toggle(bookId);
        if (self) {
            AppSnackBar::success(self, translate(now ? QStringLiteral("favorite_added") : QStringLiteral("favorite_removed")));
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error toggling favorite: ") + errorText(std::current_exception());
        if (self) AppSnackBar::error(self, translate(QStringLiteral("favorite_toggle_error")));
    }
}

// Builds the dialog over the button's window and waits without blocking the event loop. No member
// is read after the wait, so the button may be gone by the time the answer comes.
QCoro::Task<bool> FavoriteToggleButton::showFavoritesAdoptionDialog(Collection collection) {
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("favoritesAdoptionDialog"));
    const QString title = _translate(QStringLiteral("favorites_adopt_title"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    QLabel* heading = text_labels::dialogTitle(title, dialog);
    heading->setWordWrap(true);
    v->addWidget(heading);
    const QString name = collection_display::collectionDisplayName(_translate, collection.source(), collection.name());
    QString text = _translate(QStringLiteral("favorites_adopt_body"));
    text.replace(QStringLiteral("{name}"), name).replace(QStringLiteral("{count}"), QString::number(collection.totalBooks()));
    QLabel* body = text_labels::wrapped(text, dialog);
    body->setObjectName(QStringLiteral("dialogBody"));
    v->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* decline = new QPushButton(_translate(QStringLiteral("favorites_adopt_decline")), dialog);
    decline->setObjectName(QStringLiteral("favoritesAdoptDeclineButton"));
    decline->setFlat(true);
    auto* accept = new QPushButton(_translate(QStringLiteral("favorites_adopt_accept")), dialog);
    accept->setObjectName(QStringLiteral("favoritesAdoptAcceptButton"));
    const ThemeData& theme = ThemeData::current();
    accept->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {.radius = 18, .paddingV = 8, .paddingH = 20}));
    connect(decline, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(decline);
    row->addWidget(accept);
    v->addLayout(row);
    // Enter accepts the offer.
    accept->setDefault(true);
    const int code = co_await runNonBlockingDialog(dialog);
    // Anything but Accepted counts as a refusal, including closing the dialog with Escape.
    co_return code == QDialog::Accepted;
}
