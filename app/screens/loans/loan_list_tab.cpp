#include "screens/loans/loan_list_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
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

    _scroll = new QScrollArea(_stack);
    _scroll->setObjectName(QStringLiteral("loanListScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loanListPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(4);
    if (_options.header) column->addWidget(_options.header);
    _bar = new LoanFilterBar(_options.statuses, _options.translate, _options.formatMonth, _options.filters, page);
    column->addWidget(_bar);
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
    _list = new QVBoxLayout;
    _list->setContentsMargins(16, 4, 16, 0);
    _list->setSpacing(8);
    column->addLayout(_list);
    column->addStretch(1);
    _scroll->setWidget(page);
    _stack->addWidget(_scroll);
}

void LoanListTab::setContent(bool hasItems, const QString& status, const QStringList& dates,
                             const std::optional<QString>& month, const QList<LoanCardFrame*>& cards) {
    for (LoanCardFrame* card : std::as_const(_cards)) {
        card->hide();
        card->deleteLater();
    }
    _cards = cards;
    if (!hasItems) {
        for (LoanCardFrame* card : cards) card->deleteLater();
        _cards.clear();
        _stack->setCurrentWidget(_empty);
        return;
    }
    _stack->setCurrentWidget(_scroll);
    _bar->setStatus(status);
    _bar->setMonths(dates, month);
    _noResults->setVisible(cards.isEmpty());
    QWidget* page = _scroll->widget();
    QWidget* previous = _clean ? static_cast<QWidget*>(_clean) : _bar->monthBox();
    for (LoanCardFrame* card : cards) {
        card->setParent(page);
        _list->addWidget(card);
        card->show();
        // Tab runs through the cards in list order, after the filters.
        QWidget* last = card->returnButton() ? static_cast<QWidget*>(card->returnButton()) : card;
        setTabOrder(previous, card);
        if (card->returnButton()) setTabOrder(card, card->returnButton());
        previous = last;
    }
}

bool LoanListTab::showsEmptyState() const { return _stack->currentWidget() == _empty; }
