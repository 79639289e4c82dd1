/*
 * Shows the household's readers and runs the actions on them. The section draws its whole body
 * from the provider's state, and draws it again on the provider's changed signal, so widgets hold
 * no state worth keeping. A click spawns a coroutine that may first wait for a dialog, then calls
 * the provider and hands the resulting task to apply, which refreshes the books or shows an error.
 * Import takes its own path and ends in a report. Since the section can be destroyed during a
 * wait, the coroutines check a QPointer before they touch members again.
 */
#include "screens/account/household_readers_section.h"

#include <QAccessible>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/book_refresh_notifier.h"
#include "state/household_provider.h"
#include "screens/account/account_sync_elements.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// The name field counts UTF-16 units before trimming, so outer spaces use up the limit and an
// emoji outside the basic plane takes at least two of the 50.
constexpr int kReaderNameMaxLength = 50;

// Without a translator the key itself is shown, so the widgets can be built with no translation
// set up.
QString householdText(const TranslateFn& translate, const QString& key) { return translate ? translate(key) : key; }

// The object name matters beyond styling: button() finds the widget by it and rebuild uses it to
// give focus back. Colours are read from the theme once, at creation.
QPushButton* householdOutlinedButton(const QString& name, const QString& icon, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(material_icon::icon(icon, ThemeData::current().colors.primary, 20), text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    button->setStyleSheet(accountSyncSecondaryActionStyle());
    return button;
}

// The file's text when it is strict UTF-8; throws with a readable text otherwise.
QString householdReadUtf8File(const QString& path) {
    QFile file(path);
    // The exception's text reaches the user: importReadings catches it and puts it into the
    // report's failure line.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the input an error instead of keeping it
    // for a next call. A file ending in the lone byte 0xC3, the first half of "é", is therefore
    // refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only returns a proxy; the decoding happens on conversion to QString. The result
    // must be a QString, not auto, or hasError() would be asked before any byte was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The file is not valid UTF-8 text");
    return text;
}

// The default for Dependencies::pickFile. The filter goes by file name only; the content is first
// looked at when importReadings reads the file.
QCoro::Task<std::optional<QString>> householdPickJsonFile(QWidget* context) {
    QString name = QStringLiteral("householdImportFileDialog");
    QString filter = QStringLiteral("JSON (*.json)");
    co_return co_await pickExistingFile(context, std::move(name), std::move(filter));
}

// The default for Dependencies::confirmDelete. The answer starts as false and only a click on the
// delete button makes it true, so cancelling or closing the box deletes nothing. The parameters
// are taken by value because the coroutine keeps them across the wait.
QCoro::Task<bool> householdConfirmDelete(QWidget* context, TranslateFn translate, QString name) {
    auto* box = new QMessageBox(context ? context->window() : nullptr);
    box->setObjectName(QStringLiteral("householdDeleteConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The reader's name is part of the text; as plain text a name such as "<b>Ann</b>" is shown
    // literally and not rendered.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(householdText(translate, QStringLiteral("household_delete_title")).replace(QLatin1String("{name}"), name));
    box->setText(box->windowTitle());
    box->setInformativeText(householdText(translate, QStringLiteral("household_delete_body")));
    box->addButton(householdText(translate, QStringLiteral("cancel")), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(householdText(translate, QStringLiteral("delete")), QMessageBox::AcceptRole);
    remove->setObjectName(QStringLiteral("householdDeleteYes"));
    const auto& colors = ThemeData::current().colors;
    remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 14px; }")
                              .arg(colors.error.name(), colors.onError.name()));
    box->setWindowModality(Qt::WindowModal);
    bool yes = false;
    // Buttons added with custom texts have no standard result code, so the clicked button is
    // compared by pointer.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&yes, remove](QAbstractButton* b) { yes = b == remove; });
    // The box deletes itself on closing. After this wait only yes may be read, as it lives in the
    // coroutine's frame and not in the box.
    co_await runNonBlockingDialog(box);
    co_return yes;
}

QCoro::Task<> householdShowReport(QWidget* context, TranslateFn translate, QStringList lines) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("householdImportReport"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(householdText(translate, QStringLiteral("household_import_title")));
    auto* layout = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The label is created without a parent; setWidget below gives it to the scroll area. A long
    // list of ambiguous entries then scrolls instead of stretching the dialog.
    auto* label = new QLabel(lines.join(QLatin1Char('\n')));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(label);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    // Closing is the one outcome here, so only accepted is connected and nobody looks at the
    // dialog's result.
    QPushButton* close = buttons->addButton(householdText(translate, QStringLiteral("close")), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->resize(420, 320);
    dialog->setWindowModality(Qt::WindowModal);
    co_await runNonBlockingDialog(dialog);
}

}  // namespace

QCoro::Task<std::optional<QString>> showHouseholdReaderNameDialog(QWidget* context, TranslateFn translate, QString titleKey,
                                                                  QString confirmKey, QString initialName) {
    // The dialog is a child of the context's window and can be destroyed with it during the wait.
    // The QPointer turns null then, which a plain pointer would not show.
    QPointer<QDialog> dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("householdReaderNameDialog"));
    dialog->setWindowTitle(householdText(translate, titleKey));
    auto* layout = new QVBoxLayout(dialog);
    auto* caption = new QLabel(householdText(translate, QStringLiteral("household_name")), dialog);
    auto* field = new QLineEdit(initialName, dialog);
    field->setObjectName(QStringLiteral("householdReaderName"));
    // An initial name longer than the limit is cut to its first 50 units here.
    field->setMaxLength(kReaderNameMaxLength);
    field->setAccessibleName(caption->text());
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(householdText(translate, QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(householdText(translate, confirmKey), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("householdReaderNameConfirm"));
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->setMinimumWidth(320);
    dialog->setWindowModality(Qt::WindowModal);
    field->setFocus();
    const int result = co_await awaitDialog(dialog.data());
    // field belongs to the dialog, so this check has to come before the text is read.
    if (!dialog) co_return std::nullopt;
    const QString name = field->text().trimmed();
    // No delete-on-close is set, so that the field is still readable after closing. The dialog is
    // released here, ahead of the result check, so that cancelling frees it too.
    dialog->deleteLater();
    // "  Ann " comes back as "Ann", while a field of spaces counts as cancelled.
    if (result != QDialog::Accepted || name.isEmpty()) co_return std::nullopt;
    co_return name;
}

// A null report means the import failed, and the failure line is then the whole result. With
// matched 12, created 3, ambiguous 2 with two items and skipped 0, the result has five lines: the
// summary, a blank, the ambiguous heading and two bullets.
QStringList householdImportSummaryLines(const TranslateFn& translate, const corewire::CoreReadingImportReport* report,
                                        const QString& failure) {
    if (!report) return {householdText(translate, QStringLiteral("household_import_error")).replace(QLatin1String("{detail}"), failure)};
    QStringList lines{householdText(translate, QStringLiteral("household_import_summary"))
                          .replace(QLatin1String("{matched}"), QString::number(report->matched))
                          .replace(QLatin1String("{created}"), QString::number(report->created))};
    if (report->ambiguous > 0) {
        // The empty string becomes a blank line once the report dialog joins the lines with
        // newlines.
        lines << QString()
              << householdText(translate, QStringLiteral("household_import_ambiguous"))
                     .replace(QLatin1String("{count}"), QString::number(report->ambiguous));
        for (const std::string& item : report->ambiguousItems) lines << QStringLiteral("• ") + QString::fromStdString(item);
    }
    // Skipped entries are reported by number only, with no list of items.
    if (report->skipped > 0) {
        lines << QString()
              << householdText(translate, QStringLiteral("household_import_skipped"))
                     .replace(QLatin1String("{count}"), QString::number(report->skipped));
    }
    return lines;
}

QString householdReaderInitial(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // Cutting by grapheme keeps an "e" together with a following combining accent, and keeps both
    // halves of a surrogate pair; left(1) would split them.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    // toNextBoundary() returns -1 when it finds no boundary; one unit is taken then. Upper-casing
    // can lengthen the text: "ß" gives "SS".
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

// ---- a reader's row

HouseholdReaderRow::HouseholdReaderRow(const QString& name, bool current, const QString& readsHere, QWidget* parent)
    : QFrame(parent), _current(current) {
    // The name must be set before the style sheet: the card style is built from objectName(), and
    // the focus rule selects by the same name.
    setObjectName(QStringLiteral("householdReaderRow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(accountSyncCardDecoration(objectName()) +
                  QStringLiteral("#householdReaderRow:focus { border: 2px solid %1; }").arg(ThemeData::current().colors.primary.name()));
    // keyPressEvent needs the row to hold focus; StrongFocus lets it come by Tab as well as by
    // click.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A screen reader hears the name followed by the "reads here" text for the current reader, and
    // the bare name for the others.
    setAccessibleName(current ? name + QStringLiteral(", ") + readsHere : name);
    setAccessibleDescription(current ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    const auto& colors = ThemeData::current().colors;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    auto* avatar = new QLabel(householdReaderInitial(name), this);
    avatar->setObjectName(QStringLiteral("householdAvatar"));
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    QFont bold = avatar->font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(17);
    avatar->setFont(bold);
    // HexArgb is needed for the tinted background, since plain name() drops the alpha and would
    // give the full primary colour. A radius of 20 on the 40 pixel square makes a circle.
    avatar->setStyleSheet(QStringLiteral("border-radius: 20px; background: %1; color: %2;")
                              .arg(current ? colors.primary.name() : withAlpha(colors.primary, 0.12).name(QColor::HexArgb),
                                   current ? colors.onPrimary.name() : colors.primary.name()));
    row->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = new ElidedLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("householdReaderName"));
    QFont semi = nameLabel->font();
    semi.setWeight(QFont::DemiBold);
    nameLabel->setFont(semi);
    nameLabel->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    texts->addWidget(nameLabel);
    if (current) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* book = new QLabel(this);
        book->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), colors.primary, 14, devicePixelRatioF()));
        line->addWidget(book);
        QLabel* here = text_labels::plain(readsHere, this, {.pixelSize = 12});
        here->setStyleSheet(style_sheets::inkOnClear(colors.primary.name()));
        line->addWidget(here);
        line->addStretch();
        texts->addLayout(line);
    }
    row->addLayout(texts, 1);
    // Both buttons are children of the row and handle their own clicks, so renaming or deleting
    // does not pick the reader as well. Tooltips, accessible names and the enabled state come
    // later, from rebuild.
    const auto action = [this](const QString& objectName, const QString& icon, const QColor& color) {
        auto* button = new QToolButton(this);
        button->setObjectName(objectName);
        button->setIcon(material_icon::icon(icon, color, 20));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    _rename = action(QStringLiteral("householdRename"), QStringLiteral("edit"), colors.onSurfaceVariant);
    _delete = action(QStringLiteral("householdDelete"), QStringLiteral("delete"), colors.error);
    row->addWidget(_rename);
    row->addWidget(_delete);
}

// This only stops tapped from being emitted. The row stays enabled and focusable, so the rename
// and delete buttons of the current reader keep working.
void HouseholdReaderRow::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void HouseholdReaderRow::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that got the press also gets the release, even outside its bounds. The rect test
    // lets a user drag off the row to call the choice off.
    if (event->button() == Qt::LeftButton && _tappable && rect().contains(event->position().toPoint())) emit tapped();
    QFrame::mouseReleaseEvent(event);
}

void HouseholdReaderRow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (_tappable) emit tapped();
        // The key is consumed even when the row is not tappable, so Enter does not travel on to a
        // parent and trigger something there.
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- the section

HouseholdReadersSection::HouseholdReadersSection(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("householdReadersSection"));
    _layout->setContentsMargins(0, 0, 0, 0);
    // Only unset functions get a default, so one that was passed in stays in use. After this block
    // the actions can call all four without a null check.
    if (!_deps.askName) {
        // The lambda is not a coroutine itself: it passes its captured translator by value into
        // one, so the task does not depend on the lambda staying alive.
        _deps.askName = [translate = _deps.translate](QWidget* context, QString title, QString confirm, QString initial) {
            return showHouseholdReaderNameDialog(context, translate, std::move(title), std::move(confirm), std::move(initial));
        };
    }
    if (!_deps.confirmDelete) {
        _deps.confirmDelete = [translate = _deps.translate](QWidget* context, QString name) {
            return householdConfirmDelete(context, translate, std::move(name));
        };
    }
    if (!_deps.pickFile) _deps.pickFile = [](QWidget* context) { return householdPickJsonFile(context); };
    if (!_deps.showImportReport) {
        _deps.showImportReport = [translate = _deps.translate](QWidget* context, QStringList lines) {
            return householdShowReport(context, translate, std::move(lines));
        };
    }
    if (_deps.provider) connect(_deps.provider, &HouseholdProvider::changed, this, &HouseholdReadersSection::rebuild);
    // The first drawing does not wait for a signal. Without a provider it shows the note and the
    // add button, and addReader then returns at once.
    rebuild();
}

