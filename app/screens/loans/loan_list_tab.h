#pragma once

// The frame shared by the lent and the borrowed tab: an empty state while there is nothing at
// all; otherwise the filter bar, an optional cleaning button and the list of cards, or
// "no_results" when the filters keep none.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "screens/loans/loan_filter_controls.h"
#include "widgets/messages/premium_empty_state.h"

class LoanCardListView;
class LoanCardModel;
struct LoanCard;
class QLabel;
class QPushButton;
class QStackedWidget;

class LoanListTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanListTab)

public:
    struct Options {
        QString objectName;
        QStringList statuses;
        PremiumEmptyState::Options empty;
        // Without a label, no cleaning button.
        QString cleanLabel;
        std::function<void()> onClean;
        QString noResultsText;
        TranslateFn translate;
        std::function<QString(const QString&)> formatMonth;
        LoanFilterBar::Handlers filters;
        // Shown above the filters while there is something to show; the tab takes it.
        QWidget* header = nullptr;
    };

    explicit LoanListTab(Options options, QWidget* parent = nullptr);

    // `hasItems`: whether there is anything before filtering.
    void setContent(bool hasItems, const QString& status, const QStringList& dates, const std::optional<QString>& month,
                    QList<LoanCard> cards);

    bool showsEmptyState() const;
    PremiumEmptyState* emptyState() const { return _empty; }
    LoanFilterBar* filterBar() const { return _bar; }
    QPushButton* cleanButton() const { return _clean; }
    QLabel* noResultsLabel() const { return _noResults; }
    LoanCardModel* model() const { return _model; }
    LoanCardListView* listView() const { return _view; }

private:
    Options _options;
    QStackedWidget* _stack = nullptr;
    PremiumEmptyState* _empty = nullptr;
    QWidget* _page = nullptr;
    LoanFilterBar* _bar = nullptr;
    QPushButton* _clean = nullptr;
    QLabel* _noResults = nullptr;
    LoanCardModel* _model = nullptr;
    LoanCardListView* _view = nullptr;
};
