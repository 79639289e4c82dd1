#pragma once

// The page stack both shelf screens rebuild on every change: a spinner, the error, the empty
// state and the shelves, in that order; and the scroll area the shelves sit in, over the page's
// own background.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "widgets/controls/dialog_outcome.h"

class QColor;
class QScrollArea;
class QStackedWidget;
class QWidget;

namespace shelf_pages {

enum Page { kLoading = 0, kError = 1, kEmpty = 2, kShelves = 3 };

// The page a load's state shows.
Page pageFor(bool loading, bool failed, bool empty);
// The shown page's name for the tests: "loading", "error", "empty" or `shelvesName`.
QString pageName(int page, const QString& shelvesName);

// Drops every page (deleted later: a page may be handling the click that rebuilds it), then adds
// the loading page with a spinner in `spinner`.
void restartWithSpinner(QStackedWidget* stack, const QColor& spinner);

// A frameless scroll area named `name`, vertical only, that lets the page's background through.
QScrollArea* transparentScroll(const QString& name, QWidget* parent);

// Opens `dialog` as the screen's one dialog (`open` keeps it for the tests); once it is accepted,
// starts the change `change(dialog)` asks for, reading the dialog before it goes, and awaits it.
template <class Dialog, class Change>
QCoro::Task<> runDialog(QWidget* screen, QPointer<QDialog>& open, Dialog* dialog, Change change) {
    open = dialog;
    QCoro::Task<bool> answer = awaitAcceptance(screen, dialog);
    if (!co_await std::move(answer)) co_return;
    QCoro::Task<> started = change(dialog);
    dialog->deleteLater();
    co_await std::move(started);
}

}  // namespace shelf_pages
