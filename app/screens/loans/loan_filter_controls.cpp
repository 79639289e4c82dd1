/*
 * Builds the search field, the status chips and the month box, and turns what the user does there
 * into calls of the handlers. Control runs in a circle: a click on a chip only calls statusChosen,
 * and the chip shows as selected once the owner calls setStatus with its value. setMonths refills
 * the month box from a list of dates and may be called after every load, since it rebuilds the
 * entries only when the months differ from those it remembers. Handlers may be empty, so each one
 * is tested before it is called.
 */
#include "screens/loans/loan_filter_controls.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/loans/loans_rules.h"
#include "theme/style_sheets.h"
#include "widgets/controls/material_icon.h"

namespace {

// The four known values get translation keys of their own. Another value is returned unchanged and
// so serves as its own key.
QString loanChipKeyOf(const QString& value) {
    if (value == QLatin1String("all")) return QStringLiteral("filter_all");
    if (value == QLatin1String("active")) return QStringLiteral("filter_active");
    if (value == QLatin1String("overdue")) return QStringLiteral("filter_overdue");
    if (value == QLatin1String("returned")) return QStringLiteral("filter_returned");
    return value;
}

}  // namespace

// An empty translate is replaced by a function that returns its key, so the calls below need no
// test. formatMonth and the handlers may stay empty and are tested where they are used.
LoanFilterBar::LoanFilterBar(QStringList statuses, TranslateFn translate, std::function<QString(const QString&)> formatMonth,
                             Handlers handlers, QWidget* parent)
    : QWidget(parent),
      _statuses(std::move(statuses)),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _formatMonth(std::move(formatMonth)),
      _handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("loanFilterBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 4);
    column->setSpacing(8);

    // Search.
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("loanSearchField"));
    _search->setPlaceholderText(_translate(QStringLiteral("search_loans")));
    _search->setAccessibleName(_translate(QStringLiteral("search_loans")));
    _search->addAction(material_icon::icon(QStringLiteral("search"), palette().color(QPalette::PlaceholderText), 20),
                       QLineEdit::LeadingPosition);
    _search->setMinimumHeight(40);
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(this);
    _clear->setObjectName(QStringLiteral("loanSearchClear"));
    _clear->setIcon(material_icon::icon(QStringLiteral("clear"), palette().color(QPalette::Text), 20));
    _clear->setToolTip(_translate(QStringLiteral("clear")));
    _clear->setAccessibleName(_translate(QStringLiteral("clear")));
    _clear->setAutoRaise(true);
    // Hidden from the start because the field starts empty; from then on the textChanged handler
    // below shows and hides it.
    _clear->setVisible(false);
    searchRow->addWidget(_clear);
    column->addLayout(searchRow);
    // textChanged also fires for changes made in code. Clearing through the button therefore hides
    // the button and reports the empty text on this same path, with no call of searchChanged
    // needed in the click handler.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _clear->setVisible(!text.isEmpty());
        if (_handlers.searchChanged) _handlers.searchChanged(text);
    });
    connect(_clear, &QToolButton::clicked, this, [this] {
        _search->clear();
        // The clear has just hidden the button that was clicked, so the focus is put in the field,
        // ready for new text.
        _search->setFocus();
    });

    // Status chips, in a row that scrolls sideways when the window is narrow.
    auto* chipsHost = new QWidget;
    chipsHost->setObjectName(QStringLiteral("loanStatusChips"));
    auto* chipsRow = new QHBoxLayout(chipsHost);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(8);
    for (const QString& value : _statuses) {
        auto* chip = new QPushButton(_translate(loanChipKeyOf(value)), chipsHost);
        chip->setObjectName(QStringLiteral("chip_") + value);
        chip->setCheckable(true);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { color: palette(text); background: palette(base); border: 1px solid palette(mid);"
            " border-radius: 16px; padding: 6px 10px; font-weight: 600; }"
            " QPushButton:checked { color: palette(highlighted-text); background: palette(highlight);"
            " border-color: palette(highlight); }"
            " QPushButton:focus { border: 2px solid palette(highlight); }"
            " QPushButton:checked:focus { border: 2px solid palette(text); }"));
        // setStatus reads this property back to find the chip of a status, so it must hold the raw
        // value and not the translated text.
        chip->setProperty("chipValue", value);
        chip->setFocusPolicy(Qt::StrongFocus);
        // The screen decides what is selected; a tap only reports the value.
        connect(chip, &QPushButton::clicked, this, [this, chip, value] {
            // A checkable button has already flipped itself when clicked arrives, so this flips it
            // back. With "all" selected, a tap on "overdue" checks that chip, unchecks it here,
            // and leaves "all" selected until setStatus("overdue") is called. setChecked does not
            // emit clicked, so the handler does not call itself.
            chip->setChecked(!chip->isChecked());
            if (_handlers.statusChosen) _handlers.statusChosen(value);
        });
        chipsRow->addWidget(chip);
        _chips.append(chip);
    }
    chipsRow->addStretch(1);
    auto* chipsScroll = new QScrollArea(this);
    chipsScroll->setObjectName(QStringLiteral("loanStatusChipsScroll"));
    // The host was made without a parent; setWidget gives it to the scroll area, which owns it
    // from here on.
    chipsScroll->setWidget(chipsHost);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a bar over the chips: the row follows the keyboard focus and the wheel.
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setFocusPolicy(Qt::NoFocus);
    // The size hint is read after the chips were added, because their height decides it. An
    // earlier reading would fix the height of an empty row.
    chipsScroll->setFixedHeight(chipsHost->sizeHint().height() + 4);
    chipsScroll->setStyleSheet(style_sheets::clearScrollArea());
    column->addWidget(chipsScroll);

    // Month.
    _monthRow = new QWidget(this);
    _monthRow->setObjectName(QStringLiteral("loanMonthFilter"));
    auto* monthLayout = new QHBoxLayout(_monthRow);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->setSpacing(8);
    auto* calendar = new QLabel(_monthRow);
    calendar->setPixmap(material_icon::pixmap(QStringLiteral("calendar_month"), palette().color(QPalette::Text), 20,
                                              devicePixelRatioF()));
    monthLayout->addWidget(calendar);
    _month = new QComboBox(_monthRow);
    _month->setObjectName(QStringLiteral("loanMonthBox"));
    _month->setAccessibleName(_translate(QStringLiteral("filter_all_months")));
    // The width hint no longer depends on the longest entry, so a long month name does not widen
    // the bar.
    _month->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    monthLayout->addWidget(_month, 1);
    _monthRow->setVisible(false);
    column->addWidget(_monthRow);
    // activated fires for a choice made by the user, not for setCurrentIndex. An entry with data
    // reports its month, such as "2024-06", and the entry without data gives an invalid QVariant,
    // reported as std::nullopt.
    connect(_month, &QComboBox::activated, this, [this](int index) {
        if (_settingMonths || !_handlers.monthChosen) return;
        const QVariant v = _month->itemData(index);
        _handlers.monthChosen(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
    });
}

