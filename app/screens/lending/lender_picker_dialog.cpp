/*
 * Runs the dialogs that settle who lent a book and when it is due, as coroutines that suspend
 * while a dialog is open. pickLenderName sorts the contacts, then loops: it shows a
 * LenderPickerDialog, reads the stored choice, and either answers a name at once or goes on to a
 * further form, returning to the picker if that form yields nothing. pickBorrowDueDate shows one
 * calendar and turns the accepted date into text. The caller's window can vanish during a wait, so
 * dialogs and caller are held in QPointers and tested after waiting, and results are copied out
 * before a dialog is scheduled for deletion.
 */
#include "screens/lending/lender_picker_dialog.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Without a translator the key itself is shown, so a label is never blank for want of one.
QString lenderText(const TranslateFn& translate, const char* key) {
    const QString k = QString::fromLatin1(key);
    return translate ? translate(k) : k;
}

// Installs the layout on the dialog and returns it with only the heading inside; callers append
// their content below, in the order it should appear.
QVBoxLayout* lenderDialogFrame(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(300);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    QFont f = heading->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    v->addWidget(heading);
    return v;
}

QHBoxLayout* lenderButtonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    // The stretch comes before any button, so whatever callers add afterwards is pushed to the
    // right edge.
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

}  // namespace

namespace lender_picker_dialog {

// Works on its own copy of the list. An unset hasBook counts as not having the book. With Zoe
// holding the book and anna and Bob not, the order is Zoe, Bob, anna: the flag decides first, then
// 'B' (66) sorts before 'a' (97). std::sort is not stable, so contacts equal on both keys may come
// out in either order.
QList<Contact> sortContactsForLender(QList<Contact> contacts) {
    std::sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) {
        const bool aHas = a.hasBook().value_or(false), bHas = b.hasBook().value_or(false);
        if (aHas != bHas) return aHas;
        // QString compares its UTF-16 code units.
        return a.displayName() < b.displayName();
    });
    return contacts;
}

// For 2024-03-15 this gives 2023-01-01, 2024-04-05 and 2026-12-31. The opening date always falls
// inside the range, since 21 days reach at most into January of next year.
DueDateRange borrowDueDateRange(const QDate& today) {
    return DueDateRange{QDate(today.year() - 1, 1, 1), today.addDays(21), QDate(today.year() + 2, 12, 31)};
}

// The lists and callbacks are taken by value so that they live in the coroutine frame across every
// suspension. Only leaving the picker without a choice, or losing the caller, ends the loop
// without a name; leaving a follow-up form shows the picker again.
QCoro::Task<std::optional<QString>> pickLenderName(QWidget* context, QList<Contact> contacts, NewContactFn newContact,
                                                   QList<LocalLibraryPortal> portals, TranslateFn translate) {
    QPointer<QWidget> caller(context);
    const QList<Contact> sorted = sortContactsForLender(std::move(contacts));
    while (caller) {
        // Each round builds a new picker, so no choice is carried over from the previous one. Its
        // parent is the caller's window, which deletes the dialog if it is destroyed first.
        QPointer<LenderPickerDialog> picker = new LenderPickerDialog(portals, sorted, translate, caller->window());
        co_await awaitDialog(picker);
        std::optional<LenderChoice> choice;
        // Null here means the dialog was destroyed during the wait; choice then stays empty and
        // the function answers nothing.
        if (picker) {
            choice = picker->choice();
            picker->deleteLater();
        }
        if (!choice || !caller) co_return std::nullopt;
        switch (choice->kind) {
        case LenderChoice::Kind::named: {
            const QString name = choice->name;
            co_return name;
        }
        case LenderChoice::Kind::newContact: {
            // This break leaves the switch, not the loop: with no form to open, the picker simply
            // comes up again.
            if (!newContact) break;
            const std::optional<Contact> made = co_await newContact();
            if (made) {
                // Answers the full name, the same form that an existing contact's entry carries in
                // its choice.
                const QString name = made->fullName();
                co_return name;
            }
            break;
        }
        case LenderChoice::Kind::place: {
            if (!caller) co_return std::nullopt;
            QPointer<PlaceNameDialog> place = new PlaceNameDialog(translate, caller->window());
            const int code = co_await awaitDialog(place);
            std::optional<QString> name;
            if (place) {
                // A cancelled dialog leaves name unset, which leads back to the picker instead of
                // ending the whole question.
                if (code == QDialog::Accepted) name = place->placeName();
                place->deleteLater();
            }
            if (name) co_return name;
            break;
        }
        }
    }
    // Reached when the caller disappeared while the contact form or the place dialog was open.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pickBorrowDueDate(QWidget* context, QDate today, TranslateFn translate) {
    // A null context is accepted and gives a dialog without a parent.
    QPointer<DueDateDialog> dialog = new DueDateDialog(borrowDueDateRange(today), std::move(translate),
                                                       context ? context->window() : nullptr);
    const int code = co_await awaitDialog(dialog);
    std::optional<QString> answer;
    if (dialog) {
        // Skipping, Escape and closing the window all end without Accepted, so the answer stays
        // empty. An accepted 5 April 2024 becomes "2024-04-05".
        if (code == QDialog::Accepted) answer = dialog->calendar()->selectedDate().toString(Qt::ISODate);
        dialog->deleteLater();
    }
    co_return answer;
}

}  // namespace lender_picker_dialog

