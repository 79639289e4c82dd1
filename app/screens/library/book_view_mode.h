#pragma once

// The book list's four ways of showing its visible books, and the seam through which a view for
// a mode is made: every view shows the same model, so switching never reloads the library.

#include <functional>
#include <optional>

#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QWidget;

enum class ViewMode { coverGrid, spineShelf, list, groupedCollections };

// Makes the view of one mode over the list's model. The list opens a book on `clicked`, and
// a context-menu request on a row (the long press) enters the selection with that book; the
// view shows the selection through its selection model, or through the selected-ids property
// below, which also says whether the list is in selection mode at all.
// The wishlist availability labels (a QVariantMap from ISBN to label text, empty unless wished
// books are shown) are set on every view as a dynamic property, and set again when they change.
using BookViewFactory = std::function<QAbstractItemView*(QAbstractItemModel* model, QWidget* parent)>;

namespace book_view_mode {

// The stored name of a mode, and back (nothing for an unknown name).
QString keyOf(ViewMode mode);
std::optional<ViewMode> fromKey(const QString& key);
// The material icon of a mode, on the selector's face and in its menu.
QString iconOf(ViewMode mode);
// The translation key of a mode's menu entry.
QString labelKeyOf(ViewMode mode);

inline constexpr const char* kAvailabilityProperty = "availabilityLabels";
// The selection, set on every view the same way: a QStringList of book ids while the list is in
// selection mode (possibly empty), no property outside it.
inline constexpr const char* kSelectedIdsProperty = "selectedBookIds";
// Whether new-book bands tell anything (a bool): not in a library of nothing but new books.
inline constexpr const char* kShowNewBadgeProperty = "showNewBadge";

// The factory a mode uses; a mode without a registered one shows the rows of the list view.
void registerFactory(ViewMode mode, BookViewFactory factory);
BookViewFactory factoryFor(ViewMode mode);

}  // namespace book_view_mode
