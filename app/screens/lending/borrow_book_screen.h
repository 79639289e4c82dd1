#pragma once

// Records a book borrowed from a contact: the book is found by its ISBN (scanned or typed) or
// typed by hand, created as not owned when the library does not have it, and given a "borrowed"
// copy naming the contact as lender. Closes with true once the copy is recorded.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/book_metadata.h"
#include "models/contact.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class QLabel;
class QLineEdit;
class QPushButton;
class ShellAppBarSlot;
class ShellNavigator;

struct BorrowBookDeps {
    CatalogueBackend* catalogue = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    // The UI language handed to the lookup ("fr").
    std::function<QString()> lookupLanguage;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // After a book or copy was stored (the library's lists refresh).
    std::function<void()> booksChanged;
};

class BorrowBookScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BorrowBookScreen)

public:
    BorrowBookScreen(Contact lender, BorrowBookDeps deps, QWidget* parent = nullptr);
    ~BorrowBookScreen() override;

    QLineEdit* isbnField() const { return _isbn; }
    QLineEdit* titleField() const { return _title; }
    QLineEdit* authorField() const { return _author; }
    QLabel* titleMessage() const { return _titleMessage; }
    QPushButton* scanButton() const { return _scan; }
    QPushButton* borrowButton() const { return _borrow; }
    QWidget* preview() const { return _preview; }
    QWidget* existingBookAlert() const { return _existingAlert; }
    QLabel* errorLabel() const { return _error; }
    bool isBusy() const { return _busy; }
    const std::optional<BookMetadata>& lookupResult() const { return _lookup; }
    const std::optional<Book>& existingBook() const { return _existing; }

    QCoro::Task<> scanIsbn();
    QCoro::Task<> lookupByIsbn(QString text);
    QCoro::Task<> borrowBook();

private:
    void rebuild();
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);
    QString tr_(const QString& key) const;

    Contact _lender;
    BorrowBookDeps _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QLineEdit* _isbn = nullptr;
    QLineEdit* _title = nullptr;
    QLineEdit* _author = nullptr;
    QLabel* _titleMessage = nullptr;
    QPushButton* _scan = nullptr;
    QPushButton* _borrow = nullptr;
    QWidget* _preview = nullptr;
    QLabel* _previewCover = nullptr;
    QLabel* _previewTitle = nullptr;
    QLabel* _previewAuthor = nullptr;
    QLabel* _previewPublisher = nullptr;
    QWidget* _existingAlert = nullptr;
    QLabel* _existingTitle = nullptr;
    QLabel* _error = nullptr;
    bool _busy = false;
    std::optional<BookMetadata> _lookup;
    std::optional<Book> _existing;
    // The book this screen created when the copy that followed failed: a retry attaches to it
    // instead of creating the book again. A new lookup forgets it.
    std::optional<QString> _createdBookId;
    QString _coverUrl;
};