QString HouseholdReadersSection::tr_(const char* key) const { return householdText(_deps.translate, QLatin1String(key)); }

// Only the present body is searched, so rows of a replaced body that still awaits deletion are
// left out. The pointers are good until the next rebuild.
QList<HouseholdReaderRow*> HouseholdReadersSection::rows() const {
    return _body ? _body->findChildren<HouseholdReaderRow*>() : QList<HouseholdReaderRow*>();
}

// Finds push buttons only; the rename and delete controls in the rows are tool buttons. The import
// and leave buttons exist only while a reader is current, so expect null for them otherwise.
QPushButton* HouseholdReadersSection::button(const QString& objectName) const {
    return _body ? _body->findChild<QPushButton*>(objectName) : nullptr;
}

QStringList HouseholdReadersSection::shownTexts() const {
    QStringList out;
    if (!_body) return out;
    for (QLabel* label : _body->findChildren<QLabel*>()) {
        // Reader names and avatar initials are left out. The book icon's label drops out below
        // because a pixmap label has no text.
        if (qobject_cast<ElidedLabel*>(label) || label->objectName() == QLatin1String("householdAvatar")) continue;
        if (!label->text().isEmpty()) out << label->text();
    }
    return out;
}

void HouseholdReadersSection::rebuild() {
    // Focus stays on the same kind of control where it can: the rebuild follows every change.
    QString focused;
    if (QWidget* f = focusWidget(); f && _body && _body->isAncestorOf(f)) focused = f->objectName();
    if (_body) {
        // Deletion waits for the event loop, so without hide() the old and the new body would both
        // be visible until then.
        _body->hide();
        // A rebuild can be set off from inside a row's or button's own signal, and deleting that
        // sender at once would leave its event handler running on a dead object.
        _body->deleteLater();
    }
    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _layout->addWidget(_body);
    HouseholdProvider* provider = _deps.provider;
    const bool busy = provider && provider->busy();
    // The conditional yields a temporary vector, which the reference keeps alive to the end of
    // this function. The loop thus works on its own list, not on the provider's.
    const auto& readers = provider ? provider->readers() : std::vector<corewire::CoreReader>();
    const std::optional<QString> current = provider ? provider->currentReaderId() : std::nullopt;

    column->addWidget(new AccountSyncSectionHeader(tr_("household_title"), _body));
    column->addWidget(new AccountSyncSectionSubtitle(tr_("household_subtitle"), _body));
    // An empty household gets the explaining note, readers without a current one get the prompt to
    // pick, and with a current reader neither is shown.
    if (readers.empty()) column->addWidget(new AccountSyncInfoNote(tr_("household_note"), QStringLiteral("info"), _body));
    else if (!current) column->addWidget(new AccountSyncSectionSubtitle(tr_("household_pick_prompt"), _body));
    const QString readsHere = tr_("household_reads_here");
    QPointer<HouseholdReadersSection> self(this);
    for (const corewire::CoreReader& reader : readers) {
        const QString id = QString::fromStdString(reader.id);
        const QString name = QString::fromStdString(reader.name);
        // Readers are matched by id, so two with the same name are not both marked as current.
        const bool isCurrent = current && *current == id;
        auto* row = new HouseholdReaderRow(name, isCurrent, readsHere, _body);
        // Picking the current reader again would change nothing, and while the provider is busy no
        // new action may start; the buttons are disabled for the same reason.
        row->setTappable(!isCurrent && !busy);
        // id is captured by value because the reader in the loop belongs to a list that is gone
        // when the click comes.
        connect(row, &HouseholdReaderRow::tapped, this, [this, id] { zone::spawn(selectReader(id)); });
        row->renameButton()->setToolTip(tr_("rename"));
        // The icons are the same in each row, so the reader's name is added to tell the buttons
        // apart by ear, as in "Rename, Ann".
        row->renameButton()->setAccessibleName(tr_("rename") + QStringLiteral(", ") + name);
        row->renameButton()->setEnabled(!busy);
        row->deleteButton()->setToolTip(tr_("delete"));
        row->deleteButton()->setAccessibleName(tr_("delete") + QStringLiteral(", ") + name);
        row->deleteButton()->setEnabled(!busy);
        connect(row->renameButton(), &QToolButton::clicked, this, [this, id, name] { zone::spawn(renameReader(id, name)); });
        connect(row->deleteButton(), &QToolButton::clicked, this, [this, id, name] { zone::spawn(deleteReader(id, name)); });
        column->addWidget(row);
    }
    if (!readers.empty()) {
        column->addSpacing(8);
        column->addWidget(new AccountSyncInfoNote(tr_("household_update_note"), QStringLiteral("system_update"), _body));
    }
    column->addSpacing(8);
    QPushButton* add = householdOutlinedButton(QStringLiteral("householdAdd"), QStringLiteral("person_add"),
                                               tr_(readers.empty() ? "household_create_me" : "household_add_reader"), _body);
    add->setEnabled(!busy);
    connect(add, &QPushButton::clicked, this, [this] { zone::spawn(addReader()); });
    column->addWidget(add);
    // Importing and leaving act on the current reader, so both buttons appear only when there is
    // one.
    if (current) {
        column->addSpacing(8);
        QPushButton* import = householdOutlinedButton(QStringLiteral("householdImport"), QStringLiteral("upload_file"),
                                                      tr_("household_import_button"), _body);
        import->setEnabled(!busy);
        connect(import, &QPushButton::clicked, this, [this] { zone::spawn(importReadings()); });
        column->addWidget(import);
        auto* leave = new QPushButton(material_icon::icon(QStringLiteral("group"), ThemeData::current().colors.primary, 20),
                                      tr_("household_leave_reader"), _body);
        leave->setObjectName(QStringLiteral("householdLeave"));
        leave->setFlat(true);
        leave->setAutoDefault(false);
        leave->setCursor(Qt::PointingHandCursor);
        leave->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 10px; font-weight: 600; }"
                                            "QPushButton:disabled { color: %2; }")
                                 .arg(ThemeData::current().colors.primary.name(),
                                      withAlpha(ThemeData::current().colors.onSurface, 0.38).name(QColor::HexArgb)));
        leave->setEnabled(!busy);
        connect(leave, &QPushButton::clicked, this, [this] { zone::spawn(leaveReader()); });
        column->addWidget(leave);
    }
    if (!focused.isEmpty()) {
        // A control that no longer exists, such as the leave button after leaving, or one that is
        // disabled gets no focus.
        if (auto* again = _body->findChild<QWidget*>(focused); again && again->isEnabled()) again->setFocus();
    }
}

