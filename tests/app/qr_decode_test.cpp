// QR codes and EAN-13 barcodes read back from pictures drawn here: the shared reader, and the QR
// scan screen on a machine without a camera (an image file instead). Connecting to the library
// read is the invitation tests' (invite_flow_test); the ISBN scan screen's pictures are
// scan_screen_test's.

#include <gtest/gtest.h>

#define ZX_USE_UTF8 1
#include <BitMatrix.h>
#include <MultiFormatWriter.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest/QTest>

#include "barcode_pictures.h"
#include "platform/qr_decode.h"
#include "platform/qr_encode.h"
#include "screens/scanner/scan_qr_screen.h"
#include "support/async_test.h"
#include "support/key_translations.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/image_file_picker.h"

namespace {

using test_support::spinFor;
using test_support::spinUntil;

// The code on a white page with a margin, as a photo of a screen would hold it.
QImage qrPicture(const QString& text, int side = 300, QImage::Format format = QImage::Format_RGB32) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(2).encode(text.toStdString(), side, side);
    QImage image(matrix.width() + 80, matrix.height() + 60, format);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y)) image.setPixelColor(x + 40, y + 30, Qt::black);
    return image;
}

QString qrInviteLink(const QString& name) {
    const QByteArray json = QJsonDocument(QJsonObject{{"name", name}, {"url", "http://127.0.0.1:9"}}).toJson(QJsonDocument::Compact);
    return QStringLiteral("shelvio://invite?d=") +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(QrDecodeTest, ACodeDrawnIsReadBackInEveryPictureFormat) {
    const QString texts[] = {QStringLiteral("hello"), qrInviteLink(QStringLiteral("Bibliothèque d'Anna")),
                             QStringLiteral("9782070408504")};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                      QImage::Format_RGB888};
    for (const QString& text : texts) EXPECT_EQ(qr_decode::decodeQrCodes(qrPicture(text)), QStringList{text}) << text.toStdString();
    for (QImage::Format format : formats) {
        EXPECT_EQ(qr_decode::decodeQrCodes(qrPicture("format", 200, format)), QStringList{"format"}) << format;
    }
    // A large photo is scaled down and still read; a rotated one too.
    EXPECT_EQ(qr_decode::decodeQrCodes(qrPicture("big", 1800)), QStringList{"big"});
    EXPECT_EQ(qr_decode::decodeQrCodes(qrPicture("turned").transformed(QTransform().rotate(90))), QStringList{"turned"});
}

// The ISBN barcode as a photo of a back cover holds it: on a grey page beside other print, at
// another scale, turned, or in a big photo.
QImage onPage(const QImage& code, QSize page, QPoint at) {
    QImage photo(page, QImage::Format_RGB32);
    photo.fill(QColor(0xE8E4DA));
    QPainter p(&photo);
    p.setPen(Qt::black);
    p.drawText(QRect(10, 10, page.width() - 20, 40), QStringLiteral("ISBN 978-2-07-040850-4   12,50 €"));
    p.drawImage(at, code);
    return photo;
}

