/*
 * Imports a shared book list in steps: choose a source, look at the preview, import, leave. A
 * picked file and pasted text both end in processYaml(), which stores the text with its validation
 * error and preview; view() derives the step to show from these fields and rebuild() replaces the
 * page's body to match. importCollection() then runs the import service, which reports progress
 * and asks about cancelling through callbacks. The coroutines may outlive the page, so they hold a
 * QPointer to it and test that after waiting, before they touch a member.
 */
#include "screens/shared_lists/import_shared_list_screen.h"

#include <algorithm>

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "models/collection.h"
#include "widgets/shell/page_navigation.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace import_shared_list {

// Splits the one choice in the status box into a reading status and an owned flag. "owned" gives
// {"to_read", true}, "to_read" gives {"to_read", true} and "wanting" gives {"wanting", false}; any
// other status is passed through and counts as owned.
std::pair<QString, bool> filingOf(const QString& status) {
    const QString reading = status == QLatin1String("owned") ? QStringLiteral("to_read") : status;
    return {reading, status != QLatin1String("wanting")};
}

}  // namespace import_shared_list

namespace {

// An icon and a text side by side, as the preview's lines are.
QLabel* iconLine(QVBoxLayout* column, const QString& icon, const QColor& iconColor, const QString& text, const char* name,
                 const QColor& color, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* mark = new QLabel(parent);
    mark->setPixmap(material_icon::pixmap(icon, iconColor, 20, parent->devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    QLabel* label = text_labels::tinted(text, parent, color, name);
    row->addWidget(label, 1);
    column->addLayout(row);
    return label;
}

// The name becomes both the object name and the style sheet's selector, so the border and
// background apply to the card alone and are not inherited by the labels inside it.
QWidget* importCard(const char* name, const QColor& background, const QColor& border, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QLatin1String(name));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                            .arg(QLatin1String(name), cssColor(background), cssColor(border)));
    return card;
}

// An empty variant leaves the property unset and an empty icon name gives a button with text only,
// in which case the icon colour is not used.
QPushButton* importScreenButton(const QString& text, const char* name, const QString& icon, const QColor& iconColor,
                          const QString& variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    if (!variant.isEmpty()) b->setProperty("variant", variant);
    if (!icon.isEmpty()) b->setIcon(material_icon::icon(icon, iconColor, 20));
    b->setAutoDefault(false);
    b->setMinimumHeight(44);
    return b;
}

// Gives nothing when the dialog ends without a choice. Only the path and the size are filled in;
// the content stays unset, which tells pickFile() to read the file itself, after it has checked
// the size.
QCoro::Task<std::optional<ImportSharedListScreen::PickedFile>> pickSharedListFile(QWidget* context) {
    // Not deleted on close: its chosen file is read after the answer.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("sharedListFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Shelvio lists (*.yml *.yaml *.shelvio)"));
    const std::optional<QString> chosen = co_await awaitChosenFile(dialog.data());
    if (!chosen) co_return std::nullopt;
    ImportSharedListScreen::PickedFile picked;
    picked.path = *chosen;
    picked.size = QFileInfo(picked.path).size();
    co_return picked;
}

}  // namespace

ImportSharedListScreen::ImportSharedListScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("importSharedListScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // A plain bar: back and the title.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("importSharedListBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // A theme may leave its bar colours unset; an invalid colour falls back to the general surface
    // colours. The ink is then chosen against the background that was actually picked.
    const QColor barBg = theme.appBar.background.isValid() ? theme.appBar.background : theme.colors.surface;
    const QColor barFg = accessible_colors::readableOn(barBg, theme.appBar.foreground.isValid() ? theme.appBar.foreground : theme.colors.onSurface);
    bar->setStyleSheet(QStringLiteral("#importSharedListBar { background: %1; }").arg(cssColor(barBg)));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 16, 0);
    barRow->setSpacing(8);
    auto* back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("importSharedListBack"));
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), barFg, 24));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(44, 44);
    back->setFlat(true);
    back->setProperty("variant", QStringLiteral("text"));
    back->setAccessibleName(translated("back"));
    back->setToolTip(translated("back"));
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QPushButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
    barRow->addWidget(back);
    auto* title = text_labels::tinted(translated("import_shared_list"), bar, barFg, "importSharedListTitle");
    // The bar has a fixed height of 56, so a long title must not wrap onto a second line.
    title->setWordWrap(false);
    QFont tf = title->font();
    tf.setPixelSize(int(theme.text.titleLarge.size));
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("importSharedListScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    // The bar and the scroll area stay for the life of the page; from here on only the body inside
    // the scroll area is exchanged.
    rebuild();
}

