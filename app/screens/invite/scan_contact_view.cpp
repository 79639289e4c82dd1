/*
 * Turns decoded QR texts into a connection attempt. Camera batches and picture files meet in
 * handleBarcodes, which takes the first usable invitation and starts a coroutine, directly for a
 * full payload or by way of resolveShort for a short link. The _processing flag is the gate: it is
 * set before the coroutine starts, drops later batches and stops the camera, and fail() clears it
 * again. The coroutines hold the view through a QPointer and test it after their waits, since the
 * user may leave the page meanwhile.
 */
#include "screens/invite/scan_contact_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "backends/peers_backend.h"
#include "platform/qr_camera_scanner.h"
#include "platform/qr_decode.h"
#include "state/flash_message_provider.h"
#include "screens/invite/invite_connect.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/qr_image_button.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

// Fills in the translator, picker and short link resolver when they are unset, so later code calls
// them without a test. The backend, configuration loader, flash provider and navigator may stay
// unset and are tested where they are used.
ScanContactView::ScanContactView(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("scanContactView"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (!_deps.picker) _deps.picker = makeDialogImageFilePicker();
    if (!_deps.resolveShortInvite) _deps.resolveShortInvite = [](QString url) { return invite_payload::resolveShortInvite(std::move(url)); };
    const TranslateFn& t = _deps.translate;
    const auto& colors = ThemeData::current().colors;
    const bool camera = _deps.cameraAvailable.value_or(QrCameraScanner::isAvailable());

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    body->addStretch(1);

    // The aiming frame, with the camera picture (or its error) inside and the spinner over it.
    auto* stage = new QWidget(this);
    stage->setFixedSize(250, 250);
    auto* stageGrid = new QGridLayout(stage);
    stageGrid->setContentsMargins(0, 0, 0, 0);
    _preview = new QLabel(stage);
    _preview->setObjectName(QStringLiteral("scannerOverlay"));
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setStyleSheet(QStringLiteral("#scannerOverlay { border: 3px solid %1; border-radius: 20px; }")
                                .arg(withAlpha(colors.primary, 0.6).name(QColor::HexArgb)));
    // The picture and the spinner share one grid cell; the spinner is created later, so it is
    // drawn on top.
    stageGrid->addWidget(_preview, 0, 0);
    _spinner = new ProgressSpinner(colors.primary, 48, 4, stage);
    _spinner->setObjectName(QStringLiteral("scanProcessing"));
    _spinner->hide();
    stageGrid->addWidget(_spinner, 0, 0, Qt::AlignCenter);
    body->addWidget(stage, 0, Qt::AlignHCenter);

    const auto cameraError = [this] {
        _preview->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), ThemeData::current().colors.error, 72,
                                                  devicePixelRatioF()));
    };
    // _camera stays null on the other branch, which is what usesCamera, showEvent, startCamera and
    // stopCamera rely on.
    if (camera) {
        _camera = new QrCameraScanner(this);
        connect(_camera, &QrCameraScanner::frameShown, this, [this](const QImage& frame) {
            // Expanding makes the frame cover the area inside the border instead of leaving bars:
            // in a 250-pixel label the target is 242 square, and a 640 by 480 frame becomes about
            // 323 by 242.
            _preview->setPixmap(QPixmap::fromImage(frame.scaled(_preview->size() - QSize(8, 8), Qt::KeepAspectRatioByExpanding)));
        });
        connect(_camera, &QrCameraScanner::codesFound, this, [this](const QStringList& texts) { handleBarcodes(texts); });
        connect(_camera, &QrCameraScanner::failed, this, [this, cameraError](const QString& error) {
            logLine(QStringLiteral("📷 [SCAN] Camera error: ") + error);
            cameraError();
            AppSnackBar::info(this, _deps.translate(QStringLiteral("camera_error")));
        });
    } else {
        cameraError();
        auto* noCamera = new QLabel(t(QStringLiteral("camera_error")), this);
        noCamera->setObjectName(QStringLiteral("scanQrNoCamera"));
        noCamera->setAlignment(Qt::AlignCenter);
        noCamera->setWordWrap(true);
        QFont big = noCamera->font();
        big.setPixelSize(17);
        big.setBold(true);
        noCamera->setFont(big);
        body->addWidget(noCamera);
    }
    // Without a camera the picture file is the way in: the filled button.
    _openImage = makeQrImageButton(camera, t(QStringLiteral("qr_open_image")), QStringLiteral("scanQrOpenImage"), this);
    connect(_openImage, &QPushButton::clicked, this, [this] { zone::spawn(openImageFile()); });
    body->addWidget(_openImage, 0, Qt::AlignHCenter);
    body->addStretch(1);

    auto* instruction = new QLabel(t(QStringLiteral("scan_instruction_qr")), this);
    instruction->setObjectName(QStringLiteral("scanQrInstruction"));
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    instruction->setStyleSheet(style_sheets::ink(colors.onSurfaceVariant));
    body->addWidget(instruction);
    _openImage->setFocus();
}

