#pragma once

// Records the sale of one copy of a book: the price, the buyer (a contact, optional) and a note.
// It belongs to the commerce module: with that switched off it shows an error page instead.
// Closes with true once the sale is recorded.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QMetaType>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "utils/translation_lookup.h"

class LendingBackend;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

// What the book page hands to the sale route.
struct RecordSaleArgs {
    std::optional<Copy> copy;
    std::optional<Book> book;
};
Q_DECLARE_METATYPE(RecordSaleArgs)

struct RecordSaleDeps {
    LendingBackend* lending = nullptr;
    // The commerce switch, the currency and the locale; the screen follows their changes.
    const ThemeProvider* theme = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

class RecordSaleScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordSaleScreen)

public:
    RecordSaleScreen(Copy copy, std::optional<Book> book, RecordSaleDeps deps, QWidget* parent = nullptr);
    ~RecordSaleScreen() override;

    bool showsForm() const;
    QLineEdit* priceField() const { return _price; }
    QLabel* priceMessage() const { return _priceMessage; }
    QLabel* priceHelper() const { return _helper; }
    QPushButton* dateField() const { return _date; }
    QPushButton* buyerRow() const { return _buyerRow; }
    QPlainTextEdit* notesField() const { return _notes; }
    QPushButton* confirmButton() const { return _confirm; }
    const QDateTime& saleDate() const { return _saleDate; }
    const std::optional<Contact>& buyer() const { return _buyer; }
    bool isBusy() const { return _busy; }
    void setSaleDate(const QDate& day);

    QCoro::Task<> selectDate();
    QCoro::Task<> chooseBuyer();
    // The contact picked in the buyer sheet, or nothing.
    QCoro::Task<std::optional<Contact>> showContactPicker();
    QCoro::Task<> submitSale();

private:
    void refresh();
    void rebuild();
    QString tr_(const QString& key) const;
    QString mark() const;

    Copy _copy;
    std::optional<Book> _book;
    RecordSaleDeps _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QLineEdit* _price = nullptr;
    QLabel* _pricePrefix = nullptr;
    QLabel* _priceMessage = nullptr;
    QLabel* _helper = nullptr;
    QPushButton* _date = nullptr;
    QPushButton* _buyerRow = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QPushButton* _confirm = nullptr;
    QDateTime _saleDate;
    std::optional<Contact> _buyer;
    bool _busy = false;
};
