/*
 * Builds two small modal dialogs, one for a name and one for a yearly goal. Each lays out its
 * widgets in the constructor and reports through a callback, not through a return value: saving
 * reads the input, closes the dialog with accept() and then calls back, while cancelling only
 * rejects. The goal dialog also keeps its label and tooltip in step with the slider. Both call
 * translate without testing it, so it must be set; the callbacks may be empty.
 */
#include "screens/account/profile_dialogs.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "screens/account/profile_rules.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"

namespace profile_dialogs {

QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    // Plain text keeps a translated title from being taken for markup.
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    return title;
}

}  // namespace profile_dialogs

ProfileRenameDialog::ProfileRenameDialog(const QString& shownName, const TranslateFn& translate,
                                         std::function<void(QString)> done, QWidget* parent)
    : QDialog(parent), _field(new QLineEdit(this)) {
    setObjectName(QStringLiteral("profileRenameDialog"));
    setWindowTitle(translate(QStringLiteral("edit_library_name")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(profile_dialogs::titleLabel(translate(QStringLiteral("edit_library_name")), this));
    auto* label = new QLabel(translate(QStringLiteral("library_name")), this);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(_field);
    layout->addWidget(label);
    _field->setObjectName(QStringLiteral("profileNameField"));
    _field->setText(shownName);
    _field->setMinimumWidth(280);
    _field->setAccessibleName(translate(QStringLiteral("library_name")));
    layout->addWidget(_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translate(QStringLiteral("cancel")), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    _save = new QPushButton(translate(QStringLiteral("save")), this);
    _save->setObjectName(QStringLiteral("profileRenameSave"));
    // With no auto-default button in the dialog, Enter in the field only fires returnPressed.
    // Otherwise the dialog could press a button for the same key and act twice.
    _save->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);
    // Shared by the save button and the Enter key; each connection holds its own copy, including
    // the callback.
    const auto submit = [this, done = std::move(done)] {
        // The text is read before the dialog closes, and done runs after that, so the callback
        // finds the dialog already accepted. Blank input is not held back: done gets an empty
        // string.
        const QString text = _field->text().trimmed();
        accept();
        if (done) done(text);
    };
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, submit);
    connect(_field, &QLineEdit::returnPressed, this, submit);
    _field->setFocus();
    // With the old name selected, typing replaces it at once.
    _field->selectAll();
}

// The translator is also stored in a member, because showValue needs it on later slider moves and
// not only during construction.
GoalDialog::GoalDialog(int currentGoal, const TranslateFn& translate, std::function<void(int)> onSave, QWidget* parent)
    : QDialog(parent), _translate(translate), _value(new QLabel(this)), _slider(new QSlider(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("goalDialog"));
    setWindowTitle(translate(QStringLiteral("edit_yearly_goal")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(profile_dialogs::titleLabel(translate(QStringLiteral("edit_yearly_goal")), this));
    _value->setTextFormat(Qt::PlainText);
    _value->setObjectName(QStringLiteral("goalDialogValue"));
    _value->setAlignment(Qt::AlignCenter);
    QFont vf = _value->font();
    vf.setPixelSize(26);
    vf.setBold(true);
    _value->setFont(vf);
    _value->setStyleSheet(style_sheets::ink(material_palette::kTeal.name()));
    layout->addWidget(_value);
    layout->addSpacing(16);
    _slider->setRange(1, 100);
    _slider->setSingleStep(1);
    // Arrow keys move the goal by one and the page keys by five, so Page Up takes 12 to 17.
    _slider->setPageStep(5);
    // A goal beyond the slider's range shows at its end and stays as it is until moved.
    _slider->setValue(std::clamp(profile_rules::dialogStartValue(currentGoal), 1, 100));
    _slider->setAccessibleName(translate(QStringLiteral("edit_yearly_goal")));
    _slider->setMinimumWidth(300);
    layout->addWidget(_slider);
    auto* ends = new QHBoxLayout;
    auto* low = new QLabel(QStringLiteral("1 ") + translate(QStringLiteral("book")), this);
    auto* high = new QLabel(QStringLiteral("100 ") + translate(QStringLiteral("books")), this);
    // Both end labels carry translated words, so they too are set to plain text.
    for (QLabel* l : {low, high}) l->setTextFormat(Qt::PlainText);
    ends->addWidget(low);
    ends->addStretch(1);
    ends->addWidget(high);
    layout->addLayout(ends);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translate(QStringLiteral("cancel")), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    _save = new QPushButton(translate(QStringLiteral("save")), this);
    _save->setObjectName(QStringLiteral("goalDialogSave"));
    _save->setAutoDefault(false);
    _save->setStyleSheet(style_sheets::filledButton(material_palette::kTeal.name(), QStringLiteral("white"), {}));
    buttons->addWidget(cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);
    connect(_slider, &QSlider::valueChanged, this, &GoalDialog::showValue);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] {
        // Taken before accept(), so the callback receives the value the slider had when save was
        // pressed.
        const int chosen = value();
        accept();
        if (onSave) onSave(chosen);
    });
    // The slider got its start value before valueChanged was connected, so the label would stay
    // empty until the first move without this call.
    showValue();
    _slider->setFocus();
}

int GoalDialog::value() const { return _slider->value(); }

// Runs on each slider change and once from the constructor. At 12 the label reads "12 " plus the
// per-year wording, and the tooltip "12 " plus the word for books.
void GoalDialog::showValue() {
    const QString text = QString::number(value()) + QLatin1Char(' ');
    _value->setText(text + _translate(QStringLiteral("books_per_year")));
    // Tooltips guess whether a text is rich text, so the translated word is escaped; the label
    // needs no escaping because its format is fixed to plain text.
    _slider->setToolTip((text + _translate(QStringLiteral("books"))).toHtmlEscaped());
}
