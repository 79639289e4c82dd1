/*
 * Lays out one card for each entry of a fixed table and fills in the figures later. The
 * constructor creates the cards with "-" as their value and keeps frames, value labels and label
 * texts in three lists with the same order. setLoans computes the figures, formats them and writes
 * them by index, so the table, the lists and the array of values have to stay in step.
 */
#include "screens/loans/loan_statistics_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "models/loan.h"
#include "screens/loans/loan_statistics.h"
#include "utils/label_text.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

struct StatCard {
    const char* name;
    const char* labelKey;
    const char* icon;
};

// The order here is matched by index in setLoans. A card added, removed or moved needs the same
// change in the values array there, which is read once for each card.
constexpr StatCard kStatCards[] = {
    {"loanStatTotal", "total_loans", "swap_horiz"},
    {"loanStatActive", "active_loans", "arrow_upward"},
    {"loanStatReturnRate", "return_rate", "check_circle_outline"},
    {"loanStatAvgDuration", "avg_duration", "timer"},
};

}  // namespace

LoanStatisticsRow::LoanStatisticsRow(TranslateFn translate, QWidget* parent) : QWidget(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("loanStatistics"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 4);
    row->setSpacing(8);
    const QColor muted(0x8A, 0x8A, 0x8A);
    for (const StatCard& stat : kStatCards) {
        auto* card = new QFrame(this);
        card->setObjectName(QLatin1String(stat.name));
        card->setFocusPolicy(Qt::NoFocus);
        // The rule names the frame by its object name because QLabel is itself a QFrame: a plain
        // QFrame selector would also draw the border around the labels inside the card.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(mid); border-radius: 12px; background: palette(base); }")
                                .arg(QLatin1String(stat.name)));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(2);
        auto* icon = new QLabel(card);
        icon->setPixmap(material_icon::pixmap(QLatin1String(stat.icon), muted, 20, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        // The dash stands until the first setLoans, the same sign the formatters use for a figure
        // that is missing.
        QLabel* value = text_labels::plain(QStringLiteral("-"), card, {.pixelSize = 18, .weight = QFont::Bold});
        value->setObjectName(QStringLiteral("loanStatValue"));
        value->setAlignment(Qt::AlignCenter);
        column->addWidget(value);
        const QString text = _translate ? _translate(QLatin1String(stat.labelKey)) : QLatin1String(stat.labelKey);
        QLabel* label = text_labels::wrapped(text, card);
        label->setObjectName(QStringLiteral("loanStatLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(label);
        row->addWidget(card, 1);
        // The three lists grow together, so one index finds the frame, the value label and the
        // label text of the same card.
        _cards << card;
        _values << value;
        _labels << text;
    }
}

void LoanStatisticsRow::setLoans(const QList<Loan>& loans) {
    const loan_statistics::LoanStatistics stats = loan_statistics::LoanStatistics::fromLoans(loans);
    const QString underOneDay = _translate ? _translate(QStringLiteral("avg_duration_under_one_day")) : QString();
    // In the order of kStatCards. Three loans of which two came back give "3", "1" and "67 %",
    // followed by the average.
    const QString values[] = {QString::number(stats.total), QString::number(stats.active),
                              loan_statistics::formatReturnRate(stats.returnRate),
                              loan_statistics::formatAvgDuration(stats.avgDuration, underOneDay)};
    for (int i = 0; i < _values.size(); ++i) {
        _values[i]->setText(values[i]);
        // The accessible name contains the figure, so it has to be renewed together with the text.
        _cards[i]->setAccessibleName(label_text::labelled(_translate, _labels[i], values[i]));
    }
}

QStringList LoanStatisticsRow::values() const {
    QStringList out;
    // Read from the labels themselves, so before the first setLoans each entry is "-".
    for (const QLabel* value : _values) out << value->text();
    return out;
}
