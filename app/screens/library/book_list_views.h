#pragma once

// The painted views of the own book list: the cover grid, the hero cards of the list mode and the
// spine shelf, made over the list's model and tied to the list the way every view is (a tap is a
// click, a long press a context-menu request, the list's state arrives as dynamic properties).

#include <functional>

#include "screens/library/book_view_mode.h"
#include "widgets/book_views/book_view_support.h"

class QAbstractItemModel;
class QWidget;

namespace book_list_views {

// The cover grid for `coverGrid`, the hero cards for `list`; nothing for the other modes.
std::function<BookViewFactory(ViewMode)> viewFactory(BookViewDeps deps);

// The shelf of spines over the list's model; `open` opens the book of a row.
using ShelfFactory = std::function<QWidget*(QAbstractItemModel* model, QWidget* parent, std::function<void(int row)> open)>;
ShelfFactory shelfFactory(BookViewDeps deps);

}  // namespace book_list_views
