#pragma once

// The filters above the lent and borrowed lists: a search field, a row of status chips and, when
// the dates span two months or more, a month choice. The bar keeps no filter state of its own:
// the screen holds the values and sets them back after each change.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

class LoanFilterBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanFilterBar)

public:
    struct Handlers {
        std::function<void(const QString&)> searchChanged;
        std::function<void(const QString&)> statusChosen;
        std::function<void(const std::optional<QString>&)> monthChosen;
    };

    // `statuses`: the chip values in order ("all", "active", …). `locale` formats the months.
    LoanFilterBar(QStringList statuses, TranslateFn translate, std::function<QString(const QString&)> formatMonth,
                  Handlers handlers, QWidget* parent = nullptr);

    // No chip is selected when `status` is none of the values.
    void setStatus(const QString& status);
    // The months of `dates` (fewer than two: no month choice) and the chosen one.
    void setMonths(const QStringList& dates, const std::optional<QString>& selected);

    QLineEdit* searchField() const { return _search; }
    QToolButton* clearButton() const { return _clear; }
    QList<QPushButton*> chips() const { return _chips; }
    // Hidden while the dates span fewer than two months.
    QComboBox* monthBox() const { return _month; }
    QWidget* monthRow() const { return _monthRow; }

private:
    QStringList _statuses;
    TranslateFn _translate;
    std::function<QString(const QString&)> _formatMonth;
    Handlers _handlers;
    QLineEdit* _search = nullptr;
    QToolButton* _clear = nullptr;
    QList<QPushButton*> _chips;
    QWidget* _monthRow = nullptr;
    QComboBox* _month = nullptr;
    QStringList _shownMonths;
    bool _settingMonths = false;
};
