#include "screens/scanner/scan_qr_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "navigation/deep_link.h"
#include "platform/qr_camera_scanner.h"
#include "platform/qr_decode.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// An invitation carries the inviting library's relay token: the log sees the link redacted.
QString scannedCodeForLog(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString shown = url.isValid() && !url.scheme().isEmpty() ? deep_link::redactUrl(url) : text;
    return shown.size() > 80 ? shown.left(80) + QStringLiteral("...") : shown;
}

}  // namespace

ScanQrScreen::ScanQrScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("scanQrScreen"));
    logLine(QStringLiteral("📷 [SCREEN] ScanQrScreen.build()"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (!_deps.picker) _deps.picker = makeDialogImageFilePicker();
    const TranslateFn& t = _deps.translate;
    const bool camera = _deps.cameraAvailable.value_or(QrCameraScanner::isAvailable());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 12, 6);
    if (_deps.navigator && _deps.navigator->canPop()) {
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("scanQrBack"));
        back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText), 22));
        back->setToolTip(t(QStringLiteral("back")));
        back->setAccessibleName(t(QStringLiteral("back")));
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, &ScanQrScreen::leave);
        barRow->addWidget(back);
    }
    auto* title = new QLabel(t(QStringLiteral("scan_qr_code")), bar);
    title->setObjectName(QStringLiteral("scanQrTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    barRow->addWidget(title, 1);
    root->addWidget(bar);

    auto* body = new QVBoxLayout();
    body->setAlignment(Qt::AlignCenter);
    body->setContentsMargins(24, 16, 24, 24);
    body->setSpacing(12);
    const QColor primary = palette().color(QPalette::Highlight);
    _preview = new QLabel(this);
    _preview->setObjectName(QStringLiteral("scannerOverlay"));
    _preview->setFixedSize(250, 250);
    _preview->setAlignment(Qt::AlignCenter);
    QColor frame = primary;
    frame.setAlphaF(0.6);
    _preview->setStyleSheet(QStringLiteral("#scannerOverlay { border: 3px solid %1; border-radius: 20px; }")
                                .arg(frame.name(QColor::HexArgb)));
    body->addWidget(_preview, 0, Qt::AlignHCenter);
    if (camera) {
        _camera = new QrCameraScanner(this);
        connect(_camera, &QrCameraScanner::frameShown, this, [this](const QImage& frame) {
            _preview->setPixmap(QPixmap::fromImage(frame.scaled(_preview->size() - QSize(8, 8), Qt::KeepAspectRatioByExpanding)));
        });
        connect(_camera, &QrCameraScanner::codesFound, this, [this](const QStringList& texts) { handleCodes(texts); });
        connect(_camera, &QrCameraScanner::failed, this, [this](const QString& error) {
            logLine(QStringLiteral("📷 [SCAN] Camera error: ") + error);
            _preview->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), palette().color(QPalette::PlaceholderText),
                                                      64, devicePixelRatioF()));
            message(_deps.translate(QStringLiteral("camera_error")));
        });
        _camera->start();
    } else {
        _preview->setPixmap(material_icon::pixmap(QStringLiteral("no_photography"), palette().color(QPalette::PlaceholderText), 64,
                                                  devicePixelRatioF()));
        auto* noCamera = new QLabel(t(QStringLiteral("camera_error")), this);
        noCamera->setObjectName(QStringLiteral("scanQrNoCamera"));
        QFont big = noCamera->font();
        big.setPixelSize(18);
        big.setBold(true);
        noCamera->setFont(big);
        noCamera->setAlignment(Qt::AlignCenter);
        body->addWidget(noCamera);
    }
    auto* instruction = new QLabel(t(QStringLiteral("scan_instruction_qr")), this);
    instruction->setObjectName(QStringLiteral("scanQrInstruction"));
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    body->addWidget(instruction);
    // Without a camera the file is the way in: the filled button, its icon in the button's text colour.
    const QColor iconColor = palette().color(camera ? QPalette::Highlight : QPalette::HighlightedText);
    _openImage = new QPushButton(material_icon::icon(QStringLiteral("image"), iconColor, 20), t(QStringLiteral("qr_open_image")),
                                 this);
    _openImage->setObjectName(QStringLiteral("scanQrOpenImage"));
    _openImage->setMinimumHeight(40);
    _openImage->setMinimumWidth(200);
    _openImage->setDefault(true);
    if (camera) _openImage->setProperty("variant", QStringLiteral("outlined"));
    connect(_openImage, &QPushButton::clicked, this, [this] { zone::spawn(openImageFile()); });
    body->addWidget(_openImage, 0, Qt::AlignHCenter);
    root->addLayout(body, 1);
    _openImage->setFocus();
}

ScanQrScreen::~ScanQrScreen() = default;

bool ScanQrScreen::handleCodes(const QStringList& texts) {
    if (_handled) return true;
    for (const QString& text : texts) {
        if (text.isEmpty()) continue;
        logLine(QStringLiteral("📷 [SCAN] Barcode detected: ") + scannedCodeForLog(text));
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        if (!url.isValid() || !deep_link::_parseInviteUri(url)) continue;
        _handled = true;
        if (_camera) _camera->stop();
        // The invitation screen reads the payload from the query, as for a link opened outside.
        const QString d = QUrlQuery(url).queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded);
        if (_deps.navigator) {
            _deps.navigator->go(QStringLiteral("/invite?d=") + QString::fromLatin1(QUrl::toPercentEncoding(d)));
        }
        return true;
    }
    return false;
}

QCoro::Task<> ScanQrScreen::openImageFile() {
    QPointer<ScanQrScreen> self(this);
    std::shared_ptr<ImageFilePicker> picker = _deps.picker;
    const std::optional<QString> path = co_await picker->pickImage(this);
    if (!self || !path) co_return;
    const QStringList texts = qr_decode::decodeQrCodesInFile(*path);
    if (texts.isEmpty()) {
        message(_deps.translate(QStringLiteral("qr_no_code")));
        co_return;
    }
    if (!handleCodes(texts)) message(_deps.translate(QStringLiteral("qr_not_invitation")));
}

void ScanQrScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScanQrScreen::leave() {
    if (_camera) _camera->stop();
    if (_deps.navigator && _deps.navigator->canPop()) _deps.navigator->pop();
}

void ScanQrScreen::message(const QString& text) { AppSnackBar::info(this, text); }
