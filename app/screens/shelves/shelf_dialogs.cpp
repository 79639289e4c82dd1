/*
 * Builds three modal dialogs for naming, moving and deleting a shelf. Each constructor first calls
 * a shared helper that sets up the dialog's layout, fills it from top to bottom, and ends with a
 * second helper that adds the Cancel and confirm buttons. The confirm button leads to accept() and
 * Cancel to reject(), and only the name dialog puts a check of its own in between. Answers are
 * read back from the widgets on demand, so a caller has to look at the dialog's result first: the
 * accessors return the current entry even after a cancel.
 */
#include "screens/shelves/shelf_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/shelves/shelf_rules.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Writes both buttons through the out pointers, which must not be null. `confirmKey` serves twice,
// as the translation key of the label and as the switch for the destructive look.
QDialogButtonBox* shelfDialogButtons(QDialog* dialog, const TranslateFn& translate, const QString& confirmKey,
                                     QPushButton** cancel, QPushButton** confirm) {
    auto* buttons = new QDialogButtonBox(dialog);
    // The look's property is set before the button is first polished.
    *cancel = new QPushButton(translate(QStringLiteral("cancel")));
    (*cancel)->setObjectName(QStringLiteral("dialogCancel"));
    (*cancel)->setProperty("variant", QStringLiteral("text"));
    // The box takes ownership of the button, which is why it is created without a parent. The role
    // decides which signal a click raises: RejectRole leads to rejected(), AcceptRole to
    // accepted().
    buttons->addButton(*cancel, QDialogButtonBox::RejectRole);
    *confirm = new QPushButton(translate(confirmKey));
    (*confirm)->setObjectName(QStringLiteral("dialogConfirm"));
    if (confirmKey == QLatin1String("delete")) (*confirm)->setProperty("variant", QStringLiteral("destructive"));
    buttons->addButton(*confirm, QDialogButtonBox::AcceptRole);
    // accept() is virtual, so this connection also reaches ShelfNameDialog::accept() and its check
    // for an empty name.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Installs the returned layout on the dialog, so it is called once per dialog, before any row is
// added.
QVBoxLayout* shelfDialogLayout(QDialog* dialog) {
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    return layout;
}

}  // namespace

// --- Name ----------------------------------------------------------------------------------

ShelfNameDialog::ShelfNameDialog(Options options, const TranslateFn& translate, QWidget* parent)
    : QDialog(parent), _options(std::move(options)), _translate(translate) {
    setObjectName(QStringLiteral("shelfNameDialog"));
    setWindowTitle(_translate(_options.titleKey));
    QVBoxLayout* layout = shelfDialogLayout(this);
    layout->addWidget(text_labels::dialogTitle(_translate(_options.titleKey), this));
    const ThemeData& theme = ThemeData::current();
    // The path line is independent of the parent field below: either can appear without the other.
    if (_options.parentPathLine) {
        QLabel* line = text_labels::plain(_translate(QStringLiteral("parent")) + QStringLiteral(": ") + *_options.parentPathLine, this);
        line->setObjectName(QStringLiteral("shelfParentLine"));
        line->setStyleSheet(style_sheets::ink(theme.colors.primary.name()));
        layout->addWidget(line);
    }
    auto* label = new QLabel(_translate(QStringLiteral("shelf_name")), this);
    layout->addWidget(label);
    _name = new QLineEdit(_options.name, this);
    _name->setObjectName(QStringLiteral("shelfNameField"));
    _name->setPlaceholderText(_translate(QStringLiteral("shelf_name_hint")));
    _name->setAccessibleName(_translate(QStringLiteral("shelf_name")));
    label->setBuddy(_name);
    layout->addWidget(_name);
    // The error label keeps its place under the field but starts hidden. accept() fills and shows
    // it, and the next change of the text hides it again.
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("shelfNameError"));
    _error->setStyleSheet(style_sheets::ink(theme.colors.error.name()));
    _error->hide();
    layout->addWidget(_error);
    connect(_name, &QLineEdit::textChanged, _error, &QWidget::hide);
    // Without choices `_parent` stays null, which is how parentId() knows to return the starting
    // parent.
    if (_options.parentChoices) {
        auto* parentLabel = new QLabel(_translate(QStringLiteral("parent_shelf")), this);
        layout->addWidget(parentLabel);
        _parent = new QComboBox(this);
        _parent->setObjectName(QStringLiteral("shelfParentField"));
        _parent->setAccessibleName(_translate(QStringLiteral("parent_shelf")));
        parentLabel->setBuddy(_parent);
        // The invalid QVariant marks the root, and parentId() turns it into nullopt. As the first
        // item added it also becomes the current one, so it stays selected when `parentId` is
        // unset or matches none of the choices.
        _parent->addItem(_translate(QStringLiteral("none")), QVariant());
        // The root choice reads as no shelf at all: grey italics.
        QFont italic = _parent->font();
        italic.setItalic(true);
        _parent->setItemData(0, italic, Qt::FontRole);
        _parent->setItemData(0, theme.colors.onSurfaceVariant, Qt::ForegroundRole);
        for (const Tag& t : *_options.parentChoices) {
            _parent->addItem(t.name(), t.id());
            // The item just added is the last one: with "none" and two shelves in the box, count()
            // is 3 and the second shelf has index 2.
            if (_options.parentId && t.id() == *_options.parentId) _parent->setCurrentIndex(_parent->count() - 1);
        }
        layout->addWidget(_parent);
    }
    layout->addWidget(shelfDialogButtons(this, _translate, _options.confirmKey, &_cancel, &_confirm));
    // Enter in the name field presses the confirm button, and so goes through the same check as a
    // click.
    _confirm->setDefault(true);
    _name->setFocus();
}