ImportSharedListScreen::~ImportSharedListScreen() = default;

// Without a translate function the key itself is shown.
QString ImportSharedListScreen::translated(const char* key) const {
    const QString k = QLatin1String(key);
    return _deps.translate ? _deps.translate(k) : k;
}

// The step is derived and not stored, so it cannot disagree with the data. The order of the tests
// matters: the text is still held during an import, so _importing has to be asked first, and an
// error means something only once there is a text.
ImportSharedListScreen::View ImportSharedListScreen::view() const {
    if (_importing) return View::Importing;
    if (!_text) return View::Source;
    return _validationError ? View::Error : View::Preview;
}

void ImportSharedListScreen::rebuild() {
    // These point into the body that is about to go. They are cleared first and each builder sets
    // only its own, so a null pointer means that the control is not in the current view;
    // updateProgress(), setStatus() and cancelImport() rely on that.
    _fileButton = _pasteButton = _importButton = _differentButton = _cancelButton = nullptr;
    _statusBox = nullptr;
    _errorLabel = _warningLabel = _contributorLabel = _progressLabel = nullptr;
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    QWidget* column = centredColumn(body, QMargins(16, 20, 16, 24), 640, 1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    switch (view()) {
    case View::Importing: layout->addWidget(buildImporting(column)); break;
    case View::Source: layout->addWidget(buildSource(column)); break;
    case View::Error: layout->addWidget(buildError(column)); break;
    case View::Preview: layout->addWidget(buildPreview(column)); break;
    }
    layout->addStretch(1);
    // The old body is taken out before the new one goes in, because setWidget() deletes the widget
    // it replaces. It is deleted later and not here, since rebuild() can be running inside the
    // click of a button in that very body, as it does for chooseDifferentFile().
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(body);
    _body = body;
    if (old) old->deleteLater();
    // The keyboard starts on the view's first control.
    QWidget* first = _fileButton ? static_cast<QWidget*>(_fileButton)
                     : _statusBox ? static_cast<QWidget*>(_statusBox)
                                  : static_cast<QWidget*>(_cancelButton);
    // The constructor's call comes before the page is visible and sets no focus. The error view
    // has none of the three controls, so `first` is null there.
    if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
}

QWidget* ImportSharedListScreen::buildSource(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    const QColor onPage = ac::readableOn(theme.scaffoldBackground, theme.colors.onSurface);
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    QLabel* heading = text_labels::tinted(translated("import_choose_source"), w, onPage, "importChooseSource");
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleMedium.size));
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    col->addWidget(heading);
    _fileButton = importScreenButton(translated("select_shelvio_file"), "importSelectFile", QStringLiteral("insert_drive_file"),
                               theme.colors.onPrimary, QString(), w);
    // The click starts the coroutine and returns; pickFile() reports its own failures to the user.
    connect(_fileButton, &QPushButton::clicked, this, [this] { zone::spawn(pickFile()); });
    col->addWidget(_fileButton);
    _pasteButton = importScreenButton(translated("paste_from_clipboard"), "importPasteClipboard", QStringLiteral("content_paste"),
                                theme.colors.primary, QStringLiteral("outlined"), w);
    connect(_pasteButton, &QPushButton::clicked, this, &ImportSharedListScreen::pasteFromClipboard);
    col->addWidget(_pasteButton);
    col->addSpacing(8);
    const QColor cardBg = ac::composite(withAlpha(theme.colors.primary, theme.colors.dark ? 0.16 : 0.06), theme.scaffoldBackground);
    QWidget* card = importCard("importFormatsCard", cardBg, withAlpha(theme.colors.primary, 0.25), w);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(14, 12, 14, 12);
    cardRow->setSpacing(12);
    auto* info = new QLabel(card);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), ac::readableOn(cardBg, theme.colors.primary, 3.0), 22,
                                          devicePixelRatioF()));
    cardRow->addWidget(info, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QColor cardText = ac::readableOn(cardBg, theme.colors.onSurface);
    QLabel* formats = text_labels::tinted(translated("import_supported_formats"), card, cardText, "importSupportedFormats");
    QFont bf = formats->font();
    bf.setWeight(QFont::Bold);
    formats->setFont(bf);
    texts->addWidget(formats);
    texts->addWidget(text_labels::tinted(translated("import_supported_formats_detail"), card, ac::readableOn(cardBg, theme.colors.onSurfaceVariant), "importSupportedFormatsDetail"));
    cardRow->addLayout(texts, 1);
    col->addWidget(card);
    return w;
}