TEST(QrDecodeTest, AnEan13BarcodeIsReadAsItsThirteenDigits) {
    const QString isbns[] = {QStringLiteral("9782070408504"), QStringLiteral("9780306406157"), QStringLiteral("9791032305690"),
                             // An EAN-13 that is no ISBN is read all the same: the screen decides.
                             QStringLiteral("4006381333931")};
    for (const QString& isbn : isbns) {
        SCOPED_TRACE(isbn.toStdString());
        const QImage code = test_support::ean13Picture(isbn);
        EXPECT_EQ(qr_decode::decodeEan13Codes(code), QStringList{isbn});
        // The reader's own writer draws the same symbol.
        const ZXing::BitMatrix written =
            ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).setMargin(10).encode(isbn.toStdString(), 300, 100);
        QImage drawn(written.width(), written.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x) drawn.setPixelColor(x, y, written.get(x, y) ? Qt::black : Qt::white);
        EXPECT_EQ(qr_decode::decodeEan13Codes(drawn), QStringList{isbn});
        EXPECT_TRUE(qr_decode::decodeQrCodes(code).isEmpty());
    }
    const QString isbn = QStringLiteral("9782070408504");
    const QImage code = test_support::ean13Picture(isbn);
    const QImage::Format formats[] = {QImage::Format_ARGB32, QImage::Format_Grayscale8, QImage::Format_RGB888};
    for (QImage::Format format : formats) {
        EXPECT_EQ(qr_decode::decodeEan13Codes(test_support::ean13Picture(isbn, 3, 120, format)), QStringList{isbn}) << format;
    }
    const struct {
        const char* name;
        QImage picture;
    } photos[] = {
        {"on a page", onPage(code, QSize(700, 500), QPoint(120, 160))},
        {"smaller, smoothed", onPage(code, QSize(700, 500), QPoint(120, 160)).scaledToWidth(420, Qt::SmoothTransformation)},
        {"turned a quarter", onPage(code, QSize(700, 500), QPoint(120, 160)).transformed(QTransform().rotate(90))},
        {"upside down", code.transformed(QTransform().rotate(180))},
        {"in a big photo", onPage(test_support::ean13Picture(isbn, 8, 400), QSize(2600, 1800), QPoint(700, 500))},
    };
    for (const auto& photo : photos) EXPECT_EQ(qr_decode::decodeEan13Codes(photo.picture), QStringList{isbn}) << photo.name;

    // A picture with a QR code and a barcode: each reader reads its own.
    QImage both = onPage(code, QSize(900, 500), QPoint(20, 160));
    QPainter(&both).drawImage(QPoint(560, 120), qrPicture(QStringLiteral("hello"), 240));
    EXPECT_EQ(qr_decode::decodeEan13Codes(both), QStringList{isbn});
    EXPECT_EQ(qr_decode::decodeQrCodes(both), QStringList{"hello"});
    EXPECT_TRUE(qr_decode::decodeEan13Codes(qrPicture(QStringLiteral("9782070408504"))).isEmpty());

    // From a file, and a file that is no picture.
    QTemporaryDir dir;
    const QString saved = dir.filePath("back.jpg");
    ASSERT_TRUE(onPage(code, QSize(700, 500), QPoint(120, 160)).save(saved, "JPG", 85));
    EXPECT_EQ(qr_decode::decodeEan13CodesInFile(saved), QStringList{isbn});
    EXPECT_TRUE(qr_decode::decodeEan13CodesInFile(dir.filePath("missing.png")).isEmpty());
}

TEST(QrDecodeTest, PicturesWithoutACodeGiveNothing) {
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(qr_decode::decodeQrCodes(blank).isEmpty());
    EXPECT_TRUE(qr_decode::decodeQrCodes(QImage()).isEmpty());
    EXPECT_TRUE(qr_decode::decodeEan13Codes(blank).isEmpty());
    EXPECT_TRUE(qr_decode::decodeEan13Codes(QImage()).isEmpty());
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_TRUE(qr_decode::decodeQrCodesInFile(junk).isEmpty());
    EXPECT_TRUE(qr_decode::decodeEan13CodesInFile(junk).isEmpty());
    EXPECT_TRUE(qr_decode::decodeQrCodesInFile(dir.filePath("missing.png")).isEmpty());
}

using QrFixedPicker = test_support::FixedImagePicker;

class ScanQrScreenTest : public ::testing::Test {
protected:
    ScanQrScreen& open() {
        ScanQrScreen::Dependencies deps;
        deps.navigator = &_navigator;
        deps.translate = test_support::bracketedKey;
        deps.cameraAvailable = false;
        deps.picker = _picker;
        _screen = std::make_unique<ScanQrScreen>(std::move(deps));
        _screen->resize(480, 640);
        _screen->show();
        return *_screen;
    }
    QString snack() {
        SnackBarMessenger* m = SnackBarMessenger::of(_screen.get());
        return m && m->current() ? m->current()->message() : QString();
    }
    QString savedPicture(const QString& text) {
        const QString path = _dir.filePath(QStringLiteral("code%1.png").arg(++_files));
        EXPECT_TRUE(qrPicture(text).save(path));
        return path;
    }

