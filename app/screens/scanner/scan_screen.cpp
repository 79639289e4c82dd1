/*
 * Runs the ISBN scan page for a single book or a batch. Camera, image file and text field all lead
 * to dispatchValidIsbn or askInvalid; a valid code ends a single scan, while in a batch
 * handleBatchScan looks it up and adds it. The flags for busy, saving and finished decide which
 * input is accepted, and refresh draws the widgets from this state, so it has to follow a change.
 * Coroutines hold a QPointer to the screen and test it after an await before touching members. The
 * route is left through finish, which pops it once.
 */
#include "screens/scanner/scan_screen.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "platform/qr_camera_scanner.h"
#include "platform/qr_decode.h"
#include "screens/scanner/batch_edit_sheet.h"
#include "screens/scanner/batch_strip.h"
#include "screens/scanner/scan_commit.h"
#include "services/book_url_helper.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/isbn_validator.h"
#include "utils/log_line.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/qr_image_button.h"
#include "widgets/shell/page_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The save progress as a white ring.
class ScanSaveRing final : public QWidget {
public:
    explicit ScanSaveRing(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }
    // Expects a share from 0 to 1; the new value appears with the next paint.
    void setProgress(double progress) {
        _progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 4 wide and centred on the outline, so the inset keeps the ring from being cut
        // at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(QColor(255, 255, 255, 60), 4));
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise. The
        // start of 90 * 16 is therefore the top, and the negative span runs clockwise: a progress
        // of 0.25 spans -1440, a quarter turn to the right.
        p.drawArc(box, 90 * 16, -static_cast<int>(360 * 16 * _progress));
    }

private:
    double _progress = 0;
};

QString scanLocationAddBook() { return QStringLiteral("/books/add"); }

}  // namespace

