/*
 * Switches a stack between two pages: the empty state, and a page with the filter bar above the
 * card list. The constructor builds both pages once, and setContent then chooses the page and
 * passes the filter values to the bar and the cards to the model behind the view. The tab does no
 * filtering of its own: it shows the cards it is given, and the user's choices leave through the
 * handlers in the options.
 */
#include "screens/loans/loan_list_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "screens/loans/loan_cards.h"
#include "theme/fixed_colors.h"
#include "widgets/controls/material_icon.h"

LoanListTab::LoanListTab(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(_options.objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);

    _empty = new PremiumEmptyState(_options.empty, _stack);
    _empty->setObjectName(QStringLiteral("loanEmptyState"));
    _stack->addWidget(_empty);

    // The figures and the filters stay above the list, which scrolls on its own.
    auto* page = new QWidget(_stack);
    page->setObjectName(QStringLiteral("loanListPage"));
    // The plain page colour under the filters and between the cards, as a scrolled page has it.
    page->setBackgroundRole(QPalette::Window);
    page->setAutoFillBackground(true);
    _page = page;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Adding the header to the layout makes it a child of the page, so it disappears along with
    // the page while the empty state shows.
    if (_options.header) column->addWidget(_options.header);
    _bar = new LoanFilterBar(_options.statuses, _options.translate, _options.formatMonth, _options.filters, page);
    column->addWidget(_bar);
    // Without a label _clean stays null, so a caller of cleanButton() has to test the result.
    if (!_options.cleanLabel.isEmpty()) {
        _clean = new QPushButton(material_icon::icon(QStringLiteral("cleaning_services"), palette().color(QPalette::ButtonText), 18),
                                 _options.cleanLabel, page);
        _clean->setObjectName(QStringLiteral("cleanReturnedLoans"));
        _clean->setProperty("variant", QStringLiteral("text"));
        _clean->setFocusPolicy(Qt::StrongFocus);
        connect(_clean, &QPushButton::clicked, this, [this] {
            if (_options.onClean) _options.onClean();
        });
        auto* cleanRow = new QHBoxLayout;
        cleanRow->setContentsMargins(16, 0, 16, 0);
        cleanRow->addStretch(1);
        cleanRow->addWidget(_clean);
        column->addLayout(cleanRow);
    }
    _noResults = new QLabel(_options.noResultsText, page);
    _noResults->setObjectName(QStringLiteral("loanNoResults"));
    _noResults->setAlignment(Qt::AlignCenter);
    _noResults->setStyleSheet(QStringLiteral("color: %1; padding: 32px;").arg(fixed_colors::kQuietGrey.name()));
    _noResults->setVisible(false);
    column->addWidget(_noResults);
    _model = new LoanCardModel(this);
    _view = new LoanCardListView(page);
    _view->setCardModel(_model);
    column->addWidget(_view, 1);
    _stack->addWidget(page);
}

// Two kinds of emptiness are kept apart. With hasItems false the other arguments are ignored and
// the empty state shows. With five loans of which the search keeps none, hasItems is true and
// cards is empty, so the filters stay in reach above the "no results" text.
void LoanListTab::setContent(bool hasItems, const QString& status, const QStringList& dates,
                             const std::optional<QString>& month, QList<LoanCard> cards) {
    if (!hasItems) {
        // The model is emptied too, so model() does not keep cards of an earlier load while the
        // list is hidden.
        _model->setCards({});
        _stack->setCurrentWidget(_empty);
        return;
    }
    _stack->setCurrentWidget(_page);
    _bar->setStatus(status);
    _bar->setMonths(dates, month);
    _noResults->setVisible(cards.isEmpty());
    _view->setVisible(!cards.isEmpty());
    // Moved last, because the two lines above still need to ask whether the list is empty.
    _model->setCards(std::move(cards));
}

bool LoanListTab::showsEmptyState() const { return _stack->currentWidget() == _empty; }
