// Cover values made displayable, cover files written from pictures, the two disk caches against a
// local HTTP server, and the cover view.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include "support/async_test.h"
#include "fake_http_server.h"
#include "platform/camera_capture.h"
#include "widgets/controls/image_file_picker.h"
#include "services/cover_cache_manager.h"
#include "widgets/book_views/cover_camera_helper.h"
#include "services/cover_file_cache.h"
#include "utils/book_file_id.h"
#include "utils/cover_url_resolver.h"
#include "utils/local_cover_resolver.h"
#include "widgets/book_views/cached_book_cover.h"

using test_support::spinUntil;

namespace {

// Encodes in memory. A quality of -1 leaves the choice to Qt. Tests compare these bytes directly
// with what the cover helper returns, so both sides have to run the same Qt encoder with the same
// quality.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// One flat colour compresses to very little, so such a picture meets the size target easily. The
// default red has a blue part of only 40, which lets a test tell it from a blue area.
QImage solid(int w, int h, QColor color = QColor(200, 40, 40)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Noise does not compress: every quality stays above the target size.
QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so the sizes the tests rely on do not
    // vary.
    QRandomGenerator rng(7);
    // The mask sets the top byte of each random value to 0xFF, which is what Format_RGB32 expects
    // there.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, rng.generate() | 0xFF000000u);
    return image;
}

// A JPEG whose EXIF block says "rotate 90° clockwise to show" (orientation 6).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    const QByteArray jpeg = encoded(image, "JPG", 90);
    // A TIFF header: "MM" for big-endian numbers, the marker 42 (the '*'), then the offset 8 of
    // the first directory, right behind the header. The length is passed because the text contains
    // zero bytes and would otherwise be cut at the first.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    // Both helpers write big-endian, as "MM" announced; JPEG segment lengths use the same order.
    auto u16 = [](quint16 v) { QByteArray b(2, 0); qToBigEndian(v, b.data()); return b; };
    auto u32 = [](quint32 v) { QByteArray b(4, 0); qToBigEndian(v, b.data()); return b; };
    // A directory with one entry: tag 0x0112 (orientation), type 3 (16-bit), one value. The value
    // takes the first two of its four bytes and u16(0) pads the rest; the final u32(0) says that
    // no directory follows. That makes 18 bytes, 26 with the header.
    tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. The payload is 6 + 26 = 32
    // bytes, so 34 is written.
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + u16(quint16(payload.size() + 2)) + payload;
    // The first two bytes of a JPEG are its start marker. The new segment goes directly behind
    // them and the rest of the file stays as encoded.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Stands in for the file dialog. While path is empty it answers as a user who cancels; a test sets
// path to choose a file.
class FakePicker final : public ImageFilePicker {
public:
    std::optional<QString> path;
    int calls = 0;
    QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
        ++calls;
        const std::optional<QString> copy = path;
        co_return copy;
    }
};

// Stands in for the camera. It starts out unavailable, so a test has to switch it on before a
// photo can be taken.
class FakeCamera final : public CameraCapture {
public:
    bool available = false;
    std::optional<QString> path;
    bool isAvailable() const override { return available; }
    QCoro::Task<std::optional<QString>> takePhoto(QWidget*) override {
        // Thrown inside a coroutine, so the error is kept in the task and reaches whoever awaits
        // it, not the place where takePhoto is called.
        if (!available) throw std::runtime_error("Camera not available");
        const std::optional<QString> copy = path;
        co_return copy;
    }
};

// Points both disk caches and the covers folder into one temporary folder and puts the
// process-wide settings back afterwards. Tests of the static helpers would otherwise see each
// other's hosts, fakes and cached pictures.
class CoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // temporary folder.
        ASSERT_TRUE(root.isValid());
        cover_cache::setRoot(root.filePath(QStringLiteral("cache")));
        // Only the path is set; the folder is not created here. The save test depends on that when
        // it checks that a cancelled pick leaves no folder behind.
        LocalCoverResolver::setCoversDir(root.filePath(QStringLiteral("covers")));
        BookCoverCacheManager::resetForTesting();
        PeerBookCoverCacheManager::resetForTesting();
        CoverImageStore::instance().clearMemory();
        // Several tests replace the cover service host. It is static, so the old values are read
        // here and TearDown writes them back.
        savedHost = CoverUrlResolver::coverServiceHost();
        savedHosts = CoverUrlResolver::immutableHosts();
    }
    void TearDown() override {
        // The caches are dropped first, while the folders they use are still set, and only then
        // are the paths and hosts changed back.
        BookCoverCacheManager::resetForTesting();
        PeerBookCoverCacheManager::resetForTesting();
        CoverImageStore::instance().clearMemory();
        CoverImageStore::instance().setApiBaseUrl({});
        CoverCameraHelper::setCamera(nullptr);
        CoverCameraHelper::setFilePicker(nullptr);
        LocalCoverResolver::setCoversDir(std::nullopt);
        cover_cache::setRoot({});
        CoverUrlResolver::setCoverServiceHost(savedHost);
        CoverUrlResolver::setImmutableHosts(savedHosts);
    }
    // Writes into the temporary folder and returns the full path. An existing file of that name is
    // replaced. The file closes when f goes out of scope, so a caller finds the complete content.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = root.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    QTemporaryDir root;
    QString savedHost;
    CoverUrlResolver::ImmutableHosts savedHosts;
};