QWidget* ImportSharedListScreen::buildError(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    const QColor bg = ac::composite(withAlpha(theme.colors.error, theme.colors.dark ? 0.22 : 0.10), theme.scaffoldBackground);
    QWidget* card = importCard("importErrorCard", bg, withAlpha(theme.colors.error, 0.5), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    const QColor red = ac::readableOn(bg, theme.colors.error, 3.0);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("error_outline"), red, 24, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    _errorLabel = text_labels::tinted(_validationError.value_or(QString()), card, ac::readableOn(bg, theme.colors.error), "importErrorMessage");
    _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow setTextInteractionFlags(), which sets a focus policy of its own. With this one,
    // Tab reaches the message, so that it can be selected and copied from the keyboard.
    _errorLabel->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(_errorLabel, 1);
    return card;
}

QWidget* ImportSharedListScreen::buildPreview(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const QColor cardBg = ac::composite(theme.card.color.isValid() ? theme.card.color : theme.colors.surface, theme.scaffoldBackground);
    QWidget* card = importCard("importPreviewCard", cardBg, theme.card.border.isValid() ? theme.card.border : theme.dividerColor, w);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(16, 14, 16, 14);
    cardCol->setSpacing(8);
    const QColor text = ac::readableOn(cardBg, theme.colors.onSurface);
    const QColor subtle = ac::readableOn(cardBg, theme.colors.onSurfaceVariant);
    // _preview must hold a value here. view() leads to this builder only when a text is stored
    // without a validation error, and processYaml() sets the preview together with both.
    const SharedListPreview& p = *_preview;
    QLabel* title = text_labels::tinted(p.title.isEmpty() ? QStringLiteral("Untitled") : p.title, card, text, "importPreviewTitle");
    QFont tf = title->font();
    tf.setPixelSize(int(theme.text.titleMedium.size));
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    cardCol->addWidget(title);
    if (p.description) cardCol->addWidget(text_labels::tinted(*p.description, card, subtle, "importPreviewDescription"));
    // A list that gives no count is shown as 0 books and gets no warning. The warning starts above
    // kLargeListBooks; a list of exactly that size has none.
    const int count = p.bookCount.value_or(0);
    QString countText = translated("collection_share_count");
    countText.replace(QStringLiteral("{count}"), QString::number(count));
    iconLine(cardCol, QStringLiteral("menu_book"), subtle, countText, "importPreviewCount", text, card);
    if (count > kLargeListBooks) {
        QString warning = translated("import_large_list_warning");
        warning.replace(QStringLiteral("{count}"), QString::number(count));
        const QColor accent = ac::readableOn(cardBg, theme.colors.secondary.isValid() ? theme.colors.secondary : theme.colors.primary, 3.0);
        _warningLabel = iconLine(cardCol, QStringLiteral("hourglass_empty"), accent, warning, "importLargeListWarning", text, card);
    }
    if (p.contributor) {
        QString by = translated("shared_list_by_contributor");
        by.replace(QStringLiteral("{name}"), *p.contributor);
        _contributorLabel = iconLine(cardCol, QStringLiteral("person"), subtle, by, "importPreviewContributor", text, card);
    }
    col->addWidget(card);

    const QColor onPage = ac::readableOn(theme.scaffoldBackground, theme.colors.onSurface);
    QLabel* statusLabel = text_labels::tinted(translated("imported_books_status"), w, onPage, "importStatusLabel");
    col->addWidget(statusLabel);
    _statusBox = new QComboBox(w);
    _statusBox->setObjectName(QStringLiteral("importStatusBox"));
    _statusBox->setAccessibleName(translated("imported_books_status"));
    _statusBox->setMinimumHeight(40);
    // Each entry shows a translated text and carries the untranslated status as its data. The code
    // looks entries up and stores them by that data, so the order and the wording can change
    // freely.
    _statusBox->addItem(translated("status_owned"), QStringLiteral("owned"));
    _statusBox->addItem(translated("reading_status_to_read"), QStringLiteral("to_read"));
    _statusBox->addItem(translated("status_wanted"), QStringLiteral("wanting"));
    // The choice lives in _status and not in the box, so it survives a rebuild, for instance when
    // a failed import returns to the preview. findData() gives -1 for a status without an entry,
    // which max() turns into the first one.
    _statusBox->setCurrentIndex(std::max(0, _statusBox->findData(_status)));
    statusLabel->setBuddy(_statusBox);
    // activated() comes only from the user's choice, not from setCurrentIndex(), so neither the
    // line above nor setStatus() ends up in this handler.
    connect(_statusBox, &QComboBox::activated, this, [this](int index) {
        const QString value = _statusBox->itemData(index).toString();
        _status = value.isEmpty() ? QStringLiteral("wanting") : value;
    });
    col->addWidget(_statusBox);
    col->addSpacing(4);
    _importButton = importScreenButton(translated("import_collection"), "importCollectionButton", QStringLiteral("download"),
                                 theme.colors.onPrimary, QString(), w);
    connect(_importButton, &QPushButton::clicked, this, [this] { zone::spawn(importCollection()); });
    col->addWidget(_importButton);
    _differentButton = importScreenButton(translated("choose_different_file"), "importChooseDifferent", QString(), QColor(), QStringLiteral("text"), w);
    connect(_differentButton, &QPushButton::clicked, this, &ImportSharedListScreen::chooseDifferentFile);
    col->addWidget(_differentButton, 0, Qt::AlignHCenter);
    return w;
}

QWidget* ImportSharedListScreen::buildImporting(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const QColor onPage = accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurface);
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 48, 0, 0);
    col->setSpacing(16);
    auto* spinner = new ProgressSpinner(theme.colors.primary, 40, 4, w);
    spinner->setObjectName(QStringLiteral("importSpinner"));
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* label = text_labels::tinted(translated("importing_collection"), w, onPage, "importingCollection");
    label->setAlignment(Qt::AlignHCenter);
    col->addWidget(label);
    _progressLabel = text_labels::tinted(QString(), w, accessible_colors::readableOn(theme.scaffoldBackground,
                                                                                            theme.colors.onSurfaceVariant), "importProgress");
    _progressLabel->setAlignment(Qt::AlignHCenter);
    col->addWidget(_progressLabel);
    _cancelButton = importScreenButton(translated("cancel"), "importCancel", QString(), QColor(), QStringLiteral("outlined"), w);
    // Keeps the button disabled if the view is built again after cancelling was asked for.
    _cancelButton->setEnabled(!_cancelRequested);
    connect(_cancelButton, &QPushButton::clicked, this, &ImportSharedListScreen::cancelImport);
    col->addWidget(_cancelButton, 0, Qt::AlignHCenter);
    // Needs _progressLabel, so it comes after the label is made. It shows the numbers already
    // known, such as "0 / 25" right after the start.
    updateProgress();
    return w;
}

