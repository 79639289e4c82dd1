#pragma once

// The favourite toggle of the book page's header: a star on the header's translucent disc that
// follows the favourites of the whole application, and the offer to adopt an existing collection
// as the favourites the first time a book is made one.

#include <QColor>
#include <QString>
#include <QToolButton>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class Collection;
class FavoriteRibbonIcon;
class FavoritesProvider;

class FavoriteToggleButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoriteToggleButton)

public:
    // `disc` invalid: the header's dark translucent disc.
    FavoriteToggleButton(FavoritesProvider& favorites, QString bookId, TranslateFn translate, QColor disc = {},
                         QWidget* parent = nullptr);

    bool showsFavorite() const { return _shown; }
    // How often the look was redrawn for a new answer (tests).
    int rebuilds() const { return _rebuilds; }
    FavoriteRibbonIcon* ribbonIcon() const { return _icon; }

    QCoro::Task<> toggleFavorite();
    // True when the user accepts.
    QCoro::Task<bool> showFavoritesAdoptionDialog(Collection collection);

private:
    void _follow();
    void _applyLook();

    FavoritesProvider* _favorites;
    QString _bookId;
    TranslateFn _translate;
    FavoriteRibbonIcon* _icon;
    bool _shown = false;
    int _rebuilds = 0;
};
