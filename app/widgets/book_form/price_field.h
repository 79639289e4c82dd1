#pragma once

// The price input of the book forms, with the currency code after the text, and the one rule
// both forms read it by.

#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace book_form {

// Nothing for an empty (or blank) text; a decimal comma counts as a point. Fails with
// std::invalid_argument "Invalid price: <text>" for anything else that is not a number.
std::optional<double> parsePrice(const QString& text);

}  // namespace book_form

class PriceField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PriceField)

public:
    explicit PriceField(const QString& currency, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const;
    void setText(const QString& text);
    void setCurrency(const QString& currency);

private:
    QLineEdit* _edit = nullptr;
    QLabel* _currency = nullptr;
};