// The common end of the actions that answer with a bool: true refreshes the books if a notifier is
// set, false shows the error bar. An exception is not caught here and passes to the caller.
QCoro::Task<> HouseholdReadersSection::apply(QCoro::Task<bool> operation) {
    QPointer<HouseholdReadersSection> self(this);
    const bool ok = co_await std::move(operation);
    if (!self) co_return;
    if (ok) {
        if (_deps.bookRefresh) _deps.bookRefresh->refresh();
    } else {
        AppSnackBar::error(this, tr_("household_error"));
    }
}

QCoro::Task<> HouseholdReadersSection::addReader() {
    if (!_deps.provider) co_return;
    QPointer<HouseholdReadersSection> self(this);
    const QString title = QLatin1String(_deps.provider->readers().empty() ? "household_create_me" : "household_add_reader");
    const QString confirm = QStringLiteral("household_confirm");
    // The first two arguments are translation keys, not finished texts; the default dialog
    // translates them.
    const std::optional<QString> name = co_await _deps.askName(this, title, confirm, QString());
    // The dialog may stay open for long, so everything is checked again. self comes first, because
    // the name of a dead section's dialog is no use and _deps belongs to the section.
    if (!self || !name || !_deps.provider) co_return;
    co_await apply(_deps.provider->createReader(*name));
}

