#include "import_text_file.h"

#include <stdexcept>

#include <QByteArray>
#include <QFile>

#include "corewire/wire_reader.h"
#include "import_sources.h"

namespace {

constexpr qint64 kChunk = 1 << 20;

std::unique_ptr<QFile> openAt(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        throw std::runtime_error((QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file->errorString())
                                     .toStdString());
    }
    // A byte-order mark counts only on a file longer than the mark itself.
    if (file->size() > 2 && file->peek(3) == QByteArray("\xEF\xBB\xBF", 3)) file->read(3);
    return file;
}

// Where the bytes can be cut without splitting a UTF-8 sequence: before a trailing lead byte
// whose sequence is not complete yet.
qsizetype safeCut(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte
        const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

// The next run of bytes cut at a sequence boundary; what is cut off waits in `carry`.
std::optional<QByteArray> nextBytes(QFile& file, QByteArray& carry) {
    while (!file.atEnd()) {
        QByteArray data = carry + file.read(kChunk);
        const qsizetype cut = safeCut(data);
        carry = data.mid(cut);
        data.truncate(cut);
        if (!data.isEmpty()) return data;
    }
    return std::nullopt;
}

}  // namespace

ImportTextFile::ImportTextFile(QString path) : _path(std::move(path)) {
    const auto file = openAt(_path);
    QByteArray carry;
    bool valid = true;
    while (valid) {
        const auto bytes = nextBytes(*file, carry);
        if (!bytes) break;
        valid = corewire::isValidUtf8(bytes->constData(), static_cast<size_t>(bytes->size()));
    }
    _utf8 = valid && carry.isEmpty();
}

ImportTextFile::Cursor ImportTextFile::open() const { return Cursor(openAt(_path), _utf8); }

ImportTextFile::Cursor::Cursor(std::unique_ptr<QFile> file, bool utf8) : _file(std::move(file)), _utf8(utf8) {}
ImportTextFile::Cursor::~Cursor() = default;
ImportTextFile::Cursor::Cursor(Cursor&&) noexcept = default;

std::optional<QString> ImportTextFile::Cursor::next() {
    if (_utf8) {
        const auto bytes = nextBytes(*_file, _carry);
        if (!bytes) return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    if (_file->atEnd()) return std::nullopt;
    const QByteArray bytes = _file->read(kChunk);
    if (bytes.isEmpty()) return std::nullopt;
    return import_sources::decodeWindows1252(bytes);
}
