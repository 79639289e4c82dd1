#pragma once

// Core operations: loans, loan settings, per-book loan durations, reminders and the clean-up of
// returned loans and closed borrow requests.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_loan.h"

namespace core_api {

QCoro::Task<corewire::CoreLoanSettings> getLoanSettings();
QCoro::Task<corewire::CoreLoanSettings> updateLoanSettings(int32_t defaultLoanDurationDays,
                                                           bool perBookDurationEnabled,
                                                           int32_t reminderDaysBeforeDue);
QCoro::Task<> setBookLoanDuration(const QString& bookId, std::optional<int32_t> days);
QCoro::Task<std::optional<int32_t>> getBookLoanDuration(const QString& bookId);
QCoro::Task<int32_t> getEffectiveLoanDuration(const QString& bookId);
QCoro::Task<int64_t> countReturnedLoans();
QCoro::Task<uint64_t> deleteReturnedLoans();
QCoro::Task<int64_t> countClosedIncomingRequests();
QCoro::Task<int64_t> countClosedOutgoingRequests();
QCoro::Task<uint64_t> deleteClosedIncomingRequests();
QCoro::Task<uint64_t> deleteClosedOutgoingRequests();
QCoro::Task<int32_t> checkLoanReminders(const QString& languageCode);

}  // namespace core_api

namespace core_bridge {

// The three loan operations that have no core_api function: callers use these generated
// methods directly. Like a core_api function, each fails at once with the not-initialised
// StateError while the core is not loaded; a refusal fails with the core's text.
QCoro::Task<std::vector<corewire::CoreLoan>> coreApiGetAllLoans(std::optional<QString> status);
// The new loan's id.
QCoro::Task<QString> coreApiCreateLoan(QString copyId, QString contactId, int32_t libraryId, QString loanDate,
                                       QString dueDate, std::optional<QString> notes);
QCoro::Task<QString> coreApiReturnLoanByUuid(QString loanId);

}  // namespace core_bridge