// Builds the entries in a fixed order: portals, contacts, divider, then the two that need a
// further form. The contacts are shown in the order given, so sorting has to happen beforehand.
LenderPickerDialog::LenderPickerDialog(const QList<LocalLibraryPortal>& portals, const QList<Contact>& contacts,
                                       TranslateFn translate, QWidget* parent)
    : QDialog(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("lenderPickerDialog"));
    QVBoxLayout* v = lenderDialogFrame(this, lenderText(_translate, "select_lender"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("lenderEntries"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget(scroll);
    auto* lv = new QVBoxLayout(_list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(2);
    const ThemeData& theme = ThemeData::current();
    // Captures by reference, which is fine only because the lambda is used within this
    // constructor.
    auto section = [&](const QString& text) {
        auto* header = new QLabel(text, _list);
        header->setObjectName(QStringLiteral("lenderSectionHeader"));
        header->setAccessibleName(text);
        header->setAccessibleDescription(QStringLiteral("heading"));
        QFont f = header->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        header->setFont(f);
        header->setContentsMargins(4, 10, 4, 4);
        lv->addWidget(header);
    };
    if (!portals.isEmpty()) {
        section(lenderText(_translate, "lender_section_libraries"));
        for (const LocalLibraryPortal& p : portals) {
            addEntry(QStringLiteral("local_library"), p.name, QString(), {LenderChoice::Kind::named, p.name});
        }
    }
    if (!contacts.isEmpty()) {
        section(lenderText(_translate, "contacts"));
        for (const Contact& c : contacts) {
            const QString subtitle = c.hasBook().value_or(false) ? lenderText(_translate, "contact_has_book") : QString();
            // The entry shows the display name but answers the full name, so the text on the
            // button and the recorded lender can differ.
            addEntry(QStringLiteral("person"), c.displayName(), subtitle, {LenderChoice::Kind::named, c.fullName()});
        }
    }
    // The divider separates people and libraries from the two fixed entries, so it is left out
    // when nothing stands above it.
    if (!portals.isEmpty() || !contacts.isEmpty()) {
        auto* line = new QFrame(_list);
        line->setObjectName(QStringLiteral("lenderDivider"));
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
        lv->addWidget(line);
        _divider = line;
    }
    addEntry(QStringLiteral("person_add"), lenderText(_translate, "lender_new_contact"), QString(),
             {LenderChoice::Kind::newContact, QString()});
    addEntry(QStringLiteral("place"), lenderText(_translate, "lender_other_place"), QString(),
             {LenderChoice::Kind::place, QString()});
    lv->addStretch(1);
    // Handed over once its layout is filled, so the size hint read next covers every entry. A hint
    // of 300 gives a minimum height of 304, while 800 is capped at 420 and the rest scrolls.
    scroll->setWidget(_list);
    // The list shrinks to its entries while it fits the window.
    scroll->setMinimumHeight(std::min(_list->sizeHint().height() + 4, 420));
    v->addWidget(scroll, 1);

    auto* cancel = new QPushButton(lenderText(_translate, "cancel"), this);
    cancel->setObjectName(QStringLiteral("lenderPickerCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    lenderButtonRow(v)->addWidget(cancel);
    if (!_entries.isEmpty()) _entries.first()->setFocus(Qt::OtherFocusReason);
}

// Needs _list and its layout to exist already, and appends to both the layout and _entries so that
// the two keep the same order.
void LenderPickerDialog::addEntry(const QString& icon, const QString& title, const QString& subtitle, LenderChoice choice) {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(_list);
    button->setObjectName(QStringLiteral("lenderEntry"));
    // The visible texts are child labels, not the button's own text, so a screen reader needs the
    // name set here, as title and subtitle joined by a comma.
    button->setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: 2px solid transparent; border-radius: 10px;"
                                         " background: transparent; }"
                                         "QPushButton:hover { background: %1; } QPushButton:focus { border-color: %2; }")
                              .arg(theme.colors.outlineVariant.name(), theme.colors.primary.name()));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(14);
    auto* mark = new QLabel(button);
    mark->setPixmap(material_icon::icon(icon, theme.colors.onSurfaceVariant, 22).pixmap(22, 22));
    // Lets clicks and hovering pass through to the button beneath; the labels below do the same.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = text_labels::plain(title, button);
    name->setObjectName(QStringLiteral("lenderEntryTitle"));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, button);
        sub->setObjectName(QStringLiteral("lenderEntrySubtitle"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        sub->setStyleSheet(style_sheets::smallInk(theme.colors.primary.name()));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    // The choice is captured by copy, as the parameter is gone by the time of a click. It is
    // stored before accept() because pickLenderName reads it once the dialog has finished.
    connect(button, &QPushButton::clicked, this, [this, choice] {
        _choice = choice;
        accept();
    });
    _list->layout()->addWidget(button);
    _entries.append(button);
}

// Enter in the field and the confirm button both go through submit(), so neither can close the
// dialog with an empty name.
PlaceNameDialog::PlaceNameDialog(TranslateFn translate, QWidget* parent) : QDialog(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("placeNameDialog"));
    QVBoxLayout* v = lenderDialogFrame(this, lenderText(_translate, "lender_other_place"));
    auto* label = new QLabel(lenderText(_translate, "lender_place_name_label"), this);
    v->addWidget(label);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("placeNameField"));
    _field->setPlaceholderText(lenderText(_translate, "lender_place_name_hint"));
    _field->setMaxLength(100);
    _field->setMinimumHeight(40);
    label->setBuddy(_field);
    v->addWidget(_field);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("placeNameMessage"));
    _message->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    _message->hide();
    v->addWidget(_message);
    auto* cancel = new QPushButton(lenderText(_translate, "cancel"), this);
    cancel->setObjectName(QStringLiteral("placeNameCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Keeps Enter from pressing cancel, as push buttons in a dialog are auto-default unless told
    // otherwise.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(lenderText(_translate, "confirm"), this);
    confirm->setObjectName(QStringLiteral("placeNameConfirm"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &PlaceNameDialog::submit);
    connect(_field, &QLineEdit::returnPressed, this, &PlaceNameDialog::submit);
    QHBoxLayout* row = lenderButtonRow(v);
    row->addWidget(cancel);
    row->addWidget(confirm);
    _field->setFocus(Qt::OtherFocusReason);
}

// "  Shed " is stored as "Shed"; a text of spaces only shows the message and leaves the dialog
// open. The name is set before accept() so that it is ready when the waiting coroutine resumes.
void PlaceNameDialog::submit() {
    const QString name = _field->text().trimmed();
    if (name.isEmpty()) {
        _message->setText(lenderText(_translate, "lender_place_name_required"));
        _message->show();
        return;
    }
    _name = name;
    accept();
}

// The translator is needed only while the labels are built, so it is not kept. Skip rejects the
// dialog, which pickBorrowDueDate reports as no date.
DueDateDialog::DueDateDialog(lender_picker_dialog::DueDateRange range, TranslateFn translate, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dueDateDialog"));
    QVBoxLayout* v = lenderDialogFrame(this, lenderText(translate, "borrow_due_date_title"));
    _calendar = new QCalendarWidget(this);
    _calendar->setObjectName(QStringLiteral("dueDateCalendar"));
    // The range is set before the selection, so the initial date is applied within the limits the
    // user will have.
    _calendar->setDateRange(range.first, range.last);
    _calendar->setSelectedDate(range.initial);
    _calendar->setGridVisible(false);
    v->addWidget(_calendar);
    auto* skip = new QPushButton(lenderText(translate, "borrow_due_date_skip"), this);
    skip->setObjectName(QStringLiteral("dueDateSkip"));
    skip->setProperty("variant", QStringLiteral("text"));
    skip->setAutoDefault(false);
    auto* ok = new QPushButton(lenderText(translate, "confirm"), this);
    ok->setObjectName(QStringLiteral("dueDateConfirm"));
    ok->setDefault(true);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Double-clicking a date or pressing Enter on it confirms straight away, without the button.
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    QHBoxLayout* row = lenderButtonRow(v);
    row->addWidget(skip);
    row->addWidget(ok);
    _calendar->setFocus(Qt::OtherFocusReason);
}