// Runs without the fixture, so it has to reset the covers folder and the store's base address
// itself before it ends.
TEST(CoverResolutionTest, Table) {
    LocalCoverResolver::setCoversDir(QStringLiteral("/data/covers"));
    struct Local {
        QString cover;
        std::optional<QString> bookId;
        QString resolved;
    };
    // A path is moved onto the covers folder when its file name is the book's id plus .jpg,
    // whatever folder it names: /home/other/covers/42.jpg becomes /data/covers/42.jpg. Web
    // addresses, API paths, other file names and a cover without a book id come back unchanged.
    const Local local[] = {
        {"", QStringLiteral("42"), ""},
        {"https://x.org/a.jpg", QStringLiteral("42"), "https://x.org/a.jpg"},
        {"/api/books/42/cover", QStringLiteral("42"), "/api/books/42/cover"},
        {"42.jpg", QStringLiteral("42"), "/data/covers/42.jpg"},
        {"/home/other/covers/42.jpg", QStringLiteral("42"), "/data/covers/42.jpg"},
        {"43.jpg", QStringLiteral("42"), "43.jpg"},
        {"/tmp/cover.png", QStringLiteral("42"), "/tmp/cover.png"},
        {"42.jpg", std::nullopt, "42.jpg"},
        // An id that could leave the folder is never joined onto it.
        {"../x.jpg", QStringLiteral("../x"), "../x.jpg"},
    };
    for (const Local& c : local) EXPECT_EQ(LocalCoverResolver::resolve(c.cover, c.bookId), c.resolved) << c.cover.toStdString();
    LocalCoverResolver::setCoversDir(std::nullopt);
    // Without a covers folder there is nothing to join the name onto, so it stays as it is.
    EXPECT_EQ(LocalCoverResolver::resolve(QStringLiteral("42.jpg"), QStringLiteral("42")), QStringLiteral("42.jpg"));
    // The reverse direction: the folder is dropped before storing, so the value still holds when
    // the covers folder moves. This needs the id to match the name; with an empty id the full path
    // is kept.
    EXPECT_EQ(LocalCoverResolver::normalizeForStorage(QStringLiteral("/any/folder/42.jpg"), QStringLiteral("42")),
              QStringLiteral("42.jpg"));
    EXPECT_EQ(LocalCoverResolver::normalizeForStorage(QStringLiteral("/any/folder/42.jpg"), QString()),
              QStringLiteral("/any/folder/42.jpg"));

    const QString host = CoverUrlResolver::coverServiceHost();
    // Neither a cover nor an ISBN gives no address at all, and an empty ISBN counts as none.
    EXPECT_EQ(CoverUrlResolver::resolveForLocal(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(CoverUrlResolver::resolveForLocal(std::nullopt, QString()), std::nullopt);
    // An empty cover falls back to an address built from the ISBN, which goes in with its hyphen.
    // The size letter is M, or L when the third argument is true.
    EXPECT_EQ(CoverUrlResolver::resolveForLocal(QString(), QStringLiteral("978-2")),
              QStringLiteral("https://%1/b/isbn/978-2-M.jpg?default=false").arg(host));
    EXPECT_EQ(CoverUrlResolver::resolveForLocal(QString(), QStringLiteral("978-2"), true),
              QStringLiteral("https://%1/b/isbn/978-2-L.jpg?default=false").arg(host));

    struct Peer {
        std::optional<QString> bookId;
        std::optional<QString> cover;
        std::optional<QString> result;
    };
    const QString peerUrl = QStringLiteral("http://192.168.1.10:8000");
    // A full web address is used as it is, and an /api/ path goes through the proxy, with the
    // peer's address percent-encoded so that its own ':' and '/' stay inside one query value. A
    // missing, empty or relative cover gives nothing, and neither does a missing book id.
    const Peer peer[] = {
        {QStringLiteral("5"), std::nullopt, std::nullopt},
        {QStringLiteral("5"), QString(), std::nullopt},
        {QStringLiteral("5"), QStringLiteral("https://x.org/c.jpg"), QStringLiteral("https://x.org/c.jpg")},
        {QStringLiteral("5"), QStringLiteral("covers/5.jpg"), std::nullopt},
        {std::nullopt, QStringLiteral("/api/books/5/cover"), std::nullopt},
        {QStringLiteral("5"), QStringLiteral("/api/books/5/cover"),
         QStringLiteral("/api/peers/cover-proxy?peer_url=http%3A%2F%2F192.168.1.10%3A8000&book_id=5")},
        // A peer's id cannot add keys to the proxy's query.
        {QStringLiteral("5&peer_url=http://evil"), QStringLiteral("/api/books/5/cover"),
         QStringLiteral("/api/peers/cover-proxy?peer_url=http%3A%2F%2F192.168.1.10%3A8000&book_id=5%26peer_url%3Dhttp%3A%2F%2Fevil")},
    };
    for (const Peer& c : peer) EXPECT_EQ(CoverUrlResolver::resolveForPeer(c.bookId, c.cover, peerUrl), c.result);
    // Two details: a space is written as "+", and the id in the query comes from the bookId
    // argument, since the path /api/x holds none.
    EXPECT_EQ(*CoverUrlResolver::resolveForPeer(QStringLiteral("1"), QStringLiteral("/api/x"), QStringLiteral("a b")),
              QStringLiteral("/api/peers/cover-proxy?peer_url=a+b&book_id=1"));
    EXPECT_TRUE(CoverUrlResolver::isServableRemotely(QStringLiteral("http://a")));
    EXPECT_FALSE(CoverUrlResolver::isServableRemotely(QStringLiteral("httpx://a")));

    CoverImageStore& store = CoverImageStore::instance();
    // With or without a final slash in the base, exactly one slash must end up between the host
    // and the path.
    for (const char* base : {"http://localhost:8000/", "http://localhost:8000"}) {
        store.setApiBaseUrl([base] { return QString::fromLatin1(base); });
        EXPECT_EQ(store.networkUrlFor(QStringLiteral("/api/books/7/cover")), QStringLiteral("http://localhost:8000/api/books/7/cover"));
    }
    // /tmp/a.jpg starts with a slash like an API path, yet it is a local file and must not be
    // turned into a request.
    EXPECT_EQ(store.networkUrlFor(QStringLiteral("/tmp/a.jpg")), QString());
    store.setApiBaseUrl({});
}

TEST(CoverResolutionTest, BookIdCheck) {
    struct Case {
        const char* id;
        bool ok;
    };
    // Letters, digits and hyphens pass, even a hyphen alone. A dot, a slash of either kind, a
    // space, a percent sign, an accented letter and the empty id are refused, so an accepted id
    // cannot name another folder when it becomes a file name.
    const Case cases[] = {{"42", true},          {"3f2c-AB-9", true}, {"", false},         {"../42", false},
                          {"a/b", false},        {"a.b", false},      {"a b", false},      {"a\\b", false},
                          {"é", false},          {"-", true},         {"a%2Fb", false}};
    for (const Case& c : cases) EXPECT_EQ(isSafeFileId(QString::fromUtf8(c.id)), c.ok) << c.id;
}

TEST_F(CoverTest, FitWithinAndEncodingLadder) {
    struct Fit {
        QSize in, out;
    };
    // The width is brought down to 300 and the height follows: 600 x 900 is halved to 300 x 450. A
    // picture of 200 x 300 is not enlarged. For 3000 x 1 the scaled height would be 0.1, and it is
    // held at one pixel so the picture does not vanish.
    const Fit fits[] = {{{600, 900}, {300, 450}}, {{1000, 500}, {300, 150}}, {{200, 300}, {200, 300}}, {{3000, 1}, {300, 1}}};
    for (const Fit& f : fits) EXPECT_EQ(CoverCameraHelper::_fitWithin(solid(f.in.width(), f.in.height())).size(), f.out);

    // A plain picture fits at the first quality.
    const QByteArray plain = CoverCameraHelper::_encodeCoverJpeg(encoded(solid(600, 900), "PNG"));
    EXPECT_LE(plain.size(), CoverCameraHelper::kTargetBytes);
    // Equal bytes prove three things at once: the scaled size, quality 85, and that no lower
    // quality was tried.
    EXPECT_EQ(plain, encoded(solid(300, 450), "JPG", 85));

    // Noise stays above the target at every quality: the smallest (65) is returned.
    const QImage rough = noise(300, 450);
    // PNG loses nothing and 300 x 450 needs no scaling, so the helper encodes these very pixels
    // and its result can be compared byte for byte.
    const QByteArray q65 = encoded(rough, "JPG", 65);
    // Checks the premise: if quality 65 met the target, the test would no longer show what happens
    // when no quality does.
    ASSERT_GT(q65.size(), CoverCameraHelper::kTargetBytes);
    EXPECT_EQ(CoverCameraHelper::_encodeCoverJpeg(encoded(rough, "PNG")), q65);

    // The orientation tag is applied to the pixels: 400 x 200 stored, 200 x 400 shown, then fitted.
    QImage wide = solid(400, 200);
    // Marking one edge makes the direction visible. In a single colour, a turn the wrong way would
    // give the same size and go unnoticed.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 40; ++x) wide.setPixel(x, y, qRgb(0, 0, 255));  // a blue left edge
    const QByteArray tagged = jpegWithOrientation(wide, 6);
    QBuffer probe;
    probe.setData(tagged);
    QImageReader plainReader(&probe);
    // The reader reports the size as stored, without the orientation. This makes sure the input
    // really is wide and that the turn seen below comes from the helper.
    ASSERT_EQ(plainReader.size(), QSize(400, 200));
    const QByteArray out = CoverCameraHelper::_encodeCoverJpeg(tagged);
    QImage shown;
    ASSERT_TRUE(shown.loadFromData(out));
    // After the turn the width is 200, below the limit of 300, so no scaling follows.
    EXPECT_EQ(shown.size(), QSize(200, 400));
    // Rotated clockwise, the left edge is now on top.
    EXPECT_GT(qBlue(shown.pixel(100, 5)), 200);
    // The far end must still be red, whose blue part is 40. The bounds of 200 and 100 leave room
    // for JPEG losses.
    EXPECT_LT(qBlue(shown.pixel(100, 395)), 100);

    // EXPECT_THROW checks only the type. The inner try looks at the message and then throws the
    // exception on, without which the outer check would see none.
    EXPECT_THROW(
        {
            try {
                CoverCameraHelper::_encodeCoverJpeg("not an image");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Could not decode picked image");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(CoverTest, SaveRenameCleanupAndRemove) {
    const QString covers = root.filePath(QStringLiteral("covers"));
    const QString picked = write(QStringLiteral("picked.png"), encoded(solid(600, 900), "PNG"));
    // Shared with the helper, so the test can change path between picks without installing a new
    // picker.
    auto picker = std::make_shared<FakePicker>();
    CoverCameraHelper::setFilePicker(picker);

    // Cancelled: nothing written.
    EXPECT_EQ(test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("42"))), std::nullopt);
    // The covers folder is made by the first real save, not by opening the picker.
    EXPECT_FALSE(QDir(covers).exists());

    picker->path = picked;
    const auto first = test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("42")));
    ASSERT_TRUE(first);
    // The name comes from the book id and ends in .jpg although a PNG was picked, because the
    // picture is encoded anew.
    EXPECT_EQ(*first, QDir(covers).filePath(QStringLiteral("42.jpg")));
    QImage written(*first);
    EXPECT_EQ(written.size(), QSize(300, 450));
    // A second cover of the book replaces the first.
    picker->path = write(QStringLiteral("small.png"), encoded(solid(100, 150), "PNG"));
    test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("42")));
    // The file is read again from the same path. 100 x 150 shows both that the old cover is gone
    // and that small pictures keep their size.
    EXPECT_EQ(QImage(*first).size(), QSize(100, 150));

    // An id that is not a plain name writes nothing.
    EXPECT_THROW(test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("../../etc/x"))), std::invalid_argument);

    // A book that is not saved yet has no id. Its cover waits under a temp_ name until
    // renameTempCover gives it the final one.
    const auto temp = test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(std::nullopt));
    ASSERT_TRUE(temp);
    EXPECT_TRUE(QFileInfo(*temp).fileName().startsWith(QStringLiteral("temp_")));
    const auto renamed = CoverCameraHelper::renameTempCover(*temp, QStringLiteral("77"));
    EXPECT_EQ(renamed, QDir(covers).filePath(QStringLiteral("77.jpg")));
    EXPECT_FALSE(QFileInfo::exists(*temp));
    // The source was moved by the first rename. A second attempt reports nothing instead of
    // throwing, and creates no 78.jpg to point to.
    EXPECT_EQ(CoverCameraHelper::renameTempCover(*temp, QStringLiteral("78")), std::nullopt);
    CoverCameraHelper::cleanupTempCover(std::nullopt);
    CoverCameraHelper::cleanupTempCover(*renamed);
    EXPECT_FALSE(QFileInfo::exists(*renamed));

    // Removing deletes only the book's own file inside the covers folder.
    const QString outside = write(QStringLiteral("42.jpg"), "x");
    const QString other = QDir(covers).filePath(QStringLiteral("43.jpg"));
    QFile::copy(*first, other);
    struct Remove {
        QString path;
        std::optional<QString> bookId;
        bool removed;
    };
    // The rows run in order on the same files. The first deletes 42.jpg in the covers folder; the
    // others are refused for another book's file, a name that does not match the id, a web
    // address, and a path that leaves the folder through "..".
    const Remove removes[] = {
        {outside, QStringLiteral("42"), true},  // rebased onto the covers folder's 42.jpg
        {QDir(covers).filePath(QStringLiteral("43.jpg")), QStringLiteral("42"), false},
        {root.filePath(QStringLiteral("picked.png")), QStringLiteral("42"), false},
        {QStringLiteral("https://x.org/42.jpg"), QStringLiteral("42"), false},
        {covers + QStringLiteral("/../42.jpg"), std::nullopt, false},
    };
    for (const Remove& r : removes) EXPECT_EQ(CoverCameraHelper::removeOwnCoverFile(r.path, r.bookId), r.removed) << r.path.toStdString();
    // The first row was given this path and reported a removal, yet the file it named is still
    // there: the deleted one was the copy in the covers folder.
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(CoverTest, CameraThroughItsLayer) {
    auto camera = std::make_shared<FakeCamera>();
    CoverCameraHelper::setCamera(camera);
    EXPECT_FALSE(CoverCameraHelper::isCameraAvailable());
    // Saving passes the camera's error on to the caller, where a cancelled pick would give an
    // empty result.
    EXPECT_THROW(test_support::waitFor(CoverCameraHelper::takePhotoAndSave(QStringLiteral("9"))), std::runtime_error);
    camera->available = true;
    // Stored as 800 x 600 and shown as 600 x 800 once the tag is applied. Halving the width to 300
    // gives the expected 300 x 400.
    camera->path = write(QStringLiteral("shot.jpg"), jpegWithOrientation(solid(800, 600), 6));
    const auto saved = test_support::waitFor(CoverCameraHelper::takePhotoAndSave(QStringLiteral("9")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(QImage(*saved).size(), QSize(300, 400));
    // The capture is the helper's temporary file.
    EXPECT_FALSE(QFileInfo::exists(*camera->path));
    // The real layer on a machine without a camera says so.
    auto real = makeQtCameraCapture();
    // With a real camera present nothing is checked, since the call would then try to take a
    // photo.
    if (!real->isAvailable()) {
        EXPECT_THROW(test_support::waitFor(real->takePhoto(nullptr)), std::runtime_error);
    }
}

// A local cover server: a path containing "missing" gets a 404, any other the same picture with
// the given Cache-Control. The handler uses this object through its pointer, so the object must
// stay where it was made. image and cacheControl are declared before server, so they exist before
// it starts and outlive it.
struct CoverServer {
    QByteArray image = encoded(solid(120, 180), "JPG", 90);
    QByteArray cacheControl = "max-age=86400";
    FakeHttpServer server{[this](const FakeRequest& r) {
        if (r.target.contains(QStringLiteral("missing"))) return FakeReply{404, "no", "text/plain"};
        FakeReply reply{200, image, "image/jpeg"};
        reply.headers.append({"Cache-Control", cacheControl});
        return reply;
    }};
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path); }
};