// Does nothing outside the importing view, where the label is null. An unknown total, 0, leaves
// the line empty instead of showing "0 / 0".
void ImportSharedListScreen::updateProgress() {
    if (!_progressLabel) return;
    _progressLabel->setText(_total > 0 ? QStringLiteral("%1 / %2").arg(_done).arg(_total) : QString());
}

// Works in any view: the status is stored, and the box follows if it exists; otherwise the next
// preview picks the value up. An empty status counts as "wanting".
void ImportSharedListScreen::setStatus(const QString& status) {
    _status = status.isEmpty() ? QStringLiteral("wanting") : status;
    if (_statusBox) _statusBox->setCurrentIndex(std::max(0, _statusBox->findData(_status)));
}

// Picks a file, reads it within the size limit and hands its text to processYaml(). The outcome is
// gathered in local variables and acted on only after the check of `self`, because the page can be
// gone by the time the dialog answers. Code between the wait and that check must therefore not
// touch the object's members.
QCoro::Task<> ImportSharedListScreen::pickFile() {
    if (_importing) co_return;
    QPointer<ImportSharedListScreen> self(this);
    std::optional<PickedFile> picked;
    std::optional<QString> failure;
    std::optional<QString> text;
    bool tooLarge = false;
    try {
        if (_deps.pickFile) {
            picked = co_await _deps.pickFile(this);
        } else {
            picked = co_await pickSharedListFile(this);
        }
        if (picked) {
            // The size reported with the choice is tested first, so that a file known to be too
            // large is not read at all. A size equal to the limit is accepted.
            if (picked->size > kMaxListSize) {
                tooLarge = true;
            } else {
                QByteArray bytes;
                if (picked->content) {
                    bytes = *picked->content;
                } else {
                    QFile file(picked->path);
                    // Thrown to reach the catch below, so that a file that cannot be opened gives
                    // the same message as every other reading failure.
                    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
                    // A file that grew since it was chosen is still held to the limit.
                    bytes = file.read(kMaxListSize + 1);
                }
                // Tests the bytes really held, which also covers content that the picker delivered
                // itself. Reading at most one byte beyond the limit is enough to tell a file of
                // exactly the limit from a larger one.
                if (bytes.size() > kMaxListSize) {
                    tooLarge = true;
                } else {
                    text = CollectionImportService::decodeSharedListBytes(bytes);
                }
            }
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, translated("error_reading_file") + QStringLiteral(": ") + *failure);
        co_return;
    }
    if (tooLarge) {
        showTooLarge();
        co_return;
    }
    // When the dialog was left without a choice there is no text, and the view stays as it was.
    if (text) processYaml(*text);
}

