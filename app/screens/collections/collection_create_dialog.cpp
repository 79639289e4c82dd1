/*
 * Asks for the name and description of a new collection and hands them to a create function
 * supplied by the caller. The button and the Enter key in either field lead to submit, which
 * checks the name and starts the coroutine _submit. That one waits for the result and closes the
 * dialog only on success; otherwise the input stays for another try. _creating blocks a second
 * request while one is running.
 */
#include "screens/collections/collection_create_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"

CreateCollectionDialog::CreateCollectionDialog(TranslateFn translate, CreateFn create, QWidget* parent)
    : QDialog(parent), _createFn(std::move(create)), _name(new QLineEdit(this)), _description(new QLineEdit(this)) {
    // Without a translate function the keys themselves serve as texts.
    if (!translate) translate = [](const QString& key) { return key; };
    setObjectName(QStringLiteral("createCollectionDialog"));
    const QString title = translate(QStringLiteral("create_collection"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(10);
    QLabel* heading = text_labels::plain(title, this, {.pixelSize = 20, .weight = QFont::DemiBold});
    layout->addWidget(heading);
    // Adds a label with its field to the layout, so the order of the calls is the order on screen.
    const auto field = [&](QLineEdit* edit, const char* key, const char* name) {
        auto* label = new QLabel(translate(QLatin1String(key)), this);
        label->setBuddy(edit);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(label->text());
        edit->setMinimumWidth(280);
        layout->addWidget(label);
        layout->addWidget(edit);
    };
    field(_name, "name", "createCollectionName");
    field(_description, "description", "createCollectionDescription");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(translate(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("createCollectionCancel"));
    _cancel->setProperty("variant", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default unless told otherwise. Enter in a field would
    // then click one of them as well as emitting returnPressed.
    _cancel->setAutoDefault(false);
    _create = new QPushButton(translate(QStringLiteral("create")), this);
    _create->setObjectName(QStringLiteral("createCollectionSubmit"));
    _create->setAutoDefault(false);
    buttons->addWidget(_cancel);
    buttons->addWidget(_create);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, &CreateCollectionDialog::submit);
    connect(_name, &QLineEdit::returnPressed, this, &CreateCollectionDialog::submit);
    connect(_description, &QLineEdit::returnPressed, this, &CreateCollectionDialog::submit);
    _name->setFocus();
}

// "  Poems " is stored as "Poems"; a name of spaces only counts as missing.
std::optional<QString> CreateCollectionDialog::nameToStore(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

// Unlike the name, the description is kept exactly as typed, spaces included.
std::optional<QString> CreateCollectionDialog::descriptionToStore(const QString& typed) {
    if (typed.isEmpty()) return std::nullopt;
    return typed;
}

void CreateCollectionDialog::submit() {
    // Disabling the button is not enough, because Enter in a field still arrives here.
    if (_creating) return;
    const std::optional<QString> name = nameToStore(_name->text());
    if (!name) return;
    zone::spawn(_submit(*name, descriptionToStore(_description->text())));
}

// The parameters are taken by value because the coroutine can outlive the locals of submit.
QCoro::Task<> CreateCollectionDialog::_submit(QString name, std::optional<QString> description) {
    QPointer<CreateCollectionDialog> self(this);
    _creating = true;
    _create->setEnabled(false);
    bool created = false;
    // With no create function `created` stays false and the dialog stays open.
    if (_createFn) created = co_await _createFn(name, description);
    // The dialog may have been destroyed during the wait, and then no member may be touched.
    if (!self) co_return;
    _creating = false;
    _create->setEnabled(true);
    if (created) accept();
}
