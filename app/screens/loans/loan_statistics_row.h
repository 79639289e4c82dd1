#pragma once

// The figures of the loans given, at the top of the lent tab: four small cards side by side
// (total, still out, share returned, average length), remade with every load of the list.

#include <QList>
#include <QWidget>

#include "utils/translation_lookup.h"

class Loan;
class QLabel;

class LoanStatisticsRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanStatisticsRow)

public:
    explicit LoanStatisticsRow(TranslateFn translate, QWidget* parent = nullptr);

    void setLoans(const QList<Loan>& loans);
    // The figures as shown, in the cards' order.
    QStringList values() const;

private:
    TranslateFn _translate;
    QList<QWidget*> _cards;
    QList<QLabel*> _values;
    QStringList _labels;
};
