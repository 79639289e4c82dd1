#pragma once

// The physical copies of the own books.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Copy;
class QJsonObject;

class CopyRepository {
public:
    virtual ~CopyRepository() = default;

    // Empty for a refused or malformed answer.
    virtual QCoro::Task<QList<Copy>> getBookCopies(QString bookId) = 0;
    // `data`: a snake_case copy map.
    virtual QCoro::Task<Copy> createCopy(QJsonObject data) = 0;
    virtual QCoro::Task<Copy> updateCopy(QString id, QJsonObject data) = 0;
    virtual QCoro::Task<> deleteCopy(QString id) = 0;
};