// The order matters. The translator must have its fallback before the dialogs copy it, and the
// camera must exist or be null before buildLayout chooses between the preview and the no-camera
// panel. The connectivity check comes last, because its refresh needs the finished widgets.
ScanScreen::ScanScreen(Inputs inputs, Dependencies deps, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("scanScreen"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    // A picker or prompt that was passed in is kept; only missing ones get the real dialogs.
    if (!_deps.picker) _deps.picker = makeDialogImageFilePicker();
    _deps.prompts = scan_prompts::withDialogs(_deps.translate, std::move(_deps.prompts));
    // A value given in the dependencies overrides what the platform reports, so the screen can be
    // built with or without a camera at will.
    if (_deps.cameraAvailable.value_or(QrCameraScanner::isAvailable())) {
        _camera = new QrCameraScanner(this, qr_decode::decodeEan13Codes);
    }
    buildLayout();
    refresh();
    zone::spawn(checkConnectivity());
}

ScanScreen::~ScanScreen() = default;

// Creates the widgets once and wires their signals; which of them show, and with what text, is
// mostly left to refresh. The destination chip, the box with the added count and the review button
// are made for a batch only, so code touching them must first check that mode.
void ScanScreen::buildLayout() {
    const TranslateFn& t = _deps.translate;
    const QColor primary = palette().color(QPalette::Highlight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new PageBar(this);
    QToolButton* back = bar->addLeaveButton(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText),
                                            t(QStringLiteral("back")), QStringLiteral("scanBack"));
    connect(back, &QToolButton::clicked, this, [this] { zone::spawn(requestLeave()); });
    _title = bar->addTitle(t(_inputs.batch ? QStringLiteral("batch_scan_title") : QStringLiteral("scan_isbn_title")),
                           QStringLiteral("scanTitle"));
    root->addWidget(bar);

    _offlineBanner = new QWidget(this);
    _offlineBanner->setObjectName(QStringLiteral("scanOfflineBanner"));
    _offlineBanner->setAttribute(Qt::WA_StyledBackground);
    _offlineBanner->setStyleSheet(QStringLiteral("#scanOfflineBanner { background: %1; } QLabel { color: white; }").arg(material_palette::kOrange.name()));
    auto* bannerRow = new QHBoxLayout(_offlineBanner);
    bannerRow->setContentsMargins(16, 8, 16, 8);
    auto* wifi = new QLabel(_offlineBanner);
    wifi->setPixmap(material_icon::pixmap(QStringLiteral("wifi_off"), Qt::white, 18, devicePixelRatioF()));
    bannerRow->addWidget(wifi);
    auto* bannerText = new QLabel(t(QStringLiteral("scan_offline_banner")), _offlineBanner);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    root->addWidget(_offlineBanner);

    // A batch without a shelf or collection gets no chip.
    if (_inputs.batch && _inputs.destination.has()) {
        _chip = new QWidget(this);
        _chip->setObjectName(QStringLiteral("scanDestinationChip"));
        _chip->setAttribute(Qt::WA_StyledBackground);
        _chip->setStyleSheet(QStringLiteral("#scanDestinationChip { background: %1; border-radius: 14px; } "
                                            "QLabel { color: white; font-weight: bold; }")
                                 .arg(primary.name()));
        auto* chipRow = new QHBoxLayout(_chip);
        chipRow->setContentsMargins(12, 6, 14, 6);
        auto* icon = new QLabel(_chip);
        icon->setPixmap(material_icon::pixmap(
            _inputs.destination.hasShelf() ? QStringLiteral("folder") : QStringLiteral("collections_bookmark"), Qt::white, 18,
            devicePixelRatioF()));
        chipRow->addWidget(icon);
        auto* label = new QLabel(_chip);
        label->setObjectName(QStringLiteral("scanDestinationLabel"));
        // Shelf and collection names are data: as plain text, a name containing markup is shown
        // literally instead of being rendered.
        label->setTextFormat(Qt::PlainText);
        QFont chipFont = label->font();
        chipFont.setBold(true);
        label->setFont(chipFont);
        // Long shelf paths are cut at the end; the chip keeps to one line.
        label->setText(QFontMetrics(chipFont).elidedText(_inputs.destination.label(), Qt::ElideRight, 280));
        label->setToolTip(_inputs.destination.label());
        chipRow->addWidget(label, 1);
        auto* chipLine = new QHBoxLayout();
        chipLine->setContentsMargins(16, 8, 16, 0);
        chipLine->addWidget(_chip, 0, Qt::AlignLeft);
        chipLine->addStretch(1);
        root->addLayout(chipLine);
    }

    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 8, 0, 0);
    _strip = new BatchStrip(t, this);
    connect(_strip, &BatchStrip::openRequested, this, [this](int i) { openEditSheet(i); });
    connect(_strip, &BatchStrip::removeRequested, this, &ScanScreen::removeFromBatch);
    middle->addWidget(_strip);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* area = new QWidget(scroll);
    area->setObjectName(QStringLiteral("scanManualEntry"));
    auto* entry = new QVBoxLayout(area);
    entry->setAlignment(Qt::AlignCenter);
    entry->setContentsMargins(24, 16, 24, 16);
    entry->setSpacing(10);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // The camera's picture where there is a camera; the crossed-out camera where there is none
    // or it failed.
    _preview = new QLabel(area);
    _preview->setObjectName(QStringLiteral("scanCameraPreview"));
    _preview->setFixedSize(320, 200);
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setStyleSheet(QStringLiteral("#scanCameraPreview { border: 3px solid %1; border-radius: 20px; }")
                                .arg(withAlpha(ThemeData::current().colors.primary, 0.6).name(QColor::HexArgb)));
    // The preview and the panel below with the crossed-out camera exclude each other;
    // showCameraFailed later swaps them.
    _preview->setVisible(_camera != nullptr);
    entry->addWidget(_preview, 0, Qt::AlignHCenter);
    _noCamera = new QWidget(area);
    _noCamera->setObjectName(QStringLiteral("scanNoCamera"));
    auto* noCamera = new QVBoxLayout(_noCamera);
    noCamera->setContentsMargins(0, 0, 0, 0);
    noCamera->setSpacing(10);
    auto* camera = new QLabel(_noCamera);
    camera->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), muted, 56, devicePixelRatioF()));
    noCamera->addWidget(camera, 0, Qt::AlignHCenter);
    auto* cameraText = new QLabel(t(QStringLiteral("camera_error")), _noCamera);
    QFont big = cameraText->font();
    big.setPixelSize(18);
    big.setBold(true);
    cameraText->setFont(big);
    cameraText->setAlignment(Qt::AlignCenter);
    cameraText->setWordWrap(true);
    noCamera->addWidget(cameraText);
    _noCamera->setVisible(_camera == nullptr);
    entry->addWidget(_noCamera);
    // Without a camera the picture is the way to read a barcode: the filled button.
    _openImage = makeQrImageButton(_camera != nullptr, t(QStringLiteral("scan_open_image")), QStringLiteral("scanOpenImage"), area);
    // Enter stays the field's.
    _openImage->setDefault(false);
    _openImage->setAutoDefault(false);
    _openImage->setMinimumWidth(0);
    _openImage->setMaximumWidth(420);
    _openImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_openImage, &QPushButton::clicked, this, [this] { zone::spawn(openImageFile()); });
    entry->addWidget(_openImage);
    if (_camera) {
        connect(_camera, &QrCameraScanner::frameShown, this, [this](const QImage& frame) {
            // Scales the frame to cover 312 by 192, the preview less 8 pixels each way, instead of
            // fitting inside it. A 640 by 480 frame becomes 312 by 234: the width fits, the height
            // overflows, and no empty bands remain.
            _preview->setPixmap(QPixmap::fromImage(
                frame.scaled(_preview->size() - QSize(8, 8), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        });
        connect(_camera, &QrCameraScanner::codesFound, this, &ScanScreen::handleCameraCodes);
        connect(_camera, &QrCameraScanner::failed, this, [this](const QString& error) {
            logLine(QStringLiteral("📷 [SCAN] Camera error: ") + error);
            showCameraFailed();
        });
    }
    auto* orText = new QLabel(t(QStringLiteral("or_manual_entry")), area);
    orText->setAlignment(Qt::AlignCenter);
    orText->setWordWrap(true);
    entry->addWidget(orText);
    entry->addSpacing(6);
    auto* fieldLabel = new QLabel(t(QStringLiteral("enter_isbn")), area);
    entry->addWidget(fieldLabel);
    _field = new QLineEdit(area);
    _field->setObjectName(QStringLiteral("scanIsbnField"));
    _field->setPlaceholderText(QStringLiteral("978..."));
    _field->setAccessibleName(t(QStringLiteral("enter_isbn")));
    // This is a hint for on-screen keyboards, not a validator: hyphens and the final X of an
    // ISBN-10 can still be typed or sent by a reader.
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    _field->setMinimumHeight(40);
    _field->setMaximumWidth(420);
    _field->addAction(material_icon::icon(QStringLiteral("qr_code"), muted, 20), QLineEdit::LeadingPosition);
    fieldLabel->setBuddy(_field);
    // A reader types its digits and Enter (Return or the keypad's Enter) into the field.
    connect(_field, &QLineEdit::returnPressed, this, &ScanScreen::submitManualIsbn);
    entry->addWidget(_field);
    auto* search = new QPushButton(material_icon::icon(QStringLiteral("search"), palette().color(QPalette::ButtonText), 20),
                                   t(QStringLiteral("tooltip_search_isbn")), area);
    search->setObjectName(QStringLiteral("scanSearchButton"));
    search->setMinimumHeight(40);
    search->setMaximumWidth(420);
    search->setProperty("variant", QStringLiteral("outlined"));
    connect(search, &QPushButton::clicked, this, &ScanScreen::submitManualIsbn);
    entry->addWidget(search);
    scroll->setWidget(area);
    middle->addWidget(scroll, 1);
    root->addLayout(middle, 1);

    auto* bottom = new QVBoxLayout();
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->setSpacing(8);
    auto* instruction = new QLabel(t(QStringLiteral("scan_instruction")), this);
    instruction->setObjectName(QStringLiteral("scanInstruction"));
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    bottom->addWidget(instruction);
    if (_inputs.batch) {
        _addedBox = new QWidget(this);
        _addedBox->setObjectName(QStringLiteral("scanAddedBox"));
        _addedBox->setAttribute(Qt::WA_StyledBackground);
        _addedBox->setStyleSheet(QStringLiteral("#scanAddedBox { background: rgba(0,0,0,0.75); border-radius: 10px; } "
                                                "QLabel { color: white; }"));
        auto* added = new QVBoxLayout(_addedBox);
        added->setContentsMargins(14, 8, 14, 8);
        auto* lastRow = new QHBoxLayout();
        auto* check = new QLabel(_addedBox);
        check->setObjectName(QStringLiteral("scanAddedCheck"));
        check->setPixmap(material_icon::pixmap(QStringLiteral("check_circle"), material_palette::kGreen, 18, devicePixelRatioF()));
        lastRow->addWidget(check);
        _lastTitle = new QLabel(_addedBox);
        _lastTitle->setObjectName(QStringLiteral("scanLastTitle"));
        _lastTitle->setTextFormat(Qt::PlainText);
        // With the horizontal size hint ignored, a long book title cannot force the window wider.
        _lastTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lastRow->addWidget(_lastTitle, 1);
        added->addLayout(lastRow);
        _addedCount = new QLabel(_addedBox);
        _addedCount->setObjectName(QStringLiteral("scanAddedCount"));
        added->addWidget(_addedCount);
        bottom->addWidget(_addedBox);
        _review = new QPushButton(
            material_icon::icon(QStringLiteral("checklist"), palette().color(QPalette::ButtonText), 20),
            t(QStringLiteral("batch_scan_review")), this);
        _review->setObjectName(QStringLiteral("scanReviewButton"));
        _review->setProperty("variant", QStringLiteral("outlined"));
        _review->setMinimumHeight(40);
        connect(_review, &QPushButton::clicked, this, [this] { openEditSheet(0, true); });
        bottom->addWidget(_review);
    }
    _bottom = new QPushButton(this);
    _bottom->setObjectName(QStringLiteral("scanBottomButton"));
    _bottom->setMinimumHeight(44);
    // One button has three roles. In a single scan it opens the empty add-book form, in an empty
    // batch it leaves with false, and otherwise it starts the save. The texts set in refresh
    // follow the same cases.
    connect(_bottom, &QPushButton::clicked, this, [this] {
        if (!_inputs.batch) {
            openAddBook({});
        } else if (_batch.isEmpty()) {
            finish(false);
        } else {
            zone::spawn(commitBatchedBooks());
        }
    });
    bottom->addWidget(_bottom);
    root->addLayout(bottom);

    // Both covers stay outside the layouts so that they can lie over the whole page; resizeEvent
    // gives them their size.
    _busyCover = new QWidget(this);
    _busyCover->setObjectName(QStringLiteral("scanBusyCover"));
    _busyCover->setAttribute(Qt::WA_StyledBackground);
    _busyCover->setStyleSheet(QStringLiteral("#scanBusyCover { background: rgba(0,0,0,0.45); }"));
    auto* busyLayout = new QVBoxLayout(_busyCover);
    busyLayout->addWidget(new ProgressSpinner(Qt::white, 40, 4, _busyCover), 0, Qt::AlignCenter);
    _busyCover->hide();

    _savingCover = new QWidget(this);
    _savingCover->setObjectName(QStringLiteral("scanSavingCover"));
    _savingCover->setAttribute(Qt::WA_StyledBackground);
    _savingCover->setStyleSheet(QStringLiteral("#scanSavingCover { background: rgba(0,0,0,0.87); } QLabel { color: white; }"));
    auto* savingLayout = new QVBoxLayout(_savingCover);
    savingLayout->setAlignment(Qt::AlignCenter);
    // The ring has to remain the first item of this layout, because refresh fetches it by position
    // and casts it.
    savingLayout->addWidget(new ScanSaveRing(_savingCover), 0, Qt::AlignHCenter);
    _savingText = new QLabel(_savingCover);
    _savingText->setObjectName(QStringLiteral("scanSavingText"));
    savingLayout->addWidget(_savingText, 0, Qt::AlignHCenter);
    _savingCover->hide();
}

// Brings the widgets in line with the current state and can be called as often as needed. It
// changes no scan state, so callers set their flags first and call it afterwards.
void ScanScreen::refresh() {
    const TranslateFn& t = _deps.translate;
    _offlineBanner->setVisible(_offline);
    _strip->setVisible(_inputs.batch && !_batch.isEmpty());
    // The tiles are rebuilt only when the batch changed, not on every busy or progress step.
    if (_shownBatchVersion != _batchVersion) {
        _strip->setEntries(_batch.entries());
        _shownBatchVersion = _batchVersion;
    }
    const QColor onButton = palette().color(QPalette::HighlightedText);
    if (_inputs.batch) {
        const std::optional<QString>& last = _batch.lastAddedTitle();
        // The tick is not kept as a member, so it is found by its object name inside the box;
        // renaming it in buildLayout alone would leave a null pointer here.
        _lastTitle->parentWidget()->findChild<QLabel*>(QStringLiteral("scanAddedCheck"))->setVisible(last.has_value());
        _lastTitle->setVisible(last.has_value());
        _lastTitle->setText(last.value_or(QString()));
        _addedCount->setText(scan_rules::addedText(t, _batch.addedCount()));
        _review->setVisible(!_batch.isEmpty());
        _review->setEnabled(!_saving);
        if (_batch.isEmpty()) {
            _bottom->setText(t(QStringLiteral("done")));
            _bottom->setIcon(material_icon::icon(QStringLiteral("close"), onButton, 20));
        } else {
            _bottom->setText(scan_rules::saveButtonText(t, _batch.size()));
            _bottom->setIcon(material_icon::icon(QStringLiteral("save"), onButton, 20));
        }
        _bottom->setDefault(false);
    } else {
        _bottom->setText(t(QStringLiteral("btn_enter_manually")));
        _bottom->setIcon(material_icon::icon(QStringLiteral("keyboard"), onButton, 20));
    }
    _bottom->setEnabled(!_saving);
    // The covers never show together: while a save runs, the progress cover replaces the spinner.
    _busyCover->setVisible(_busy && !_saving);
    _savingCover->setVisible(_saving);
    if (_saving) {
        static_cast<ScanSaveRing*>(_savingCover->layout()->itemAt(0)->widget())->setProgress(_progress);
        _savingText->setText(scan_rules::savingText(t, _progress, _batch.size()));
    }
    // Raised each time so that the covers lie above their sibling widgets and catch clicks meant
    // for the page.
    _busyCover->raise();
    _savingCover->raise();
}

void ScanScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _busyCover->setGeometry(rect());
    _savingCover->setGeometry(rect());
}

void ScanScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _field->setFocus();
    if (_camera && !_finished) {
        // After the first frame is painted.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the screen can be hidden or finished, or the camera dropped,
            // between queuing this call and running it.
            if (_camera && isVisible() && !_finished) _camera->start();
        });
    }
}

void ScanScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The add-book form opened from here, or the route left: the camera is let go.
    if (_camera) _camera->stop();
}

// Gives up the camera for the rest of this screen's life. The null pointer turns a second failure
// into a no-op and keeps showEvent from starting the camera again.
void ScanScreen::showCameraFailed() {
    if (!_camera) return;
    _camera->stop();
    // This runs inside a signal sent by the camera object itself, so the deletion has to wait for
    // the event loop.
    _camera->deleteLater();
    _camera = nullptr;
    _preview->hide();
    _noCamera->show();
    // The picture is now the way in: the filled look.
    _openImage->setProperty("variant", QVariant());
    _openImage->setIcon(material_icon::icon(QStringLiteral("image"), ThemeData::current().colors.onPrimary, 20));
    _openImage->style()->unpolish(_openImage);
    _openImage->style()->polish(_openImage);
}

// Receives the keys that the focused child did not use. Escape goes through requestLeave, so a
// batch with entries is asked about before it is lost.
void ScanScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        zone::spawn(requestLeave());
        event->accept();
        return;
    }
    // A reader's digits reach the field wherever the focus was left (a button, the strip).
    const QString text = event->text();
    // X is included as the check digit of an ISBN-10. The first character is inserted by hand
    // because its event went elsewhere; those that follow reach the field through the focus. While
    // a save runs nothing is taken.
    if (!_saving && text.size() == 1 && (text.at(0).isDigit() || text == QLatin1String("x") || text == QLatin1String("X"))) {
        _field->setFocus();
        _field->insert(text);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Shared by Enter and the search button. A valid text is cleared before it is dispatched, leaving
// the field ready for the next code; an invalid one stays so that it can be corrected.
void ScanScreen::submitManualIsbn() {
    const scan_rules::EntryDecision decision = scan_rules::decideEntry(_field->text());
    switch (decision.action) {
        case scan_rules::EntryAction::Nothing:
            return;
        case scan_rules::EntryAction::Dispatch:
            _field->clear();
            dispatchValidIsbn(decision.isbn);
            return;
        case scan_rules::EntryAction::Invalid:
            zone::spawn(askInvalid());
            return;
    }
}

// Reads the barcodes from a picture the user chooses. A cancelled choice ends quietly, and a
// picture without a barcode gives a message and returns the focus to the field.
QCoro::Task<> ScanScreen::openImageFile() {
    if (_busy || _saving || _finished) co_return;
    QPointer<ScanScreen> self(this);
    // The frame holds its own share of the picker, which keeps it alive during the await even if
    // the screen is destroyed.
    std::shared_ptr<ImageFilePicker> picker = _deps.picker;
    const std::optional<QString> path = co_await picker->pickImage(this);
    // The state is tested a second time, since a scan, a save or the end of the screen may have
    // come while the picker was open.
    if (!self || !path || _busy || _saving || _finished) co_return;
    const QStringList codes = qr_decode::decodeEan13CodesInFile(*path);
    if (codes.isEmpty()) {
        AppSnackBar::info(this, _deps.translate(QStringLiteral("scan_no_barcode")));
        _field->setFocus();
        co_return;
    }
    takeScannedCodes(codes);
}

// The camera reports the same barcode for as long as it is in view, so a set of codes containing
// the last one taken is dropped as a whole. After A, the set A and B is ignored, while B alone is
// accepted.
void ScanScreen::handleCameraCodes(const QStringList& codes) {
    // A dialog of this screen (a code that is no ISBN, a book already there) is answered first.
    if (codes.isEmpty() || _busy || _saving || _finished || QApplication::activeModalWidget()) return;
    if (codes.contains(_lastCameraCode)) return;
    // The first valid ISBN wins over other barcodes in the picture. If there is none, the first
    // code goes on and leads to the invalid-code question.
    QString taken = codes.first();
    for (const QString& code : codes) {
        if (IsbnValidator::isValid(code)) {
            taken = code;
            break;
        }
    }
    // Remembered even when it is no ISBN; otherwise the question would come back as soon as it was
    // answered with the code still in view.
    _lastCameraCode = taken;
    takeScannedCodes({taken});
}

// Takes one code per call: of an invalid code, A and B, only A is dispatched. If none is valid,
// the question is asked once, however many codes there were.
void ScanScreen::takeScannedCodes(const QStringList& codes) {
    for (const QString& code : codes) {
        if (!IsbnValidator::isValid(code)) continue;
        logLine(QStringLiteral("📷 [SCAN] ISBN barcode read: ") + code);
        dispatchValidIsbn(code);
        return;
    }
    zone::spawn(askInvalid());
}

void ScanScreen::dispatchValidIsbn(const QString& isbn) {
    if (_inputs.batch) {
        zone::spawn(handleBatchScan(isbn));
        return;
    }
    // A single scan ends here, with the ISBN itself as the result of the route.
    finish(isbn);
}

// Offers the ways on after a code that is no ISBN. A text typed here is not validated again: a
// batch looks it up in cleaned form, and a single scan hands it to the add-book form as typed.
QCoro::Task<> ScanScreen::askInvalid() {
    QPointer<ScanScreen> self(this);
    const scan_prompts::InvalidChoice choice = co_await _deps.prompts.invalidBarcode(this);
    if (!self) co_return;
    if (choice == scan_prompts::InvalidChoice::AddManually) {
        openAddBook({});
    } else if (choice == scan_prompts::InvalidChoice::EnterManually) {
        const std::optional<QString> typed = co_await _deps.prompts.isbnInput(this);
        if (!self || !typed) co_return;
        if (_inputs.batch) {
            co_await handleBatchScan(*typed);
        } else {
            QVariantMap extra;
            extra.insert(QStringLiteral("isbn"), *typed);
            openAddBook(extra);
        }
    }
    // Tested once more because the screen may have gone during the nested batch scan.
    if (self) _field->setFocus();
}

// Started by the constructor without waiting, so the page appears at once and the offline banner
// follows when the answer arrives.
QCoro::Task<> ScanScreen::checkConnectivity() {
    QPointer<ScanScreen> self(this);
    const bool online = co_await askOnline();
    if (!self) co_return;
    _offline = !online;
    refresh();
}

QCoro::Task<bool> ScanScreen::askOnline() {
    // A check passed in the dependencies replaces the real one.
    if (_deps.isOnline) co_return co_await _deps.isOnline();
    co_return co_await BookUrlHelper::isOnline();
}

// Takes one ISBN through the batch: duplicate check, the library, then the outside lookup, and the
// question about a book nobody knows. The ISBN is taken by value because it is used again after
// several awaits. An ISBN that arrives while another is being handled is dropped, not queued.
QCoro::Task<> ScanScreen::handleBatchScan(QString isbn) {
    if (_busy || _saving) co_return;
    // The comparison uses the cleaned form, so the same number with and without hyphens counts as
    // a duplicate before any lookup is made.
    if (_batch.contains(isbn)) {
        flash(_deps.translate(QStringLiteral("batch_scan_duplicate")), material_palette::kGrey700, 1000);
        co_return;
    }
    // Outside text: only the cleaned form is looked up.
    const QString clean = scan_rules::cleanIsbn(isbn);
    if (clean.isEmpty()) co_return;
    QPointer<ScanScreen> self(this);
    _busy = true;
    refresh();
    std::optional<QString> failure;
    try {
        const std::optional<Book> stored = co_await _deps.catalogue->findBookByIsbn(clean);
        if (!self) co_return;
        if (stored) {
            // The spinner has to go while the user answers. The dialog is modal, and
            // handleCameraCodes ignores codes while a modal widget is active.
            _busy = false;
            refresh();
            const Book found = *stored;
            QCoro::Task<scan_prompts::ExistingChoice> asked = _deps.prompts.existingBook(this, found);
            const scan_prompts::ExistingChoice choice = co_await std::move(asked);
            if (!self) co_return;
            if (choice == scan_prompts::ExistingChoice::AddCopy) {
                scan_rules::BatchedBook entry = scan_rules::existingEntry(isbn, *stored);
                const QString shown = entry.title;
                _batch.add(std::move(entry));
                // The tiles follow at the refresh near the end of this method, which also covers
                // an entry from a lookup.
                ++_batchVersion;
                flash(QStringLiteral("✓ ") + shown, material_palette::kGreen, 1000);
            }
        } else {
            const bool online = co_await askOnline();
            if (!self) co_return;
            // The network is asked again for each book the library lacks, so the banner and the
            // wording of the not-found question reflect the present state, not the one at opening.
            _offline = !online;
            refresh();
            const QString languages = _deps.lookupLanguages ? _deps.lookupLanguages() : QString();
            const IsbnLookup found = co_await _deps.catalogue->lookupBook(clean, languages);
            if (!self) co_return;
            if (found.found()) {
                scan_rules::BatchedBook entry = scan_rules::lookedUpEntry(isbn, found.edition, _inputs.destination);
                const QString shown = entry.title;
                _batch.add(std::move(entry));
                ++_batchVersion;
                flash(QStringLiteral("✓ ") + shown, material_palette::kGreen, 1000);
            } else {
                // The form gets the ISBN and the destination along, because a book added by hand
                // does not pass through this batch and its save.
                const bool addByHand = co_await _deps.prompts.notFound(this, isbn, _offline);
                if (!self) co_return;
                if (addByHand) {
                    QVariantMap extra;
                    extra.insert(QStringLiteral("isbn"), isbn);
                    if (_inputs.destination.hasShelf()) extra.insert(QStringLiteral("shelfId"), *_inputs.destination.shelfId);
                    if (_inputs.destination.hasCollection()) {
                        extra.insert(QStringLiteral("collectionId"), *_inputs.destination.collectionId);
                    }
                    openAddBook(extra);
                }
            }
        }
    } catch (...) {
        // An error is only noted here, so a failed lookup runs through the same closing steps as a
        // successful one and cannot leave the screen busy.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        qWarning().noquote() << QStringLiteral("Batch scan error: ") + *failure;
        flash(QStringLiteral("Erreur: ") + *failure, material_palette::kRed, 4000);
    }
    // A reader that reads one code twice: what arrives meanwhile is dropped.
    _busy = true;
    refresh();
    // Busy stays set for settleMs after the outcome and is then released. The screen is the
    // timer's context object, so the callback is not run once the screen has been destroyed.
    QTimer::singleShot(_deps.settleMs, this, [this] {
        _busy = false;
        refresh();
        _field->setFocus();
    });
}

void ScanScreen::removeFromBatch(int index) {
    _batch.remove(index);
    ++_batchVersion;
    refresh();
    _field->setFocus();
}

// Opens one entry for editing, or the batch from the given index in review mode. An index outside
// the batch is ignored, and nothing opens during a save, when the entries are already on their
// way.
void ScanScreen::openEditSheet(int index, bool reviewMode) {
    if (_saving || index < 0 || index >= _batch.size()) return;
    auto* sheet = new BatchEditSheet(_batch, index, reviewMode, _deps.translate);
    ModalBottomSheet* layer = ModalBottomSheet::open(this, sheet, palette().color(QPalette::Window), 20);
    // On a screen 800 pixels high this is 600 - 40 = 560.
    sheet->setMinimumHeight(static_cast<int>(height() * 0.75) - 40);
    QPointer<ScanScreen> self(this);
    // An edit leaves the number of entries unchanged, so only the raised version tells the strip
    // to draw its titles again.
    connect(sheet, &BatchEditSheet::entryChanged, this, [this] {
        ++_batchVersion;
        refresh();
    });
    connect(sheet, &BatchEditSheet::titleRejected, this,
            [this] { flash(_deps.translate(QStringLiteral("enter_title_error")), material_palette::kRed, 3000); });
    connect(sheet, &BatchEditSheet::finished, layer, &ModalOverlay::close);
    const QPointer<BatchEditSheet> watched(sheet);
    connect(layer, &ModalOverlay::closed, this, [this, watched] {
        // The save starts only after the layer has closed, so its progress cover is not hidden by
        // the sheet. The guarded pointer covers the case that the sheet was deleted before this
        // signal came.
        if (watched && watched->commitNoted()) {
            zone::spawn(commitBatchedBooks());
        } else if (!_saving) {
            refresh();
            _field->setFocus();
        }
    });
}

// Saves the batch and leaves with true when at least one entry was saved. A second call during a
// save does nothing, and an empty batch leaves with false at once.
QCoro::Task<> ScanScreen::commitBatchedBooks() {
    if (_saving) co_return;
    if (_batch.isEmpty()) {
        finish(false);
        co_return;
    }
    QPointer<ScanScreen> self(this);
    _saving = true;
    _progress = 0;
    refresh();
    // Everything needed until the save ends is copied or bound to locals first, because the screen
    // may be destroyed during the await. The backends themselves must live until the save is over.
    const QList<scan_rules::BatchedBook> entries = _batch.entries();
    const scan_rules::Destination destination = _inputs.destination;
    // Called after each entry: 2 of 5 sets the progress to 0.4. Once the screen is gone, the calls
    // do nothing.
    const std::function<void(int, int)> progress = [self](int done, int total) {
        if (!self) return;
        self->_progress = total > 0 ? static_cast<double>(done) / total : 1.0;
        self->refresh();
    };
    // The save goes on to the end even when the screen has closed meanwhile.
    CatalogueBackend& catalogue = *_deps.catalogue;
    CollectionsBackend& collections = *_deps.collections;
    const std::function<void()> booksChanged = _deps.booksChanged;
    const scan_commit::Outcome outcome =
        co_await scan_commit::commitBatch(entries, destination, catalogue, collections, progress);
    // Comes before the test of self on purpose: the rest of the app has to hear about saved books
    // even when this screen no longer exists.
    if (outcome.succeeded > 0 && booksChanged) booksChanged();
    if (!self) co_return;
    if (outcome.failed > 0) {
        flash(scan_rules::resultText(_deps.translate, outcome.succeeded, outcome.failed), material_palette::kOrange, 2000);
    }
    finish(outcome.succeeded > 0);
}

QCoro::Task<> ScanScreen::requestLeave() {
    QPointer<ScanScreen> self(this);
    const bool leave = co_await confirmLeave();
    if (!self || !leave) co_return;
    // The caller can tell the modes apart: a batch left without saving returns false, a single
    // scan an invalid QVariant.
    if (_inputs.batch) finish(false);
    else finish(QVariant());
}

// A running save refuses to be left, so the back button and Escape have no effect until it is
// done. The question appears only when a batch has entries to lose.
QCoro::Task<bool> ScanScreen::confirmLeave() {
    if (!_inputs.batch) co_return true;
    if (_saving) co_return false;
    if (_batch.isEmpty()) co_return true;
    co_return co_await _deps.prompts.confirmDiscard(this, _batch.size());
}

void ScanScreen::openAddBook(const QVariantMap& extra) {
    if (!_deps.navigator) return;
    ShellNavigator* navigator = _deps.navigator;
    const QString location = scanLocationAddBook();
    // An empty map is sent as an invalid QVariant, so the form receives no data at all instead of
    // an empty set.
    const QVariant data = extra.isEmpty() ? QVariant() : QVariant(extra);
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would die with the temporary lambda while the push is still
    // waiting.
    zone::spawn([](ShellNavigator* nav, QString where, QVariant with) -> QCoro::Task<> {
        co_await nav->push(where, with);
    }(navigator, location, data));
}

// Can be reached from a scan, the buttons and the end of a save. The flag lets only the first call
// pop, so the route below is not removed as well.
void ScanScreen::finish(const QVariant& result) {
    if (_finished) return;
    _finished = true;
    if (_camera) _camera->stop();
    if (_deps.navigator) _deps.navigator->pop(result);
}

void ScanScreen::flash(const QString& text, const QColor& background, int ms) {
    SnackBarMessenger* messenger = SnackBarMessenger::of(this);
    // Without a messenger for this widget the message is dropped; it is never needed for the flow
    // to go on.
    if (!messenger) return;
    auto* bar = new SnackBar(SnackBar::Kind::Info, text, background, Qt::white, std::chrono::milliseconds(ms),
                             std::nullopt, false, messenger->window());
    messenger->show(bar);
}
