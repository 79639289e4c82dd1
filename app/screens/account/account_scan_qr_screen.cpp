/*
 * Finds a pairing code in camera frames or in a picked image and hands its text to the navigator.
 * Both sources end in handleCodes(), which accepts the first code holding the token, stops the
 * camera and pops the screen once; _handled keeps later frames from popping again. The camera is
 * created in the constructor but started only after the first show. Leaving by the back button or
 * Escape stops the camera too and pops without a text.
 */
#include "screens/account/account_scan_qr_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qr_camera_scanner.h"
#include "platform/qr_decode.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/qr_image_button.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/page_bar.h"
#include "widgets/shell/shell_navigator.h"

AccountScanQrScreen::AccountScanQrScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("accountScanQrScreen"));
    // Filled in before first use, so the rest of the screen can call translate without testing it;
    // an untranslated screen shows the keys.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (!_deps.picker) _deps.picker = makeDialogImageFilePicker();
    const TranslateFn& t = _deps.translate;
    const auto& colors = ThemeData::current().colors;
    // An explicit setting wins; the machine is asked when none was given.
    const bool camera = _deps.cameraAvailable.value_or(QrCameraScanner::isAvailable());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new PageBar(this);
    QToolButton* back = bar->addLeaveButton(QStringLiteral("arrow_back"), colors.onSurface, t(QStringLiteral("back")),
                                            QStringLiteral("accountScanBack"));
    connect(back, &QToolButton::clicked, this, &AccountScanQrScreen::leave);
    // The title comes from the route's caller, so it is shown as plain text and markup in it is
    // not interpreted.
    bar->addTitle(_deps.title, QStringLiteral("accountScanTitle"))->setTextFormat(Qt::PlainText);
    root->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setAlignment(Qt::AlignCenter);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    _preview = new QLabel(this);
    _preview->setObjectName(QStringLiteral("accountScanFrame"));
    _preview->setFixedSize(250, 250);
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setStyleSheet(QStringLiteral("#accountScanFrame { border: 3px solid %1; border-radius: 20px; }")
                                .arg(withAlpha(colors.primary, 0.6).name(QColor::HexArgb)));
    body->addWidget(_preview, 0, Qt::AlignHCenter);
    const auto showCameraError = [this, body, &colors] {
        _preview->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), colors.error, 64, devicePixelRatioF()));
        auto* error = new QLabel(_deps.translate(QStringLiteral("camera_error")), this);
        error->setObjectName(QStringLiteral("accountScanCameraError"));
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        // Index 1 is right below the preview; the instruction and the button are added afterwards
        // and follow it.
        body->insertWidget(1, error);
    };
    if (camera) {
        _camera = new QrCameraScanner(this);
        connect(_camera, &QrCameraScanner::frameShown, this, [this](const QImage& frame) {
            // Expanding fills the square and lets the longer side overflow: a 640 by 480 frame is
            // scaled to about 322 by 242 for the 242-pixel target. The 8 pixels taken off leave
            // room for the 3-pixel border on both sides.
            _preview->setPixmap(QPixmap::fromImage(frame.scaled(_preview->size() - QSize(8, 8), Qt::KeepAspectRatioByExpanding)));
        });
        connect(_camera, &QrCameraScanner::codesFound, this, [this](const QStringList& texts) { handleCodes(texts); });
        // The failure can come long after the constructor, so the colours are looked up anew. The
        // screen stays open, and picking an image still works.
        connect(_camera, &QrCameraScanner::failed, this, [this](const QString& error) {
            logLine(QStringLiteral("📷 [SCAN] Camera error: ") + error);
            _preview->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), ThemeData::current().colors.error, 64,
                                                      devicePixelRatioF()));
            AppSnackBar::info(this, _deps.translate(QStringLiteral("camera_error")));
        });
    } else {
        showCameraError();
    }
    QLabel* instruction = text_labels::wrapped(_deps.instruction, this);
    instruction->setObjectName(QStringLiteral("accountScanInstruction"));
    instruction->setAlignment(Qt::AlignCenter);
    body->addWidget(instruction);
    // Without a camera, a picture of the other screen (a screenshot or a photo) is the way in.
    _openImage = makeQrImageButton(camera, t(QStringLiteral("qr_open_image")), QStringLiteral("accountScanOpenImage"), this);
    connect(_openImage, &QPushButton::clicked, this, [this] { zone::spawn(openImageFile()); });
    body->addWidget(_openImage, 0, Qt::AlignHCenter);
    root->addLayout(body, 1);
    _openImage->setFocus();
}

AccountScanQrScreen::~AccountScanQrScreen() = default;

void AccountScanQrScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a camera there is nothing to start; with one, showing the screen again does not
    // start it twice.
    if (_started || !_camera) return;
    _started = true;
    QTimer::singleShot(0, this, [this] {
        // An image may have been accepted between the show and this call, and the camera must then
        // stay off.
        if (!_handled) _camera->start();
    });
}

bool AccountScanQrScreen::handleCodes(const QStringList& texts) {
    // Still true after a match, so a late frame or picture is not reported as a wrong code.
    if (_handled) return true;
    for (const QString& text : texts) {
        // With the token "abc", the codes "", "xyz" and "1abc2" lead to "1abc2". Every text
        // contains an empty token, so only the emptiness test filters then.
        if (text.isEmpty() || !text.contains(_deps.token)) continue;
        // Set before the camera stops and the screen pops, so codes arriving during either are
        // ignored.
        _handled = true;
        if (_camera) _camera->stop();
        if (_deps.navigator) _deps.navigator->pop(text);
        return true;
    }
    return false;
}

QCoro::Task<> AccountScanQrScreen::openImageFile() {
    QPointer<AccountScanQrScreen> self(this);
    // This copy keeps the picker alive through the wait even if the screen and its _deps are
    // destroyed.
    std::shared_ptr<ImageFilePicker> picker = _deps.picker;
    const std::optional<QString> path = co_await picker->pickImage(this);
    // Ends quietly when the user cancelled or the screen has gone.
    if (!self || !path) co_return;
    const QStringList texts = qr_decode::decodeQrCodesInFile(*path);
    if (texts.isEmpty()) {
        AppSnackBar::info(this, _deps.translate(QStringLiteral("qr_no_code")));
        co_return;
    }
    // Reached with readable codes of which none held the token, unlike the message above for a
    // picture with no code.
    if (!handleCodes(texts)) AppSnackBar::info(this, _deps.translate(QStringLiteral("account_sync_scan_wrong_code")));
}

void AccountScanQrScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountScanQrScreen::leave() {
    if (_camera) _camera->stop();
    // canPop() keeps this from popping when there is no page to go back to.
    if (_deps.navigator && _deps.navigator->canPop()) _deps.navigator->pop();
}