ScanContactView::~ScanContactView() = default;

// Starts the camera on the first show only; _started keeps a later hide and show from starting it
// again.
void ScanContactView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started || !_camera) return;
    _started = true;
    // After the first frame is painted.
    QTimer::singleShot(0, this, [this] {
        // A code may already have been handed in between the show and this timer, and the camera
        // must not run during an attempt.
        if (!_processing) startCamera();
    });
}

void ScanContactView::startCamera() {
    if (_camera) _camera->start();
}

void ScanContactView::stopCamera() {
    if (_camera) _camera->stop();
}

// Turning processing on stops the camera, but turning it off does not restart it: fail() does
// that, and after a successful connection the camera stays off.
void ScanContactView::setProcessing(bool processing) {
    _processing = processing;
    _spinner->setVisible(processing);
    _openImage->setEnabled(!processing);
    if (processing) stopCamera();
}

// The result tells openImageFile whether to say that the picture holds no invitation. A batch that
// arrives during an attempt counts as taken, so it brings up no such message.
bool ScanContactView::handleBarcodes(const QStringList& texts) {
    if (_processing) return true;
    for (const QString& text : texts) {
        if (text.isEmpty()) continue;
        logLine(QStringLiteral("📷 [SCAN] Barcode detected: ") + invite_payload::scannedTextForLog(text));
        bool shortLink = false;
        // The callback writes to a local variable, so it has to run before parseScannedInvite
        // returns. It marks a text that gave no payload yet was taken as a short link, which ends
        // the loop just as a payload does.
        std::optional<QVariantMap> payload = invite_payload::parseScannedInvite(text, [this, &shortLink](const QString& link) {
            shortLink = true;
            onShortInvite(link);
        });
        if (payload) {
            // Set before the coroutine is started, so that the next camera batch already finds the
            // gate closed.
            setProcessing(true);
            zone::spawn(connectFromPayload(std::move(*payload)));
            return true;
        }
        if (shortLink) return true;
    }
    return false;
}

void ScanContactView::onShortInvite(const QString& text) {
    setProcessing(true);
    zone::spawn(resolveShort(text));
}

QCoro::Task<> ScanContactView::resolveShort(QString text) {
    QPointer<ScanContactView> self(this);
    // The resolver is copied into the coroutine, because _deps goes away with the view while the
    // request may still be running.
    ShortInviteResolver resolve = _deps.resolveShortInvite;
    std::optional<QVariantMap> payload = co_await resolve(std::move(text));
    if (!self) co_return;
    if (payload) {
        // Processing stays on between the two steps, so the spinner runs through and no other code
        // is taken.
        co_await connectFromPayload(std::move(*payload));
        co_return;
    }
    fail(_deps.translate(QStringLiteral("connection_failed")));
}

