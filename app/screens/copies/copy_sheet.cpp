/*
 * A modal form for one copy, used for both adding and editing, which leaves its result as a JSON
 * map and does not store anything itself. The constructor fills the fields from the given copy, or
 * with defaults when there is none. Status, temporary flag and acquisition date live in members
 * while price and notes are read from their widgets, and save() brings them together in _answer
 * before it accepts the dialog. The rules for status options and price text are free functions
 * without widgets, so they can be used apart from the sheet.
 */
#include "screens/copies/copy_sheet.h"

#include <cmath>

#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/date_display.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace copy_sheet_rules {

// The status already chosen stays on offer even when its module is off, so opening a copy does not
// force a change. With "loaned" chosen and both flags false, the list is available, loaned, lost,
// damaged.
QStringList statusOptions(const QString& chosen, bool canBorrow, bool canLend) {
    QStringList out{QStringLiteral("available")};
    if (canBorrow || chosen == QLatin1String("borrowed")) out << QStringLiteral("borrowed");
    if (canLend || chosen == QLatin1String("loaned")) out << QStringLiteral("loaned");
    out << QStringLiteral("lost") << QStringLiteral("damaged");
    return out;
}

PriceText parsePrice(const QString& text) {
    const QString t = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return {true, std::nullopt};
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) return {false, std::nullopt};
    return {true, value};
}

// Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 shows as "0.3". Whole
// numbers get a decimal, 12 becoming "12.0", but exponent forms such as "1e+15" stay as they are,
// because a suffix would make them unreadable for parsePrice().
QString priceFieldText(double price) {
    QString text = QString::number(price, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace copy_sheet_rules

CopySheet::CopySheet(std::optional<Copy> copy, CopySheetSettings settings, TranslateFn translate, QWidget* parent)
    : QDialog(parent), _settings(std::move(settings)), _t(std::move(translate)) {
    setObjectName(QStringLiteral("copySheet"));
    setModal(true);
    const ThemeData& theme = ThemeData::current();
    const QString title = _t(copy ? QStringLiteral("edit_copy_title") : QStringLiteral("add_copy_title"));
    setWindowTitle(title);
    setMinimumWidth(340);
    setStyleSheet(QStringLiteral("QDialog#copySheet { background: %1; border-top-left-radius: 20px; border-top-right-radius: 20px; }")
                      .arg(cssColor(theme.scaffoldBackground)));
    // Must be set before refreshStatuses() fills the box from it. The temporary flag has no field
    // in the form; it is carried through to the answer unchanged.
    _status = copy ? copy->status() : QStringLiteral("available");
    _temporary = copy && copy->isTemporary();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* header = new QHBoxLayout;
    auto* cancel = new QPushButton(_t(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("copySheetCancel"));
    // Text buttons: the filled look of the application's buttons would hide a label in its colour.
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setStyleSheet(QStringLiteral("font-size: 16px;"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QLabel* heading = text_labels::plain(title, this);
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleLarge.size));
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    auto* saveButton = new QPushButton(_t(QStringLiteral("save")), this);
    saveButton->setObjectName(QStringLiteral("copySheetSave"));
    saveButton->setProperty("variant", QStringLiteral("text"));
    saveButton->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    header->addWidget(cancel);
    header->addStretch(1);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(saveButton);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The sheet's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 24, 0, 24);
    form->setSpacing(6);
    // Appends the label to the form at once, so the order of the calls is the order on screen.
    auto caption = [&](const QString& key) {
        QLabel* l = text_labels::plain(_t(key), body);
        l->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
        form->addWidget(l);
        return l;
    };
    QLabel* statusCaption = caption(QStringLiteral("copy_status"));
    _statusBox = new QComboBox(body);
    _statusBox->setObjectName(QStringLiteral("copyStatusField"));
    statusCaption->setBuddy(_statusBox);
    form->addWidget(_statusBox);
    refreshStatuses();
    // activated() reports a user's pick but not changes made by code, so refilling the box inside
    // the handler does not call it again.
    connect(_statusBox, &QComboBox::activated, this, [this](int index) {
        _status = _statusBox->itemData(index).toString();
        refreshStatuses();
    });

    _price = new QLineEdit(body);
    _price->setObjectName(QStringLiteral("copyPriceField"));
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (copy && copy->price()) _price->setText(copy_sheet_rules::priceFieldText(*copy->price()));
    // Kept even without the commerce module, so an edit sends the stored price back unchanged.
    if (_settings.commerce) {
        form->addSpacing(10);
        QLabel* priceCaption = caption(QStringLiteral("price_label"));
        priceCaption->setText(priceCaption->text() + QStringLiteral(" (") + _settings.currency + QLatin1Char(')'));
        priceCaption->setBuddy(_price);
        form->addWidget(_price);
    } else {
        _price->hide();
    }
    // textEdited() comes from typing and not from setText(), so it cannot fire before _message is
    // created further down.
    connect(_price, &QLineEdit::textEdited, this, [this] { _message->hide(); });

    form->addSpacing(10);
    QLabel* dateCaption = caption(QStringLiteral("acquisition_date"));
    _date = new QLineEdit(body);
    _date->setObjectName(QStringLiteral("copyDateField"));
    _date->setReadOnly(true);
    _date->addAction(material_icon::icon(QStringLiteral("calendar_today"), theme.colors.onSurfaceVariant, 18), QLineEdit::TrailingPosition);
    if (copy && copy->acquisitionDate()) showAcquisitionDate(*copy->acquisitionDate());
    // The field is read-only; the filter turns clicks and keys on it into opening the calendar.
    _date->installEventFilter(this);
    dateCaption->setBuddy(_date);
    form->addWidget(_date);

    form->addSpacing(10);
    QLabel* notesCaption = caption(QStringLiteral("notes_label"));
    _notes = new QPlainTextEdit(body);
    _notes->setObjectName(QStringLiteral("copyNotesField"));
    _notes->setTabChangesFocus(true);
    _notes->setFixedHeight(_notes->fontMetrics().lineSpacing() * 3 + 16);
    if (copy && copy->notes()) _notes->setPlainText(*copy->notes());
    notesCaption->setBuddy(_notes);
    form->addWidget(_notes);

    _message = new QLabel(body);
    _message->setObjectName(QStringLiteral("copySheetMessage"));
    _message->setWordWrap(true);
    _message->setStyleSheet(style_sheets::ink(theme.colors.error));
    _message->hide();
    form->addWidget(_message);
    form->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    _statusBox->setFocus();
}

// Returns the raw status values kept as item data, not the translated labels.
QStringList CopySheet::offeredStatuses() const {
    QStringList out;
    for (int i = 0; i < _statusBox->count(); ++i) out << _statusBox->itemData(i).toString();
    return out;
}

// Refills the box from the current choice, since the options depend on it: without lending, moving
// from "loaned" to "lost" removes "loaned" from the list. Signals are blocked so that clearing and
// refilling do not look like changes of selection.
void CopySheet::refreshStatuses() {
    const QSignalBlocker blocker(_statusBox);
    _statusBox->clear();
    for (const QString& value : copy_sheet_rules::statusOptions(_status, _settings.canBorrow, _settings.canLend)) {
        _statusBox->addItem(_t(QStringLiteral("status_") + value), value);
    }
    const int index = _statusBox->findData(_status);
    _statusBox->setCurrentIndex(index >= 0 ? index : 0);
}

// Picks a status from code as a user would. setCurrentIndex() does not emit activated(), so it is
// emitted by hand to run the same handler; a status not on offer is ignored.
void CopySheet::chooseStatus(const QString& status) {
    const int index = _statusBox->findData(status);
    if (index < 0) return;
    _statusBox->setCurrentIndex(index);
    emit _statusBox->activated(index);
}

// Stores the day as ISO text, such as "2024-03-05". An invalid date leaves the previous one in
// place.
void CopySheet::setAcquisitionDate(const QDate& date) {
    if (date.isValid()) showAcquisitionDate(date.toString(QStringLiteral("yyyy-MM-dd")));
}

// Keeps the stored text apart from what is displayed, so an untouched date is not rewritten in the
// display format. For "2024-03-05T10:00:00" the first ten characters give the day shown, while the
// member keeps the time as well.
void CopySheet::showAcquisitionDate(const QString& stored) {
    _acquisitionDate = stored;
    // A day with or without a time after it; any other text shows as stored.
    const QDate day = QDate::fromString(stored.trimmed().left(10), Qt::ISODate);
    _date->setText(day.isValid() ? date_display::day(day, ui_text::locale()) : stored);
}

bool CopySheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _date) {
        const bool click = event->type() == QEvent::MouseButtonRelease;
        // The event type is tested first, because the cast to QKeyEvent is valid only for key
        // events.
        const bool key = event->type() == QEvent::KeyPress &&
                         (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return);
        if (click || key) {
            pickDate();
            // The event is consumed; otherwise Return would travel on to the dialog and could
            // press its default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Opens the calendar without blocking, limited to the days from 1900 up to the today of the
// settings. The date is taken over on a double click or Enter; closing the picker in another way
// changes nothing. The picker deletes itself on close.
void CopySheet::pickDate() {
    auto* picker = new QDialog(this);
    picker->setObjectName(QStringLiteral("copyDatePicker"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(picker);
    auto* calendar = new QCalendarWidget(picker);
    calendar->setDateRange(QDate(1900, 1, 1), _settings.today);
    calendar->setSelectedDate(_settings.today);
    v->addWidget(calendar);
    connect(calendar, &QCalendarWidget::activated, picker, [this, picker](const QDate& date) {
        setAcquisitionDate(date);
        picker->accept();
    });
    picker->open();
}

// Returns false and keeps the sheet open, with the message shown and the price focused, when the
// price cannot be read. Otherwise the answer holds all five keys, with an explicit null for an
// empty field: a price of "12,50" and no notes give 12.5 and null.
bool CopySheet::save() {
    const copy_sheet_rules::PriceText price = copy_sheet_rules::parsePrice(_price->text());
    if (!price.valid) {
        // Saving would drop the stored price without a word.
        _message->setText(_t(QStringLiteral("copy_price_invalid")));
        _message->show();
        _price->setFocus();
        return false;
    }
    const QString date = _acquisitionDate.trimmed();
    const QString notes = _notes->toPlainText();
    QJsonObject answer{{QStringLiteral("acquisition_date"), date.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(date)},
                       {QStringLiteral("notes"), notes.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(notes)},
                       {QStringLiteral("status"), _status},
                       {QStringLiteral("is_temporary"), _temporary},
                       {QStringLiteral("price"), price.value ? QJsonValue(*price.value) : QJsonValue(QJsonValue::Null)}};
    // Set before accept(), because whoever awaits the dialog reads the answer as soon as it has
    // ended.
    _answer = answer;
    accept();
    return true;
}
