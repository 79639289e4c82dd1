#pragma once

// The sheet that adds or edits a copy: status (the entries offered follow the lending and
// borrowing settings), price, acquisition date and notes. It answers with the copy map, or
// nothing when cancelled; a price that is no number keeps it open with a message.

#include <optional>

#include <QDate>
#include <QDialog>
#include <QJsonObject>
#include <QStringList>

#include "models/copy.h"
#include "utils/translation_lookup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace copy_sheet_rules {

// The statuses offered, in order; "borrowed" and "loaned" only while their setting is on or
// while they are the chosen status.
QStringList statusOptions(const QString& chosen, bool canBorrow, bool canLend);

struct PriceText {
    bool valid = true;
    std::optional<double> value;  // nothing for an empty text
};
// "," counts as "."; surrounding blanks are ignored; a negative price is no price.
PriceText parsePrice(const QString& text);
// The shortest decimal form that still reads as a decimal: 12.5 → "12.5", 20 → "20.0".
QString priceFieldText(double price);

}  // namespace copy_sheet_rules

struct CopySheetSettings {
    bool canBorrow = true, canLend = true, commerce = false;
    QString currency = QStringLiteral("EUR");
    QDate today = QDate::currentDate();
};

class CopySheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopySheet)

public:
    CopySheet(std::optional<Copy> copy, CopySheetSettings settings, TranslateFn translate, QWidget* parent = nullptr);

    // The five keys: "acquisition_date", "notes", "status", "is_temporary", "price".
    std::optional<QJsonObject> answer() const { return _answer; }
    QStringList offeredStatuses() const;
    void chooseStatus(const QString& status);
    void setAcquisitionDate(const QDate& date);
    // Checks the fields and closes with the answer; false (and a message) when the price is no number.
    bool save();
    QLineEdit* priceField() const { return _price; }
    QLineEdit* dateField() const { return _date; }
    QPlainTextEdit* notesField() const { return _notes; }
    QLabel* messageLabel() const { return _message; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAcquisitionDate(const QString& stored);
    void refreshStatuses();
    void pickDate();

    CopySheetSettings _settings;
    TranslateFn _t;
    QString _status;
    bool _temporary = false;
    QComboBox* _statusBox = nullptr;
    QLineEdit* _price = nullptr;
    QLineEdit* _date = nullptr;
    // The acquisition date as stored and saved; the field shows it as every screen shows a day.
    QString _acquisitionDate;
    QPlainTextEdit* _notes = nullptr;
    QLabel* _message = nullptr;
    std::optional<QJsonObject> _answer;
};
