#pragma once

// decodeImportText for a file read piece by piece: the same text (a leading UTF-8 byte-order
// mark dropped; UTF-8 when the whole file is well-formed UTF-8, else Windows-1252) without
// holding the file in memory. The encoding is settled by a first pass over the bytes.

#include <memory>
#include <optional>

#include <QString>

class QFile;

class ImportTextFile final {
public:
    // Throws std::runtime_error when the file cannot be read.
    explicit ImportTextFile(QString path);

    bool isUtf8() const { return _utf8; }

    // One pass over the text, a piece at a time.
    class Cursor final {
    public:
        ~Cursor();
        Cursor(Cursor&&) noexcept;
        // The next piece of text; nothing at the end of the file.
        std::optional<QString> next();

    private:
        friend class ImportTextFile;
        Cursor(std::unique_ptr<QFile> file, bool utf8);
        std::unique_ptr<QFile> _file;
        bool _utf8;
        QByteArray _carry;
    };
    Cursor open() const;

private:
    QString _path;
    bool _utf8 = true;
};