// Checks the payload, refuses this library's own code, connects, then leaves a flash entry and
// pops the route. The checks throw so that a bad invitation and a failed request are worded and
// reported by the same branch at the end.
QCoro::Task<> ScanContactView::connectFromPayload(QVariantMap payload) {
    QPointer<ScanContactView> self(this);
    PeersBackend* peers = _deps.peers;
    // Read by the failure branch, which runs after the view may be gone.
    const TranslateFn translate = _deps.translate;
    std::optional<QString> failure;
    try {
        if (const auto wrong = invite_connect::payloadError(payload)) throw std::runtime_error(wrong->toStdString());
        const auto name = payload.value(QStringLiteral("name"));
        // The name is passed on as the library name, so a missing one or one of another type is
        // refused before any request.
        if (name.typeId() != QMetaType::QString) throw std::runtime_error("Invalid invite: missing name");
        // The same self-check as the acceptance page: one's own code connects to nobody.
        invite_payload::ConfigLoader loadConfig = _deps.loadConfig;
        // Without a loader this object stays empty, and the comparison below runs against an empty
        // configuration.
        QJsonObject own;
        if (loadConfig) own = co_await loadConfig();
        if (!self) co_return;
        if (invite_connect::isOwnInvitation(own, payload)) {
            // Leaves directly instead of throwing, so the message stands alone without the
            // "connection_failed" prefix.
            fail(_deps.translate(QStringLiteral("invite_self_error")));
            co_return;
        }
        if (!peers) throw std::runtime_error("No peers backend");
        const QString libraryName = name.toString();
        const QString url = invite_connect::rawUrlOf(payload);
        const PeerIdentity identity = invite_connect::identityOf(payload);
        const PeerConnection connection = co_await peers->connectPeer(libraryName, url, identity);
        // The reply's relay fields stay out of the log: what the core answered, not its record.
        logLine(QStringLiteral("📷 [CONNECT] Response: status=200, data={id: %1, status: %2}")
                    .arg(connection.peerId ? QString::number(*connection.peerId) : QStringLiteral("null"),
                         connection.status.value_or(QStringLiteral("null"))));
        if (!self) co_return;
        EphemeralPeerFlash flash;
        // The flash entry takes its id from a hash of the address, not from the peer id in the
        // reply, which may be absent.
        flash.id = invite_connect::urlHashCode(url);
        flash.name = libraryName;
        if (!url.isEmpty()) flash.url = url;
        flash.hasRelayCredentials = invite_connect::hasRelayCredentials(payload);
        flash.isPending = false;
        if (_deps.flashes) {
            // The contact card question is asked only when there is a provider to receive the
            // answer; without a callback the answer is no.
            const bool inviteCard = _deps.shouldInviteContactCard ? _deps.shouldInviteContactCard() : false;
            _deps.flashes->addEphemeralPeer(flash, inviteCard);
        }
        emit connected();
        // A slot connected to the signal may have destroyed the view, so self is tested once more
        // before _deps is read.
        if (self && _deps.navigator) _deps.navigator->pop(true);
        co_return;
    } catch (...) {
        failure = invite_connect::failureText(std::current_exception(), translate);
    }
    // Logged before the test of self, so the failure leaves a trace even when the page was closed.
    logLine(QStringLiteral("📷 [CONNECT] Error: ") + failure.value_or(QString()));
    if (!self) co_return;
    fail(_deps.translate(QStringLiteral("connection_failed")) + QStringLiteral(": ") + failure.value_or(QString()));
}

// Makes the view ready for another try. Processing is cleared before the camera restarts,
// otherwise the first new batch would be dropped; the signal comes last, when the view is already
// scanning again.
void ScanContactView::fail(const QString& message) {
    AppSnackBar::info(this, message);
    setProcessing(false);
    startCamera();
    emit attemptFailed(message);
}

QCoro::Task<> ScanContactView::openImageFile() {
    QPointer<ScanContactView> self(this);
    // This copy keeps the picker alive while its dialog is open, even if the view is destroyed.
    std::shared_ptr<ImageFilePicker> picker = _deps.picker;
    const std::optional<QString> path = co_await picker->pickImage(this);
    // The camera keeps running behind the dialog, so it may have taken a code in the meantime; the
    // chosen picture is then ignored.
    if (!self || !path || _processing) co_return;
    const QStringList texts = qr_decode::decodeQrCodesInFile(*path);
    // A picture without a code and a picture whose codes are no invitation get different messages.
    if (texts.isEmpty()) {
        AppSnackBar::info(this, _deps.translate(QStringLiteral("qr_no_code")));
        co_return;
    }
    if (!handleBarcodes(texts)) AppSnackBar::info(this, _deps.translate(QStringLiteral("qr_not_invitation")));
}
