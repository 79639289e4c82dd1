/*
 * Lays out the contact fields in one column, fills them from the contact being edited or from
 * default values, and sends them to the repository as one JSON object. The bar's button, Enter in
 * a one-line field and the save shortcut all run save(), which starts the coroutine saveContact().
 * That one validates, marks the form as saving, awaits the library id and the repository, then
 * reports the outcome. _saving blocks a second save and shapes the bar, while _saveRunning only
 * tells outside callers whether the work is still going on.
 */
#include "screens/contacts/add_contact_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "data/repositories/contact_repository.h"
#include "screens/contacts/contact_form_parts.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/first_field_focus.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Maps a field to its place in _fields and _errors. Both arrays hold eight entries, for name at 0
// up to country at 7, so a new enumerator needs both enlarged.
constexpr int contactFieldIndex(AddContactScreen::Field f) { return static_cast<int>(f); }

}  // namespace

AddContactScreen::AddContactScreen(std::optional<Contact> contact, ContactScreenDeps deps, QWidget* parent)
    : QWidget(parent), _contact(std::move(contact)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("addContactScreen"));
    // A new contact takes its type from the default values. The form has no control for the type,
    // so _type goes back unchanged through values().
    const contact_rules::FormValues start = _contact ? contact_rules::valuesOf(*_contact) : contact_rules::FormValues();
    _type = start.type;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The bar is made anew on a rebuild, so the function reads _saving and isEditing() each time
    // and builds fresh buttons instead of keeping pointers to old ones.
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = (isEditing() ? translate(QStringLiteral("edit_contact_title")) : translate(QStringLiteral("add_contact_title")));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("contactFormBack"));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        // The spinner takes the button's place while a save runs. Enter and the shortcut still
        // reach save() then, which is why save() checks _saving itself.
        if (_saving) {
            options.actions = {new ProgressSpinner(Qt::white, 20, 2.5)};
        } else {
            auto* saveButton = new QPushButton((isEditing() ? translate(QStringLiteral("update_contact")) : translate(QStringLiteral("save_contact"))));
            saveButton->setObjectName(QStringLiteral("contactFormSave"));
            saveButton->setCursor(Qt::PointingHandCursor);
            saveButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 2px solid transparent;"
                                                     " border-radius: 8px; padding: 6px 12px; font-weight: 600; }"
                                                     "QPushButton:focus, QPushButton:hover { border-color: white; }"));
            connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
            options.actions = {saveButton};
        }
        return options;
    });

    QWidget* column = contact_parts::centredScrollColumn(outer, QStringLiteral("contactFormScroll"), this);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    // The helper stores the new editor and its error label through the two pointers, so field(f)
    // is null until add(f, ...) has run. Hints and texts can be set only after that.
    auto add = [&](Field f, const QString& label, const char* name, QWidget* into) {
        return contact_parts::labelledField(label, QLatin1String(name), &_fields[contactFieldIndex(f)], &_errors[contactFieldIndex(f)], into);
    };
    form->addWidget(add(Field::name, translate(QStringLiteral("contact_name_label")), "contactNameField", column));
    // The row is kept as a whole so that hiding it for a contact that is not a borrower takes the
    // label away with the editor.
    _firstNameRow = add(Field::firstName, translate(QStringLiteral("contact_first_name_label")), "contactFirstNameField", column);
    field(Field::firstName)->setPlaceholderText(translate(QStringLiteral("contact_first_name_hint")));
    form->addWidget(_firstNameRow);
    _firstNameRow->setVisible(contact_rules::isBorrower(_type));
    form->addWidget(add(Field::email, translate(QStringLiteral("contact_email_label")), "contactEmailField", column));
    field(Field::email)->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    form->addWidget(add(Field::phone, translate(QStringLiteral("contact_phone_label")), "contactPhoneField", column));
    field(Field::phone)->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    form->addWidget(add(Field::streetAddress, translate(QStringLiteral("street_address_label")), "contactStreetField", column));
    auto* placeRow = new QHBoxLayout;
    placeRow->setSpacing(12);
    // The stretch factors share the width 1 to 2: in a row of 312 pixels, 12 are spacing, about
    // 100 go to the postal code and 200 to the city. Aligning both at the top keeps them level
    // when one of them grows taller.
    placeRow->addWidget(add(Field::postalCode, translate(QStringLiteral("postal_code_label")), "contactPostalCodeField", column), 1, Qt::AlignTop);
    placeRow->addWidget(add(Field::city, translate(QStringLiteral("city_label")), "contactCityField", column), 2, Qt::AlignTop);
    form->addLayout(placeRow);
    form->addWidget(add(Field::country, translate(QStringLiteral("country_label")), "contactCountryField", column));
    form->addWidget(contact_parts::labelledNotes(translate(QStringLiteral("contact_notes_label")), QStringLiteral("contactNotesField"), 3, &_notes, column));
    form->addStretch(1);

    field(Field::name)->setText(start.name);
    field(Field::firstName)->setText(start.firstName);
    field(Field::email)->setText(start.email);
    field(Field::phone)->setText(start.phone);
    field(Field::streetAddress)->setText(start.streetAddress);
    field(Field::postalCode)->setText(start.postalCode);
    field(Field::city)->setText(start.city);
    field(Field::country)->setText(start.country);
    _notes->setPlainText(start.notes);
    // Enter in a one-line field saves, as the bar's action does.
    for (QLineEdit* edit : _fields) connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut answers only while the focus is in this form, so other pages of the same window
    // can use the same keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { save(); });
    // Typing, and Ctrl+S, start in the name. A focus proxy would make Tab skip the bar's Back and
    // Save, which come before the fields in the chain.
    first_field_focus::install(this, field(Field::name));
}

