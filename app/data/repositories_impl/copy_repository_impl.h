/*
 * Declares the copy repository, a thin layer holding nothing but a reference to the catalogue
 * backend.
 */
#pragma once

#include "data/repositories/copy_repository.h"

class CatalogueBackend;

class CopyRepositoryImpl final : public CopyRepository {
public:
    explicit CopyRepositoryImpl(CatalogueBackend& backend) : _backend(backend) {}

    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override;
    QCoro::Task<Copy> createCopy(CopyChanges copy) override;
    QCoro::Task<Copy> updateCopy(QString id, CopyChanges changes) override;
    QCoro::Task<> deleteCopy(QString id) override;

private:
    /* Not owned; it has to live longer than this object and its tasks. */
    CatalogueBackend& _backend;
};
