/*
 * Builds the painted book views and adapts them to the signals and properties the list already
 * works with. The two public functions return closures that keep a copy of the deps and create a
 * view once they are given a model and a parent. Going out, a grid's or card list's own tap and
 * long-press signals are re-emitted as standard item view signals. Coming in, a StateFollower
 * notices dynamic properties set on the view and passes their values to the matching setter. The
 * shelf has no follower and reports a tap as a row number.
 */
#include "screens/library/book_list_views.h"

#include <optional>

#include <QEvent>
#include <QHash>
#include <QSet>
#include <QVariant>

#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/bookshelf_view.h"
#include "widgets/book_views/premium_book_card.h"

namespace book_list_views {

namespace {

// An unset property gives nullopt and a property holding an empty list gives an empty set, so the
// two reach setSelectedIds as different values.
std::optional<QSet<QString>> selectedIdsOf(const QObject& view) {
    const QVariant value = view.property(book_view_mode::kSelectedIdsProperty);
    if (!value.isValid()) return std::nullopt;
    const QStringList ids = value.toStringList();
    return QSet<QString>(ids.begin(), ids.end());
}

QHash<QString, QString> labelsOf(const QObject& view) {
    QHash<QString, QString> labels;
    const QVariantMap map = view.property(book_view_mode::kAvailabilityProperty).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) labels.insert(it.key(), it.value().toString());
    return labels;
}

// Hands a view the list's state each time the list sets one of its properties.
class StateFollower final : public QObject {
public:
    // Being a child of the view, the follower dies with it, so the raw view pointer held by
    // `apply` does not outlive its target. Properties set before the filter is installed are not
    // replayed.
    StateFollower(QObject* view, std::function<void(const QByteArray& name)> apply)
        : QObject(view), _apply(std::move(apply)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The event carries only the name. The value is already stored by then, so `apply` reads
        // it back from the view.
        if (event->type() == QEvent::DynamicPropertyChange)
            _apply(static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName());
        // False lets the view and its other filters receive the event too.
        return false;
    }

private:
    std::function<void(const QByteArray&)> _apply;
};

BookCoverGrid* coverGrid(QAbstractItemModel* model, QWidget* parent, const BookViewDeps& deps) {
    auto* grid = new BookCoverGrid(model, deps, parent);
    // The list opens a book on a click and enters the selection on a context-menu request; in
    // selection mode the click toggles the book. It hears `statusRequested` itself.
    QObject::connect(grid, &BookCoverGrid::bookTapped, grid, [grid](const QModelIndex& index) { emit grid->clicked(index); });
    // The context-menu signal carries a point, not an index, so the centre of the book's rectangle
    // stands for the book.
    QObject::connect(grid, &BookCoverGrid::enterSelectionRequested, grid, [grid](const QModelIndex& index) {
        emit grid->customContextMenuRequested(grid->visualRect(index).center());
    });
    new StateFollower(grid, [grid](const QByteArray& name) {
        if (name == book_view_mode::kSelectedIdsProperty) grid->setSelectedIds(selectedIdsOf(*grid));
        else if (name == book_view_mode::kAvailabilityProperty) grid->setAvailabilityLabels(labelsOf(*grid));
        else if (name == book_view_mode::kShowNewBadgeProperty)
            grid->setShowNewBadge(grid->property(book_view_mode::kShowNewBadgeProperty).toBool());
    });
    return grid;
}

BookCardListView* cardList(QAbstractItemModel* model, QWidget* parent, const BookViewDeps& deps) {
    auto* cards = new BookCardListView(model, deps, parent);
    QObject::connect(cards, &BookCardListView::bookTapped, cards, [cards](const QModelIndex& index) { emit cards->clicked(index); });
    QObject::connect(cards, &BookCardListView::enterSelectionRequested, cards, [cards](const QModelIndex& index) {
        emit cards->customContextMenuRequested(cards->visualRect(index).center());
    });
    new StateFollower(cards, [cards](const QByteArray& name) {
        if (name == book_view_mode::kSelectedIdsProperty) cards->setSelectedIds(selectedIdsOf(*cards));
        else if (name == book_view_mode::kAvailabilityProperty) cards->setAvailabilityLabels(labelsOf(*cards));
    });
    return cards;
}

}  // namespace

std::function<BookViewFactory(ViewMode)> viewFactory(BookViewDeps deps) {
    return [deps](ViewMode mode) -> BookViewFactory {
        if (mode == ViewMode::list) {
            return [deps](QAbstractItemModel* model, QWidget* parent) -> QAbstractItemView* { return cardList(model, parent, deps); };
        }
        if (mode == ViewMode::coverGrid) {
            return [deps](QAbstractItemModel* model, QWidget* parent) -> QAbstractItemView* { return coverGrid(model, parent, deps); };
        }
        // An empty factory marks a mode without a painted view; the caller has to test for it
        // before calling.
        return {};
    };
}

ShelfFactory shelfFactory(BookViewDeps deps) {
    // The shelf shows no selection: entering one from the shelf switches to the cover grid.
    return [deps](QAbstractItemModel* model, QWidget* parent, std::function<void(int)> open) -> QWidget* {
        auto* shelf = new BookshelfView(model, deps, parent);
        // The connection keeps its own copy of `open`, which therefore lives as long as the shelf.
        QObject::connect(shelf, &BookshelfView::bookTapped, shelf, [open](const QModelIndex& index) { open(index.row()); });
        return shelf;
    };
}

}  // namespace book_list_views
