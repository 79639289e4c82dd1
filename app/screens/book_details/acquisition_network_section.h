#pragma once

// The acquisition sheet's network section: which libraries of the network hold the book,
// looked up once when the sheet opens, with their borrow list.

#include <memory>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "utils/translation_lookup.h"

class BorrowProviderServices;
class LendingBackend;
class QVBoxLayout;

class AcquisitionNetworkSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AcquisitionNetworkSection)

public:
    AcquisitionNetworkSection(Book book, LendingBackend& lending, std::shared_ptr<BorrowProviderServices> services,
                              TranslateFn translate, QWidget* parent = nullptr);

    bool loaded() const { return _loaded; }

signals:
    void providersShown();

private:
    QCoro::Task<> _lookUp();

    Book _book;
    LendingBackend& _lending;
    std::shared_ptr<BorrowProviderServices> _services;
    TranslateFn _translate;
    QVBoxLayout* _body = nullptr;
    QWidget* _progress = nullptr;
    bool _loaded = false;
};
