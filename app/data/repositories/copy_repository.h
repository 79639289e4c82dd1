#pragma once

// The physical copies of the own books.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/book_changes.h"

class Copy;

class CopyRepository {
public:
    virtual ~CopyRepository() = default;

    // Empty when the copies could not be read.
    virtual QCoro::Task<QList<Copy>> getBookCopies(QString bookId) = 0;
    virtual QCoro::Task<Copy> createCopy(CopyChanges copy) = 0;
    virtual QCoro::Task<Copy> updateCopy(QString id, CopyChanges changes) = 0;
    virtual QCoro::Task<> deleteCopy(QString id) = 0;
};