QCoro::Task<> HouseholdReadersSection::renameReader(QString id, QString name) {
    if (!_deps.provider) co_return;
    QPointer<HouseholdReadersSection> self(this);
    const QString title = QStringLiteral("household_rename_title");
    const QString confirm = QStringLiteral("save");
    const std::optional<QString> renamed = co_await _deps.askName(this, title, confirm, name);
    // The default dialog returns a trimmed name, so changing "Ann" to "Ann " counts as no change
    // and makes no call.
    if (!self || !renamed || *renamed == name || !_deps.provider) co_return;
    co_await apply(_deps.provider->renameReader(id, *renamed));
}

// The name is only for the question; the provider is given the id.
QCoro::Task<> HouseholdReadersSection::deleteReader(QString id, QString name) {
    if (!_deps.provider) co_return;
    QPointer<HouseholdReadersSection> self(this);
    const bool yes = co_await _deps.confirmDelete(this, name);
    if (!self || !yes || !_deps.provider) co_return;
    co_await apply(_deps.provider->deleteReader(id));
}

QCoro::Task<> HouseholdReadersSection::selectReader(QString id) {
    if (!_deps.provider) co_return;
    // Nothing is touched here after the wait, so no QPointer is needed; apply keeps its own.
    co_await apply(_deps.provider->selectReader(id));
}

QCoro::Task<> HouseholdReadersSection::leaveReader() {
    if (!_deps.provider) co_return;
    co_await apply(_deps.provider->leaveReader());
}

QCoro::Task<> HouseholdReadersSection::importReadings() {
    if (!_deps.provider) co_return;
    QPointer<HouseholdReadersSection> self(this);
    const std::optional<QString> path = co_await _deps.pickFile(this);
    if (!self || !path || !_deps.provider) co_return;
    // Stays empty when reading the file or importing throws; failure then holds the reason.
    std::optional<corewire::CoreReadingImportReport> report;
    QString failure;
    try {
        const QString text = householdReadUtf8File(*path);
        QCoro::Task<corewire::CoreReadingImportReport> imported = _deps.provider->importReadings(text);
        report = co_await std::move(imported);
    } catch (...) {
        // A handler may not contain co_await, so the error is kept as text and the report is shown
        // after the try block, on the same path as a success.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // Books are refreshed only after an import that returned a report, while the dialog below
    // opens in both cases.
    if (report && _deps.bookRefresh) _deps.bookRefresh->refresh();
    const QStringList lines = householdImportSummaryLines(_deps.translate, report ? &*report : nullptr, failure);
    co_await _deps.showImportReport(this, lines);
}
