#pragma once

// What the user does with the book as an object, on its page: the action area (secondary
// buttons, copies line, loan rows, per-book loan length), the header menu (copies, visibility,
// ownership, delete) and the flows they start (lend, return, sell, borrow, acquire, own). It
// lives as a child of the page and works on the page's state.

#include <optional>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "screens/book_details/book_action_prompts.h"

class BookDetailsScreen;
class QWidget;

class BookDetailsActions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookDetailsActions)

public:
    // The page's actions, made on first use.
    static BookDetailsActions* of(BookDetailsScreen* screen);

    // The primary button (or null) with the secondary buttons, the copies line, the loan rows
    // and, for an owned book with per-book lengths on, the loan length card.
    QWidget* buildActionArea(QWidget* primary, QWidget* parent);
    // The favourite toggle (when there is one) and the menu of more actions.
    QWidget* buildHeaderButtons(QWidget* parent);

    QCoro::Task<> lendBook();
    QCoro::Task<> returnBook();
    QCoro::Task<> sellBook();
    QCoro::Task<> borrowBook();
    QCoro::Task<> showAcquisitionSheet();
    QCoro::Task<> setOwned(bool owned, bool wasWished);
    QCoro::Task<> openEditScreen();
    QCoro::Task<> openCopiesScreen();
    QCoro::Task<> fetchCopies();
    QCoro::Task<> setBookLoanDuration(std::optional<int> days);

    // The header menu's flows.
    QCoro::Task<> runMenuAction(QString value);
    QCoro::Task<> showOwnershipSheet();
    QCoro::Task<> showVisibilitySheet();
    QCoro::Task<> togglePrivate(bool makePrivate);
    QCoro::Task<> confirmDelete();

    // The values of the menu's items, in order, with whether each is enabled (tests).
    QList<std::pair<QString, bool>> menuItems() const;

private:
    explicit BookDetailsActions(BookDetailsScreen* screen);
    BookActionPrompts& prompts();
    QString tr_(const QString& key) const;
    void plain(const QString& text);
    void spawn(QCoro::Task<> task);
    QWidget* buildSecondaryActions(QWidget* parent);
    QWidget* buildCopiesLine(QWidget* parent);
    QWidget* buildLoanStatusSection(QWidget* parent);
    QWidget* buildPerBookLoanDuration(QWidget* parent);

    BookDetailsScreen* _screen;
    std::shared_ptr<BookActionPrompts> _widgetPrompts;
};