// The clipboard's counterpart of pickFile(), without waiting and so without a QPointer. Too much
// text and no text each end in a message and leave the view unchanged. The catch also covers
// processYaml(), so an exception from there is shown as a clipboard error.
void ImportSharedListScreen::pasteFromClipboard() {
    if (_importing) return;
    try {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QString text = clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
        if (text.size() > kMaxListSize) {
            showTooLarge();
            return;
        }
        if (text.isEmpty()) {
            AppSnackBar::info(this, translated("clipboard_empty"));
            return;
        }
        processYaml(text);
    } catch (...) {
        AppSnackBar::error(this, translated("error_reading_clipboard") + QStringLiteral(": ") + errorText(std::current_exception()));
    }
}

void ImportSharedListScreen::showTooLarge() { AppSnackBar::error(this, translated("import_file_too_large")); }

// Both sources end here. The text is stored last: if validating or previewing throws while no text
// is held, view() still answers Source. settled() follows rebuild(), so a listener finds the new
// view in place.
void ImportSharedListScreen::processYaml(const QString& text) {
    _validationError = CollectionImportService::validateYaml(text);
    _preview = CollectionImportService::getPreview(text);
    _text = text;
    rebuild();
    emit settled();
}

// The three fields belong together and are cleared as one; without a text, view() returns to
// Source. The chosen status is kept for the next list.
void ImportSharedListScreen::chooseDifferentFile() {
    if (_importing) return;
    _text.reset();
    _preview.reset();
    _validationError.reset();
    rebuild();
}

// Only raises a flag, which the import service reads through isCancelled. The importing view stays
// until importFromYaml() has returned; the disabled button shows meanwhile that the request was
// taken.
void ImportSharedListScreen::cancelImport() {
    if (!_importing) return;
    _cancelRequested = true;
    if (_cancelButton) _cancelButton->setEnabled(false);
}