TEST_F(CoverTest, OwnCacheFloorsValidityForImmutableHosts) {
    CoverServer covers;
    // Taken before the first request, so it is a lower limit for the validity times however long
    // the fetch takes.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Makes the local server count as the cover service, whose pictures are treated as never
    // changing.
    CoverUrlResolver::setCoverServiceHost(QStringLiteral("127.0.0.1"));
    const QString immutable = covers.url(QStringLiteral("/b/isbn/1-M.jpg?default=false"));
    EXPECT_TRUE(BookCoverCacheManager::hasImmutableCoverUrl(immutable));
    const QString path = test_support::waitFor(BookCoverCacheManager::instance()->getFile(immutable));
    EXPECT_TRUE(QFileInfo(path).isFile());
    // The server allows one day (86400 s), but an immutable host gets at least 365 days (31536000
    // s), so the longer period must win.
    EXPECT_GE(BookCoverCacheManager::instance()->entry(immutable)->validTill, before.addSecs(31536000));

    // From here on the same server is an ordinary host, and only its header decides.
    CoverUrlResolver::setCoverServiceHost(QStringLiteral("covers.example"));
    const QString plain = covers.url(QStringLiteral("/other.jpg"));
    EXPECT_FALSE(BookCoverCacheManager::hasImmutableCoverUrl(plain));
    test_support::waitFor(BookCoverCacheManager::instance()->getFile(plain));
    const QDateTime till = BookCoverCacheManager::instance()->entry(plain)->validTill;
    EXPECT_GE(till, before.addSecs(86400));
    // The period starts when the answer arrives, a little after "before". The 120 seconds allow
    // for that, and the limit still rules out the one-year floor.
    EXPECT_LT(till, before.addSecs(86400 + 120));
    // A cached, valid file is not fetched again.
    const int asked = covers.server.count(QStringLiteral("/other.jpg"));
    test_support::waitFor(BookCoverCacheManager::instance()->getFile(plain));
    EXPECT_EQ(covers.server.count(QStringLiteral("/other.jpg")), asked);

    // Exact lower-case host comparison; other hosts of the same domain do not count.
    CoverUrlResolver::setCoverServiceHost(QStringLiteral("covers.openlibrary.org"));
    EXPECT_TRUE(BookCoverCacheManager::hasImmutableCoverUrl(QStringLiteral("https://COVERS.openlibrary.org/b/x.jpg")));
    EXPECT_FALSE(BookCoverCacheManager::hasImmutableCoverUrl(QStringLiteral("https://openlibrary.org/b/x.jpg")));
    EXPECT_FALSE(BookCoverCacheManager::hasImmutableCoverUrl(QStringLiteral("not a url")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The same proposed end, one day ahead, is kept for an ordinary host and raised to a year for
    // the cover host.
    EXPECT_EQ(BookCoverCacheManager::effectiveValidTill(QStringLiteral("https://x.org/a"), now.addDays(1), now), now.addDays(1));
    EXPECT_EQ(BookCoverCacheManager::effectiveValidTill(QStringLiteral("https://covers.openlibrary.org/a"), now.addDays(1), now),
              now.addSecs(31536000));

    // Headers: max-age, Expires, no-store, and seven days without any.
    EXPECT_EQ(validityFromHeaders("public, max-age=60", {}, now), now.addSecs(60));
    // no-store ends the validity at once, even with an Expires header beside it: the result is
    // now, not the date in 2015.
    EXPECT_EQ(validityFromHeaders("no-store", "Wed, 21 Oct 2015 07:28:00 GMT", now), now);
    // A date in the past is taken as it stands, so such a file is out of date from the start.
    EXPECT_EQ(validityFromHeaders({}, "Wed, 21 Oct 2015 07:28:00 GMT", now),
              QDateTime(QDate(2015, 10, 21), QTime(7, 28), Qt::UTC));
    EXPECT_EQ(validityFromHeaders({}, {}, now), now.addDays(7));
}

// Follows three cached files through eviction by count and by age. Below, T is the time at which
// the first one was fetched.
TEST_F(CoverTest, ObjectCapAndStalePeriod) {
    CoverServer covers;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    CoverFileCache::Config config;
    config.key = QStringLiteral("capTest");
    config.parentDir = cover_cache::root();
    config.maxObjects = 3;
    // The cache reads the test's clock by reference, so days can pass without waiting. clock has
    // to outlive the caches that hold this config.
    config.now = [&clock] { return clock; };
    CoverFileCache cache(config);
    QStringList urls;
    for (int i = 0; i < 3; ++i) {
        urls << covers.url(QStringLiteral("/c%1.jpg").arg(i));
        test_support::waitFor(cache.getFile(urls.last()));
        // One second between fetches keeps the order of last use clear: c0 at T, c1 at T+1, c2 at
        // T+2.
        clock = clock.addSecs(1);
    }
    EXPECT_EQ(cache.objectCount(), 3);
    // Using the first makes the second the least recently used.
    ASSERT_TRUE(cache.cachedFile(urls[0]));
    // The path is noted now, because the entry that holds the file name is gone after the
    // eviction.
    const QString secondFile = QDir(cache.folder()).filePath(cache.entry(urls[1])->fileName);
    clock = clock.addSecs(1);
    urls << covers.url(QStringLiteral("/c3.jpg"));
    // The fourth file breaks the cap of three. c0 was used again at T+3, so c1 from T+1 is the
    // oldest, and both its entry and its file must go.
    test_support::waitFor(cache.getFile(urls.last()));
    EXPECT_EQ(cache.objectCount(), 3);
    EXPECT_FALSE(cache.entry(urls[1]));
    EXPECT_FALSE(QFileInfo::exists(secondFile));
    EXPECT_TRUE(cache.entry(urls[0]));

    // The index survives a restart; seven days unused and an entry is dropped.
    cache.saveIndex();
    // The clock stood at T+4 and is now at T+604802. c2, last used at T+2, is exactly 604800
    // seconds old, and an entry of exactly that age is still kept.
    clock = clock.addSecs(604800 - 2);
    {
        CoverFileCache reopened(config);
        EXPECT_EQ(reopened.objectCount(), 3);
        EXPECT_EQ(reopened.trackedFileNames().size(), 3);
    }
    // One second more puts c2 at 604801 seconds and over the limit, while c0 from T+3 has just
    // reached 604800 and stays.
    clock = clock.addSecs(1);
    CoverFileCache later(config);
    // c2 was last used longest ago.
    EXPECT_EQ(later.objectCount(), 2);
    EXPECT_FALSE(later.entry(urls[2]));
}

// Checks that a broken address is removed from the cache once, however many views fail on it.
TEST_F(CoverTest, FailuresEvictOncePerRun) {
    CoverServer covers;
    QStringList removed;
    // Replaces the removal step with a recorder, so the test can count evictions.
    BookCoverCacheManager::removeFileImpl = [&removed](const QString& url) { removed << url; };
    const QString missing = covers.url(QStringLiteral("/missing.jpg"));
    EXPECT_THROW(test_support::waitFor(BookCoverCacheManager::instance()->getFile(missing)), std::runtime_error);

    CachedBookCover a, b;
    auto* error = new QWidget;
    error->setObjectName(QStringLiteral("err"));
    a.setErrorView(error);
    for (CachedBookCover* v : {&a, &b}) {
        v->setCoverSize(60, 90);
        v->setCoverUrl(missing);
    }
    // Both views have to fail before counting; otherwise a second eviction could still arrive
    // after the check.
    ASSERT_TRUE(spinUntil([&] { return a.state() == CoverImageStore::State::Failed && b.state() == CoverImageStore::State::Failed; }));
    EXPECT_FALSE(error->isHidden());
    BookCoverCacheManager::evictOnce(missing);
    // Two failed views and one direct call add up to a single removal.
    EXPECT_EQ(removed, QStringList{missing});

    // The peer cache keeps its own set; clearAll lets a URL be evicted again.
    QStringList peerRemoved;
    PeerBookCoverCacheManager::removeFileImpl = [&peerRemoved](const QString& url) { peerRemoved << url; };
    PeerBookCoverCacheManager::evictOnce(missing);
    PeerBookCoverCacheManager::evictOnce(missing);
    // The first two calls count as one. Clearing forgets which addresses were handled, so the
    // third call counts again and the total is two.
    test_support::waitFor(PeerBookCoverCacheManager::clearAll());
    PeerBookCoverCacheManager::evictOnce(missing);
    EXPECT_EQ(peerRemoved.size(), 2);
    EXPECT_EQ(test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes()), 0);
}

TEST_F(CoverTest, CoverViewLoadsDecodesAndFallsBack) {
    CoverServer covers;
    const QString base = covers.url(QString());
    for (const QString& api : {base + QStringLiteral("/"), base}) {
        // The second round asks for the same cover. Without this it would find the picture in
        // memory and not pass through Loading.
        CoverImageStore::instance().clearMemory();
        // The lambda keeps its own copy of api, since the store may still hold it after the loop
        // variable is gone.
        CoverImageStore::instance().setApiBaseUrl([api] { return api; });
        CachedBookCover view;
        view.setCoverSize(60, 90);
        view.setCoverUrl(QStringLiteral("/api/books/7/cover"));
        EXPECT_EQ(view.state(), CoverImageStore::State::Loading);
        ASSERT_TRUE(spinUntil([&] { return view.state() == CoverImageStore::State::Ready; }));
        EXPECT_EQ(covers.server.requests().last().target, QStringLiteral("/api/books/7/cover"));
        // Decoded at the displayed width (device pixel ratio 1 offscreen).
        const auto found = CoverImageStore::instance().lookup(view.spec(), 1.0);
        // The served picture is 120 x 180 and is decoded at half size, so memory holds only the
        // pixels that are shown.
        EXPECT_EQ(found.pixmap.width(), 60);
        EXPECT_EQ(found.pixmap.height(), 90);
    }

    EXPECT_DOUBLE_EQ(CoverImageStore::fallbackIconSize({60, 90}), 24);
    // A zero height gives 32, so the icon does not shrink to nothing with the cover.
    EXPECT_DOUBLE_EQ(CoverImageStore::fallbackIconSize({60, 0}), 32);
    // A spec without a size still gets a bounded width: 600 at a pixel ratio of 2.
    EXPECT_EQ(CoverImageStore::decodeWidth(CoverSpec{}, 2.0), 600);
    CompactBookCover compact(QString(), 44, QStringLiteral("Dune"));
    // Only the width is given. The height follows from the 2:3 shape of a cover: 44 x 3 / 2 = 66.
    EXPECT_EQ(compact.cover()->size(), QSize(44, 66));
    EXPECT_EQ(compact.cover()->accessibleName(), QStringLiteral("Dune"));

    // No cover: the tappable fallback.
    int taps = 0;
    CachedBookCover none;
    none.setCoverSize(60, 90);
    none.setOnTap([&taps] { ++taps; });
    none.setCoverUrl(QString());
    none.show();
    // Despite its name this is a release event. A release inside the view is enough to count as a
    // tap, with no press sent before it.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&none, &press);
    EXPECT_EQ(taps, 1);

    // A missing file shows the error view and evicts nothing.
    QStringList removed;
    // A local path has no entry in the download cache, so its failure must not reach the removal
    // step.
    BookCoverCacheManager::removeFileImpl = [&removed](const QString& url) { removed << url; };
    CachedBookCover file;
    auto* error = new QWidget;
    file.setErrorView(error);
    file.setCoverUrl(root.filePath(QStringLiteral("nope.jpg")));
    ASSERT_TRUE(spinUntil([&] { return file.state() == CoverImageStore::State::Failed; }));
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(CoverTest, DecodedMemoryStaysUnderItsCap) {
    CoverServer covers;
    // The arithmetic: 120 x 180 x 4 bytes = 86400. The cap of 368640 bytes holds four covers
    // (345600) but not five (432000), while the forty requested would need 3456000.
    CoverImageStore& store = CoverImageStore::instance();
    // One 120 x 180 cover decodes to about 84 KiB: four fit, not forty.
    store.setMemoryCap(4 * 90 * 1024);
    for (int i = 0; i < 40; ++i) {
        const CoverSpec spec{.coverUrl = covers.url(QStringLiteral("/m%1.jpg").arg(i)), .size = {120, 180}};
        // The result is ignored; the call is made to start the load.
        store.lookup(spec, 1.0);
    }
    // This counts requests that reached the server, not finished pictures. The pause after it
    // gives the last answers time to be decoded and stored before memory is measured.
    ASSERT_TRUE(spinUntil([&] {
        int settled = 0;
        for (int i = 0; i < 40; ++i) {
            const CoverSpec spec{.coverUrl = covers.url(QStringLiteral("/m%1.jpg").arg(i)), .size = {120, 180}};
            settled += covers.server.count(QStringLiteral("/m%1.jpg").arg(i)) > 0 ? 1 : 0;
        }
        return settled == 40;
    }));
    test_support::spinFor(std::chrono::milliseconds(300));
    // Without this check an empty store would pass the one for the cap.
    EXPECT_GT(store.memoryBytes(), 0);
    EXPECT_LE(store.memoryBytes(), store.memoryCap());
    // The store is shared by the whole process, so the tiny cap must not stay in force for the
    // tests after this one.
    store.setMemoryCap(64 * 1024 * 1024);
}

TEST_F(CoverTest, OrphanSweep) {
    // Asks the replaceable function for the folder, so the test fills the same one the sweep will
    // look at. The end of the test swaps that function for one naming an absent folder.
    const QString dir = BookCoverCacheManager::cacheDirectoryImpl();
    QDir().mkpath(dir + QStringLiteral("/sub"));
    auto make = [&](const QString& name, int ageSeconds) {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1000, 'x'));
        // The content has to reach the disk before the time is set. A write left in the buffer
        // until closing would give the file the current time and make it look new.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        return path;
    };
    // Four files, four cases: old and unknown, unknown but only a minute old, old but tracked, and
    // old inside a subfolder. Only the first may be removed.
    const QString old = make(QStringLiteral("old.jpg"), 7200);
    const QString fresh = make(QStringLiteral("fresh.jpg"), 60);
    const QString tracked = make(QStringLiteral("tracked.jpg"), 7200);
    const QString nested = make(QStringLiteral("sub/deep.jpg"), 7200);
    // With no tracked names at all, any file would look like an orphan. The sweep then deletes
    // nothing, so an index that is empty or not loaded does not cost the whole cache.
    BookCoverCacheManager::trackedFileNamesImpl = [] { return QSet<QString>(); };
    EXPECT_EQ(test_support::waitFor(BookCoverCacheManager::sweepOrphanFiles()), 0);
    EXPECT_TRUE(QFileInfo::exists(old));
    BookCoverCacheManager::trackedFileNamesImpl = [] { return QSet<QString>{QStringLiteral("tracked.jpg")}; };
    // The sweep returns the bytes it freed: 1000 is exactly one file, old.jpg.
    EXPECT_EQ(test_support::waitFor(BookCoverCacheManager::sweepOrphanFiles()), 1000);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(tracked));
    EXPECT_TRUE(QFileInfo::exists(nested));
    // A folder that does not exist counts as nothing to sweep, not as an error.
    BookCoverCacheManager::cacheDirectoryImpl = [this] { return root.filePath(QStringLiteral("absent")); };
    EXPECT_EQ(test_support::waitFor(BookCoverCacheManager::sweepOrphanFiles()), 0);
}

