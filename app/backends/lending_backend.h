#pragma once

// Contacts, the loans made to them, the copies this library borrowed and sales, typed; see
// CatalogueBackend for the pattern. Failures are BackendError.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Contact;
class Copy;
class Loan;

// A loan to be made: dates as the core keeps them ("2024-05-01").
struct NewLoan {
    QString copyId;
    QString contactId;
    int libraryId = 0;
    QString loanDate;
    QString dueDate;
    std::optional<QString> notes;
};

// A library that has a book on this library's wish list: the book's ISBN and the library's name.
struct WishlistProvider {
    QString isbn;
    QString name;

    bool operator==(const WishlistProvider&) const = default;
};

struct SalesStatistics {
    int salesCount = 0;
    double totalRevenue = 0;
    double averagePrice = 0;

    bool operator==(const SalesStatistics&) const = default;
};

class LendingBackend {
public:
    virtual ~LendingBackend() = default;

    // With `bookIsbn`: the contacts holding that book.
    virtual QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                    std::optional<QString> bookIsbn) = 0;
    virtual QCoro::Task<Contact> getContact(QString id) = 0;
    // The contact as stored, with its id.
    virtual QCoro::Task<Contact> createContact(Contact contact) = 0;
    // The contact of `contact.id()`.
    virtual QCoro::Task<Contact> updateContact(Contact contact) = 0;
    virtual QCoro::Task<> deleteContact(QString id) = 0;

    virtual QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status) = 0;
    // Gives the new loan's id.
    virtual QCoro::Task<QString> createLoan(NewLoan loan) = 0;
    virtual QCoro::Task<> returnLoan(QString id) = 0;
    virtual QCoro::Task<QList<Copy>> getBorrowedCopies() = 0;

    virtual QCoro::Task<> recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                                     std::optional<QString> notes) = 0;
    virtual QCoro::Task<SalesStatistics> getSalesStatistics() = 0;

    // The libraries known to have wished-for books; none when they cannot be asked.
    virtual QCoro::Task<QList<WishlistProvider>> getWishlistProviders() = 0;
};