// Runs only from a valid preview and refuses a second start while one is under way. _importing is
// set before the first wait, so a further click cannot slip in between. Every later path on which
// the page still exists clears it again before rebuilding.
QCoro::Task<> ImportSharedListScreen::importCollection() {
    if (!_text || _validationError || _importing) co_return;
    QPointer<ImportSharedListScreen> self(this);
    _importing = true;
    _cancelRequested = false;
    _done = 0;
    // A first total from the preview, so that progress can be shown before the service reports; 0
    // if the list gives no count.
    _total = _preview && _preview->bookCount ? *_preview->bookCount : 0;
    rebuild();
    // What the import needs is copied into the coroutine before the first wait. The page may be
    // destroyed while the service is still working, and references to its members would then
    // dangle.
    const QString text = *_text;
    const auto [readingStatus, owned] = import_shared_list::filingOf(_status);
    const TranslateFn translate = _deps.translate;
    const QString languageCode = _deps.languageCode ? _deps.languageCode() : QStringLiteral("en");
    CollectionImportService service(CollectionImportService::Services{
        .catalogue = _deps.catalogue, .collections = _deps.collections});
    std::optional<QString> failure;
    std::optional<CollectionImportResult> result;
    try {
        const QList<Collection> existing = co_await _deps.collections->getCollections();
        // A page left while the collections were loading ends here, before anything is imported.
        if (!self) co_return;
        CollectionImportService::ImportOptions options;
        // The names are passed as the user sees them, translated where the display function does
        // so, so that the service compares a new name with the displayed ones.
        for (const Collection& c : existing) {
            options.existingCollectionNames << collection_display::collectionDisplayName(translate, c.source(), c.name());
        }
        options.nameCollisionFormat = translated("imported_collection_name_from");
        // Captures the QPointer and not `this`, as the service can call back after the page is
        // gone. The service's total replaces the one taken from the preview.
        options.onProgress = [self](int done, int total) {
            if (!self) return;
            self->_done = done;
            self->_total = total;
            self->updateProgress();
            emit self->progressed(done, total);
        };
        // A page that was left stops the import before its next book too.
        options.isCancelled = [self] { return !self || self->_cancelRequested; };
        result = co_await service.importFromYaml(text, languageCode, readingStatus, owned, std::move(options));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // Has to come before any rebuild() below, because view() would otherwise keep answering
    // Importing.
    _importing = false;
    // An import can fail by throwing or by returning a result with an error; both are brought
    // together here and shown the same way.
    if (!failure && result && result->error) failure = result->error;
    if (failure) {
        // The text and the status are still held, so this returns to the preview, where the import
        // can be started again.
        rebuild();
        AppSnackBar::error(this, translated("import_error") + QStringLiteral(": ") + *failure);
        emit settled();
        co_return;
    }
    QString message = translated("collection_created");
    message.replace(QStringLiteral("{title}"), result->collection ? result->collection->name() : QStringLiteral("Unknown"));
    message.replace(QStringLiteral("{count}"), QString::number(result->imported));
    // The second sentence appears only if books were left out. With 18 imported and 2 skipped, the
    // first text gets 18 and the added one gets 2.
    if (result->skipped > 0) {
        QString skipped = translated("books_skipped_count");
        skipped.replace(QStringLiteral("{count}"), QString::number(result->skipped));
        message += QLatin1Char(' ') + skipped;
    }
    AppSnackBar::success(this, message);
    rebuild();
    emit settled();
    // Comes last, after the message and the signal, since navigating away can end this page's
    // life.
    closeWithResult();
}

// Returns to the page that opened this one and hands it `true` as the result. If there is no
// navigator, or nothing to go back to, it goes to the collections page instead, so the user does
// not stay on a finished import.
void ImportSharedListScreen::closeWithResult() {
    ShellNavigator* nav = page_nav::navigatorFor(this, _deps.navigator);
    if (nav && nav->canPop()) {
        nav->pop(QVariant(true));
    } else {
        page_nav::go(this, _deps.navigator, QStringLiteral("/collections"));
    }
}