void LoanFilterBar::setStatus(const QString& status) {
    // This calls no handler, since setChecked does not emit clicked, so the owner can call it from
    // inside statusChosen.
    for (QPushButton* chip : _chips) chip->setChecked(chip->property("chipValue").toString() == status);
}

void LoanFilterBar::setMonths(const QStringList& dates, const std::optional<QString>& selected) {
    const QStringList months = loans_rules::monthsOf(dates);
    // Shown while a chosen month stands, so it can always be cleared.
    _monthRow->setVisible(months.size() >= 2 || selected.has_value());
    // The blocker silences the box while its entries change, and the flag makes the activated
    // handler return at once, so a refill is not taken for a choice of the user.
    const QSignalBlocker block(_month);
    _settingMonths = true;
    if (months != _shownMonths) {
        _shownMonths = months;
        _month->clear();
        // Added without data, which is how the activated handler tells it from a month.
        _month->addItem(_translate(QStringLiteral("filter_all_months")));
        for (const QString& m : months) _month->addItem(_formatMonth ? _formatMonth(m) : m, m);
    }
    int index = 0;
    if (selected) {
        // The search goes by the stored month and not by the text shown, so the way months are
        // formatted does not matter here.
        index = _month->findData(*selected);
        // A month no longer among the dates stays chosen, shown by its own text.
        if (index < 0) {
            _month->addItem(_formatMonth ? _formatMonth(*selected) : *selected, *selected);
            // The box now holds one entry more than the months remembered. Forgetting them makes
            // the next call that brings a month rebuild the entries, which drops the extra one
            // unless it is still selected and missing.
            _shownMonths.clear();
            index = _month->count() - 1;
        }
    }
    _month->setCurrentIndex(index);
    _settingMonths = false;
}