    QTemporaryDir _dir;
    int _files = 0;
    test_support::RecordingNavigator _navigator{QStringLiteral("/network")};
    std::shared_ptr<QrFixedPicker> _picker = std::make_shared<QrFixedPicker>();
    std::unique_ptr<ScanQrScreen> _screen;
};

TEST_F(ScanQrScreenTest, WithoutACameraAnInvitationIsReadFromAnImageFile) {
    ScanQrScreen& screen = open();
    EXPECT_FALSE(screen.usesCamera());
    ASSERT_NE(screen.findChild<QWidget*>("scanQrNoCamera"), nullptr);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, "scan_qr_no_camera")));

    // Not a code at all, then a code that is no invitation: the screen stays.
    _picker->path = _dir.filePath("none.png");
    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(*_picker->path));
    test_support::waitFor(screen.openImageFile());
    EXPECT_EQ(snack(), "[qr_no_code]");
    _picker->path = savedPicture("9782070408504");
    test_support::waitFor(screen.openImageFile());
    EXPECT_EQ(snack(), "[qr_not_invitation]");
    EXPECT_TRUE(_navigator.gone.isEmpty());

    // The open button (Enter, as the default button) asks for the file; the invitation is taken
    // and connected to at once (here with no network to connect through: the failure is shown
    // and scanning goes on).
    QStringList failures;
    QObject::connect(screen.view(), &ScanContactView::attemptFailed, &screen, [&](const QString& m) { failures << m; });
    _picker->path = savedPicture(qrInviteLink("Anna"));
    auto* button = screen.findChild<QPushButton*>("scanQrOpenImage");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(_picker->asked, 3);
    EXPECT_TRUE(failures.first().startsWith("[connection_failed]: ")) << failures.first().toStdString();
    EXPECT_FALSE(screen.view()->processing());
    EXPECT_TRUE(_navigator.gone.isEmpty());
    EXPECT_TRUE(_navigator.popped.isEmpty());
}

TEST_F(ScanQrScreenTest, TheFirstInvitationAmongSeveralCodesIsTakenAndEscapeGoesBack) {
    ScanQrScreen& screen = open();
    EXPECT_FALSE(screen.handleCodes({"9782070408504", "shelvio://invite?d=%%%"}));
    EXPECT_FALSE(screen.view()->processing());
    EXPECT_TRUE(screen.handleCodes({"plain", qrInviteLink("Bea")}));
    ASSERT_TRUE(spinUntil([&] { return !screen.view()->processing(); }));
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(_navigator.popped.size(), 1);
}

TEST(QrDecodeTest, TheRendererDrawsCodesTheReaderReadsBack) {
    const QString sealed = QStringLiteral("sv-sealed:1:") + QString(QByteArray(420, 'k').toBase64());
    const QString texts[] = {QStringLiteral("sv-pair:1:abc:ZGVza3RvcA"), sealed, QStringLiteral("Bibliothèque d'Anna ✓")};
    for (const QString& text : texts) {
        const QImage image = qr_encode::render(text, 240);
        ASSERT_FALSE(image.isNull()) << text.toStdString();
        EXPECT_EQ(image.width(), 240);
        EXPECT_EQ(image.height(), 240);
        EXPECT_EQ(qr_decode::decodeQrCodes(image), QStringList{text}) << text.toStdString();
    }
    // A code with more modules than pixels takes one pixel each and stays readable.
    const QImage tiny = qr_encode::render(sealed, 40);
    EXPECT_GT(tiny.width(), 40);
    EXPECT_EQ(qr_decode::decodeQrCodes(tiny.scaled(tiny.size() * 3)), QStringList{sealed});
    // Nothing to draw, or more than a code holds.
    EXPECT_TRUE(qr_encode::render(QString(), 240).isNull());
    EXPECT_TRUE(qr_encode::render(QString(4000, QLatin1Char('x')), 240).isNull());
}

}  // namespace
