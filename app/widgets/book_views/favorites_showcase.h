#pragma once

// The strip of the last favourites' covers that leads to the favourites collection (the profile
// page shows it). Nothing is drawn without a favourites collection or without books in it.

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "models/collection_book.h"
#include "utils/translation_lookup.h"

class CollectionRepository;
class FavoritesProvider;

class FavoritesShowcase final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoritesShowcase)

public:
    static constexpr int kShown = 4;
    static constexpr QSize kCover{80, 120};
    static constexpr int kGap = 8;

    // `onOpen` opens the collection (the route "/collections/<id>" with the collection).
    FavoritesShowcase(FavoritesProvider& favorites, CollectionRepository& collections, TranslateFn translate,
                      std::function<void(const Collection&)> onOpen, QWidget* parent = nullptr);

    const std::optional<Collection>& collection() const { return _collection; }
    // The entries shown, last of the collection first.
    const QList<CollectionBook>& books() const { return _books; }
    bool isEmptyShowcase() const { return !_collection || _books.isEmpty(); }
    int loads() const { return _loads; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> _load();
    void _onProviderChanged();
    void _apply();
    QString _countText() const;

    FavoritesProvider& _favorites;
    CollectionRepository& _collections;
    TranslateFn _translate;
    std::function<void(const Collection&)> _onOpen;
    QMetaObject::Connection _listening;
    std::optional<Collection> _collection;
    QList<CollectionBook> _books;
    QSet<QString> _seenIds;
    int _loads = 0;
    int _generation = 0;
};