// "  Poetry " gives "Poetry", and a text of spaces alone gives an empty string, which accept()
// refuses.
QString ShelfNameDialog::name() const { return _name->text().trimmed(); }

std::optional<QString> ShelfNameDialog::parentId() const {
    if (!_parent) return _options.parentId;
    const QVariant id = _parent->currentData();
    if (!id.isValid()) return std::nullopt;
    return id.toString();
}

// Returning without calling QDialog::accept() is what keeps the dialog open; the focus goes back
// to the field for the correction.
void ShelfNameDialog::accept() {
    if (name().isEmpty()) {
        _error->setText(_translate(QStringLiteral("field_required")));
        _error->show();
        _name->setFocus();
        return;
    }
    QDialog::accept();
}

// --- Move ----------------------------------------------------------------------------------

MoveShelfDialog::MoveShelfDialog(const Tag& shelf, QList<Tag> candidates, const QList<Tag>& allTags,
                                 const TranslateFn& translate, QWidget* parent)
    : QDialog(parent), _candidates(std::move(candidates)) {
    // The candidates are listed as given and in their order, so the caller decides which parents
    // are allowed.
    setObjectName(QStringLiteral("moveShelfDialog"));
    setWindowTitle(translate(QStringLiteral("move_shelf")));
    QVBoxLayout* layout = shelfDialogLayout(this);
    layout->addWidget(text_labels::dialogTitle(translate(QStringLiteral("move_shelf")), this));
    QLabel* moving = text_labels::plain(translate(QStringLiteral("moving")) + QStringLiteral(": ") + shelf.name(), this);
    layout->addWidget(moving);
    auto* hint = new QLabel(translate(QStringLiteral("select_new_parent")), this);
    layout->addWidget(hint);
    const ThemeData& theme = ThemeData::current();
    _choices = new QListWidget(this);
    _choices->setObjectName(QStringLiteral("moveShelfChoices"));
    _choices->setAccessibleName(translate(QStringLiteral("select_new_parent")));
    _choices->setMinimumHeight(220);
    // With no sideways scrolling, a long path is cut in the middle, so its start and the shelf's
    // own name at the end stay readable.
    _choices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _choices->setTextElideMode(Qt::ElideMiddle);
    // An item built with the list as its parent appends itself, so creation order is row order and
    // the root gets row 0.
    auto* rootItem = new QListWidgetItem(material_icon::icon(QStringLiteral("home"), theme.colors.primary, 20),
                                         translate(QStringLiteral("root_level")), _choices);
    rootItem->setData(Qt::UserRole, QVariant());
    for (const Tag& t : _candidates) {
        // `allTags` serves only to pick the icon: a folder for a candidate that has children, a
        // label for one without.
        const QString icon = shelf_rules::hasChildren(t, allTags) ? QStringLiteral("folder") : QStringLiteral("label");
        auto* item = new QListWidgetItem(material_icon::icon(icon, theme.colors.onSurfaceVariant, 20), t.fullPath(), _choices);
        item->setData(Qt::UserRole, t.id());
    }
    _choices->setCurrentRow(0);
    layout->addWidget(_choices, 1);
    QPushButton* cancel = nullptr;
    layout->addWidget(shelfDialogButtons(this, translate, QStringLiteral("move"), &cancel, &_confirm));
    _confirm->setDefault(true);
    _choices->setFocus();
}

// The root and a list without a current item both give nullopt.
std::optional<QString> MoveShelfDialog::chosenParentId() const {
    const QListWidgetItem* item = _choices->currentItem();
    if (!item) return std::nullopt;
    const QVariant id = item->data(Qt::UserRole);
    if (!id.isValid()) return std::nullopt;
    return id.toString();
}

// --- Delete --------------------------------------------------------------------------------

DeleteShelfDialog::DeleteShelfDialog(const QString& text, const std::optional<QString>& warning,
                                     const TranslateFn& translate, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("deleteShelfDialog"));
    setWindowTitle(translate(QStringLiteral("delete_shelf")));
    QVBoxLayout* layout = shelfDialogLayout(this);
    layout->addWidget(text_labels::dialogTitle(translate(QStringLiteral("delete_shelf")), this));
    _text = new QLabel(text, this);
    _text->setObjectName(QStringLiteral("deleteShelfText"));
    // A QLabel guesses the format by default; plain text shows a shelf name containing something
    // like "<b>" literally.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    layout->addWidget(_text);
    // Without a warning `_warning` stays null, and so does the result of warningBox().
    if (warning) {
        _warning = new QFrame(this);
        _warning->setObjectName(QStringLiteral("deleteShelfWarning"));
        // The box is matched by its object name because a QLabel is a QFrame too: a rule for
        // QFrame would draw the background and border around the icon and the words as well.
        _warning->setStyleSheet(QStringLiteral("#deleteShelfWarning { background: %1; border: 1px solid %2; "
                                               "border-radius: 8px; } QLabel { color: %3; border: none; }")
                                    .arg(material_palette::kRed50.name(), material_palette::kRed600.name(),
                                         material_palette::kRed900.name()));
        auto* row = new QHBoxLayout(_warning);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(_warning);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("warning"), material_palette::kRed900, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QLabel(*warning, _warning);
        words->setWordWrap(true);
        row->addWidget(words, 1);
        layout->addWidget(_warning);
    }
    QPushButton* cancel = nullptr;
    layout->addWidget(shelfDialogButtons(this, translate, QStringLiteral("delete"), &cancel, &_confirm));
    // A slip of the Enter key keeps the shelves.
    cancel->setDefault(true);
    // Space acts on the button with the focus, so the focus goes to Cancel as well.
    cancel->setFocus();
}
