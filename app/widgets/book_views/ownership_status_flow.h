#pragma once

// The question asked when a book that is not owned is given a reading status ("do you own it
// after all?"), its sheet, and the copy operations that bring a book's copies in line with its
// owned flag.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class Book;
class CatalogueBackend;
class OwnershipPreferenceProvider;
class QPushButton;

enum class OwnershipAnswer { own, notOwned, showAll };

struct OwnershipChangeResult {
    std::optional<QString> copyId;  // the copy created or updated when owning
    bool cleanupFailed = false;     // removing an un-owned book's copies stopped part-way
};

// Whether the question is asked: not with the scope "all", nor for an owned, borrowed or lent
// book, nor for the status "wanting".
bool statusChangeAsksAboutOwnership(const Book& book, const QString& newStatus, const std::optional<QString>& scope);

// The book's first copy made "available", or a new one.
QCoro::Task<OwnershipChangeResult> claimOwnershipCopies(QString bookId, CatalogueBackend& catalogue);
// Owned: the given copy updated to `copyStatus`, or a new copy. Not owned: every copy deleted,
// in order; a failure stops there and is reported through cleanupFailed, never thrown.
QCoro::Task<OwnershipChangeResult> applyOwnershipToCopies(QString bookId, CatalogueBackend& catalogue,
                                                          std::optional<QString> copyId, bool owned,
                                                          QString copyStatus = QStringLiteral("available"));

class OwnershipAfterStatusSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OwnershipAfterStatusSheet)

public:
    OwnershipAfterStatusSheet(bool showAllOption, const TranslateFn& translate, QWidget* parent);
    QSize sizeHint() const override;

signals:
    void answered(OwnershipAnswer answer);

protected:
    QWidget* initialFocus() const override;

private:
    QList<QPushButton*> _rows;
};

// Completes with the answer, or nothing when the sheet is dismissed.
QCoro::Task<std::optional<OwnershipAnswer>> showOwnershipAfterStatusSheet(QWidget* context, bool showAllOption,
                                                                          TranslateFn translate);

struct OwnershipFlow {
    OwnershipPreferenceProvider* prefs = nullptr;
    CatalogueBackend* catalogue = nullptr;
    TranslateFn translate;
    // The sheet; tests script the answer here.
    std::function<QCoro::Task<std::optional<OwnershipAnswer>>(QWidget* context, bool showAllOption)> ask;
};

// Asks when the rule says so and applies the answer; true when the caller must store the owned
// flag as true with its status change. A failure to claim the copies propagates.
QCoro::Task<bool> resolveOwnershipForStatusChange(QWidget* context, Book book, QString newStatus, OwnershipFlow flow);