TEST_F(CoverTest, PeerCacheTrimsOnlyPastOnePointOneTimesItsCap) {
    struct Cap {
        int mb, objects;
    };
    // The file count follows from the size at 25.6 files per megabyte, which is 40 KiB a file: 50
    // x 1024 / 40 = 1280.
    for (const Cap c : {Cap{50, 1280}, Cap{100, 2560}, Cap{200, 5120}, Cap{500, 12800}})
        EXPECT_EQ(PeerBookCoverCacheManager::_fileCountCap(c.mb), c.objects);
    test_support::waitFor(PeerBookCoverCacheManager::configure(50));
    EXPECT_EQ(PeerBookCoverCacheManager::instance()->config().maxObjects, 1280);
    EXPECT_EQ(test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes()), 0);

    const QString dir = test_support::waitFor(PeerBookCoverCacheManager::cacheDirectory());
    EXPECT_EQ(dir, cover_cache::root() + QStringLiteral("/peerBookCoversCache"));
    const qint64 cap = 100LL * 1048576;
    const qint64 limit = 115343360;  // exactly 1.1 x the cap
    // Compared in whole numbers, because 1.1 has no exact binary form and the test is about a
    // single byte.
    ASSERT_EQ(limit * 10, cap * 11);
    // Twelve sparse files, the oldest first, summing to exactly 1.1 x the cap.
    auto fill = [&](qint64 total) {
        // Emptied first, so the bytes on disk are exactly the total asked for.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/a"));
        const qint64 each = total / 12;
        QStringList paths;
        for (int i = 0; i < 12; ++i) {
            // Odd numbers go into a subfolder, so measuring and trimming only come out right if
            // they look below the top folder.
            const QString path = dir + (i % 2 ? QStringLiteral("/a/") : QStringLiteral("/")) + QString::number(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            // The division leaves a remainder, which the last file takes. For the limit, 115343360
            // / 12 is 9611946 with 8 left over, so file 11 has 9611954 bytes. resize sets the
            // length without writing that much data.
            f.resize(i == 11 ? total - each * 11 : each);
            // File 0 is the oldest and the steps are ten seconds, so the order of age is the order
            // in paths.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-10000 + i * 10), QFileDevice::FileModificationTime);
            paths << path;
        }
        return paths;
    };
    for (const int mb : {100}) {
        // Configured before the files are made, so enforceCapFromDisk is the call that meets them.
        test_support::waitFor(PeerBookCoverCacheManager::configure(mb));
        fill(limit);
        test_support::waitFor(PeerBookCoverCacheManager::enforceCapFromDisk());
        // Exactly at the limit nothing is removed; trimming starts only beyond it.
        EXPECT_EQ(test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes()), limit);

        const QStringList paths = fill(limit + 1);
        test_support::waitFor(PeerBookCoverCacheManager::enforceCapFromDisk());
        const qint64 after = test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes());
        // Once started, trimming goes down to the cap, not just below the limit. One file less
        // leaves 105731415 bytes, still above 104857600; the second brings it to 96119469 and it
        // stops.
        EXPECT_LE(after, cap);
        // One twelfth of 1.1 x the cap is 0.092 x the cap: two files go, the two oldest.
        EXPECT_FALSE(QFileInfo::exists(paths[0]));
        EXPECT_FALSE(QFileInfo::exists(paths[1]));
        EXPECT_TRUE(QFileInfo::exists(paths[2]));
        EXPECT_EQ(after, limit + 1 - ((limit + 1) / 12) * 2);
    }
    // Between the cap and 1.1 x the cap nothing is touched.
    fill(cap + cap / 20);
    // The folder now holds 1.05 times the cap, or 110100480 bytes. This time configure itself runs
    // with the files in place and must leave them alone.
    test_support::waitFor(PeerBookCoverCacheManager::configure(100));
    EXPECT_EQ(test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes()), cap + cap / 20);
    test_support::waitFor(PeerBookCoverCacheManager::clearAll());
    EXPECT_EQ(test_support::waitFor(PeerBookCoverCacheManager::diskSizeBytes()), 0);
}

