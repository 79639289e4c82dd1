#include "loan_repository_impl.h"

#include <QJsonArray>
#include <QJsonObject>

#include "models/book.h"
#include "models/copy.h"
#include "models/loan.h"
#include "platform/http_types.h"
#include "repository_error.h"
#include "services/api_service.h"

namespace {

std::optional<QString> textOrNone(const QJsonValue& v) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return Book::jsonText(v);
}

}  // namespace

QCoro::Task<QList<Loan>> LoanRepositoryImpl::getLoans(std::optional<QString> status) {
    const HttpResponse r = co_await _api.getLoans(status);
    QList<Loan> out;
    if (r.statusCode != 200 || !r.body || !r.body->isObject()) co_return out;
    const QJsonValue list = r.body->toObject().value(QStringLiteral("loans"));
    if (!list.isArray()) co_return out;
    for (const QJsonValue& e : list.toArray()) out.append(Loan::fromJson(e.toObject()));
    co_return out;
}

QCoro::Task<> LoanRepositoryImpl::returnLoan(QString id) {
    const HttpResponse r = co_await _api.returnLoan(id);
    if (r.statusCode != 200) throw RepositoryError::withStatus("Failed to return loan", r.statusCode);
}

QCoro::Task<Loan> LoanRepositoryImpl::createLoan(QJsonObject loanData) {
    const HttpResponse r = co_await _api.createLoan(loanData);
    const QJsonValue loan = (r.statusCode == 201 || r.statusCode == 200) && r.body && r.body->isObject()
                                ? r.body->toObject().value(QStringLiteral("loan"))
                                : QJsonValue();
    if (!loan.isObject()) throw RepositoryError::withStatus("Failed to create loan", r.statusCode);
    const QJsonValue libraryId = loanData.value(QStringLiteral("library_id"));
    co_return Loan({
        .id = textOrNone(loan.toObject().value(QStringLiteral("id"))),
        .copyId = Book::jsonText(loanData.value(QStringLiteral("copy_id"))),
        .contactId = Book::jsonText(loanData.value(QStringLiteral("contact_id"))),
        .libraryId = libraryId.isUndefined() || libraryId.isNull() ? 0 : libraryId.toInt(),
        .loanDate = loanData.value(QStringLiteral("loan_date")).toString(),
        .dueDate = loanData.value(QStringLiteral("due_date")).toString(),
        .returnDate = std::nullopt,
        .status = QStringLiteral("active"),
        .notes = textOrNone(loanData.value(QStringLiteral("notes"))),
        .contactName = QString(),
        .bookTitle = QString(),
    });
}

QCoro::Task<QList<Copy>> LoanRepositoryImpl::getBorrowedCopies() {
    const HttpResponse r = co_await _api.getBorrowedCopies();
    QList<Copy> out;
    if (r.statusCode != 200 || !r.body) co_return out;
    QJsonValue list = *r.body;
    if (list.isObject()) list = list.toObject().value(QStringLiteral("loans"));
    if (!list.isArray()) co_return out;
    for (const QJsonValue& e : list.toArray()) {
        QJsonObject item = e.toObject();
        // The copy reader needs an integer library id; borrowed entries may lack one.
        if (!item.contains(QStringLiteral("library_id"))) item.insert(QStringLiteral("library_id"), 0);
        out.append(Copy::fromJson(item));
    }
    co_return out;
}
