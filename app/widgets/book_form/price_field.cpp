/*
 * Shows a price line edit with its currency label and turns price text into a number. The widget
 * passes its text on unchecked; parsing is a separate step.
 */
#include "widgets/book_form/price_field.h"

#include <stdexcept>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace book_form {

std::optional<double> parsePrice(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QString dotted = trimmed;
    // With one separator left, 12,50 reads as 12.5, while 1,234.50 becomes 1.234.50 and is
    // rejected.
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(dotted, &ok);
    if (!ok) throw std::invalid_argument(("Invalid price: " + text).toStdString());
    return value;
}

}  // namespace book_form

PriceField::PriceField(const QString& currency, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _edit = new QLineEdit(this);
    _edit->setObjectName(QStringLiteral("priceField"));
    _edit->setPlaceholderText(QStringLiteral("0.00"));
    // Only a hint to on-screen keyboards: other characters can still be entered, so the text has
    // to go through parsePrice.
    _edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(_edit, 1);
    _currency = new QLabel(currency, this);
    _currency->setObjectName(QStringLiteral("priceCurrency"));
    row->addWidget(_currency);
}

QString PriceField::text() const { return _edit->text(); }
void PriceField::setText(const QString& text) { _edit->setText(text); }
void PriceField::setCurrency(const QString& currency) { _currency->setText(currency); }