// A new cover for the same book has the same path, so the view gets no new address and has to
// notice the change of content.
TEST_F(CoverTest, AViewOfACoverFileShowsItsNewPicture) {
    auto picker = std::make_shared<FakePicker>();
    CoverCameraHelper::setFilePicker(picker);
    picker->path = write(QStringLiteral("red.png"), encoded(solid(100, 150, QColor(220, 0, 0)), "PNG"));
    const auto path = test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("42")));
    ASSERT_TRUE(path);
    CachedBookCover view;
    view.setCoverSize(60, 90);
    view.setCoverUrl(*path);
    ASSERT_TRUE(spinUntil([&] { return view.state() == CoverImageStore::State::Ready; }));
    // Looks the picture up anew at each call and reads the middle of the 60 x 90 result, so a
    // replaced picture is seen.
    auto centre = [&] { return CoverImageStore::instance().lookup(view.spec(), 1.0).pixmap.toImage().pixel(30, 45); };
    EXPECT_GT(qRed(centre()), 180);
    picker->path = write(QStringLiteral("blue.png"), encoded(solid(100, 150, QColor(0, 0, 220)), "PNG"));
    // The second pick goes only through the helper; nothing is called on the view.
    test_support::waitFor(CoverCameraHelper::pickFromGalleryAndSave(QStringLiteral("42")));
    // Ready alone is not enough, as the view may still be Ready with the old red picture. The
    // colour shows which one it holds.
    ASSERT_TRUE(spinUntil([&] {
        return view.state() == CoverImageStore::State::Ready && qBlue(centre()) > 180;
    }));
}