AddContactScreen::~AddContactScreen() = default;

QString AddContactScreen::translate(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

QLineEdit* AddContactScreen::field(Field which) const { return _fields[contactFieldIndex(which)]; }

// Asks isHidden() and not isVisible(), because a label also counts as not visible while its window
// is not shown. The message can thus be read before the form is on screen.
QString AddContactScreen::errorOf(Field which) const {
    const QLabel* label = _errors[contactFieldIndex(which)];
    return label && !label->isHidden() ? label->text() : QString();
}

contact_rules::FormValues AddContactScreen::values() const {
    contact_rules::FormValues v;
    v.type = _type;
    v.name = field(Field::name)->text();
    v.firstName = field(Field::firstName)->text();
    v.email = field(Field::email)->text();
    v.phone = field(Field::phone)->text();
    v.streetAddress = field(Field::streetAddress)->text();
    v.postalCode = field(Field::postalCode)->text();
    v.city = field(Field::city)->text();
    v.country = field(Field::country)->text();
    v.notes = _notes->toPlainText();
    return v;
}

// Runs both checks before returning, so both messages can stand at once, and puts the focus in the
// first wrong field in the array's order. With a bad name and a bad e-mail both labels appear and
// the name gets the focus. A field that is now right has its old message hidden and emptied.
bool AddContactScreen::validate() {
    const contact_rules::FormValues v = values();
    // The rules return a translation key, or nothing when the value is accepted; the key becomes
    // text only in the label.
    const std::pair<Field, std::optional<QString>> checks[] = {{Field::name, contact_rules::nameError(v.name)},
                                                               {Field::email, contact_rules::emailError(v.email)}};
    bool fine = true;
    QLineEdit* firstWrong = nullptr;
    for (const auto& [which, error] : checks) {
        QLabel* label = _errors[contactFieldIndex(which)];
        label->setVisible(error.has_value());
        label->setText(error ? translate(*error) : QString());
        if (error && !firstWrong) firstWrong = field(which);
        fine = fine && !error;
    }
    if (firstWrong) firstWrong->setFocus(Qt::OtherFocusReason);
    return fine;
}

void AddContactScreen::save() {
    if (_saving) return;
    // A QCoro task runs at once up to its first wait, so for valid input _saving is already set
    // when this call returns, and a second Enter stops at the check above.
    zone::spawn(saveContact());
}

void AddContactScreen::setSaving(bool saving) {
    _saving = saving;
    _appBar->rebuild();
}

// Gives the result to the page below when there is one. A form opened as the first page has
// nothing to pop to, so it goes to the contact list and the result is dropped. Without a navigator
// the form stays where it is.
void AddContactScreen::close(const QVariant& result) {
    if (_deps.navigator && _deps.navigator->canPop()) {
        _deps.navigator->pop(result);
    } else if (_deps.navigator) {
        _deps.navigator->go(QStringLiteral("/contacts"));
    }
}

QCoro::Task<> AddContactScreen::saveContact() {
    if (!validate()) co_return;
    // The user may leave while a call is awaited, which destroys the form. Each resumption must
    // therefore check self before it touches a member.
    QPointer<AddContactScreen> self(this);
    _saveRunning = true;
    setSaving(true);
    const bool editing = isEditing();
    try {
        // Stays empty when no lookup was given; the payload is then built without a library id to
        // put in.
        std::optional<int> libraryId;
        if (_deps.libraryId) libraryId = co_await _deps.libraryId();
        if (!self) co_return;
        const QJsonObject data = contact_rules::payload(values(), libraryId);
        QVariant result;
        if (editing) {
            const QString id = _contact->id().value_or(QString());
            co_await _deps.contacts->updateContact(id, data);
            result = true;
        } else {
            const Contact created = co_await _deps.contacts->createContact(data);
            result = QVariant::fromValue(created);
        }
        if (!self) co_return;
        // Cleared before close(), so saveIdle() is already true when the navigator acts on the
        // form.
        _saveRunning = false;
        AppSnackBar::success(this, (editing ? translate(QStringLiteral("contact_updated")) : translate(QStringLiteral("contact_created"))));
        // The saving mark stays: the form closes.
        close(result);
        co_return;
    } catch (...) {
        // A call can also fail after the form is gone; there is then no widget left to show the
        // message on.
        if (!self) co_return;
        const QString message = translate(QStringLiteral("error_creating_contact")) + QStringLiteral(": ") + errorText(std::current_exception());
        _saveRunning = false;
        // Brings the save button back and lets save() run again. The editors were not touched, so
        // the user can retry with the same text.
        setSaving(false);
        AppSnackBar::error(this, message);
    }
}