TEST_F(CoverTest, FetchesRunAtMostTheLimitAtATime) {
    // A server that holds every request until the test lets them go.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    int peak = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                // A connection counts once its header block has ended with a blank line, and only
                // once, even if more data arrives.
                if (!s->readAll().contains("\r\n\r\n") || held.contains(s)) return;
                held.append(s);
                // held contains the requests waiting at this moment, so its largest size is the
                // number of fetches that ran together.
                peak = std::max(peak, int(held.size()));
            });
        }
    });
    const QByteArray image = encoded(solid(10, 15), "JPG");
    auto release = [&] {
        // The list is emptied before the answers go out, so requests that follow form a new batch
        // and are not mixed with those being answered.
        for (QTcpSocket* s : std::exchange(held, {})) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(image.size()) +
                     "\r\nConnection: close\r\n\r\n" + image);
            // Closes after the pending bytes are sent. Together with "Connection: close" this
            // makes the next fetch open a new connection, which held then counts separately.
            s->disconnectFromHost();
        }
    };
    CoverFileCache::Config config;
    config.key = QStringLiteral("limitTest");
    config.parentDir = cover_cache::root();
    config.maxConcurrentFetches = 3;
    CoverFileCache cache(config);
    // Only fetches that deliver a file are counted. A failed one would keep done below eight and
    // let the wait run out.
    int done = 0;
    // Eight fetches are requested at once with a limit of three, so five have to wait for a free
    // place.
    for (int i = 0; i < 8; ++i)
        cache.fetch(QStringLiteral("http://127.0.0.1:%1/c%2.jpg").arg(server.serverPort()).arg(i), &server,
                    [&done](std::optional<QString> path) { done += path ? 1 : 0; });
    ASSERT_TRUE(spinUntil([&] {
        // Batches of three are released, then three more. The last two never make three, so the
        // second condition lets them go: 6 done + 2 held = 8. Without it the test would hang
        // there.
        if (held.size() == 3 || (done + held.size() == 8 && !held.isEmpty())) release();
        return done == 8;
    }));
    // Exactly three: more would break the limit, fewer would mean the fetches do not use it.
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(cache.objectCount(), 8);
}

}  // namespace
