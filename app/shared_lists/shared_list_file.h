#pragma once

// The file a shared list is sent as. It is written into a folder of this process that only
// this user may open (never under a predictable name in the shared temporary folder, where
// another user could have put a link in its place), and replaced there on each send.

#include <QRectF>
#include <QString>

struct SharedListFile {
    // Where the text was written, and the name it travels under ("<id>.shelvio.yml").
    QString path;
    QString fileName;
    // "Shelvio: " and the list's name.
    QString subject;
    QString message;
    // The control the send came from, in its window's coordinates.
    QRectF anchor;
};

namespace shared_list_file {

// Writes `text` as UTF-8 (no byte-order mark). Throws std::runtime_error when the folder or the
// file cannot be written.
SharedListFile write(const QString& name, const QString& message, const QRectF& anchor, const QString& text);
// The private folder (created on first use, mode 0700, removed when the process ends).
QString folder();

}  // namespace shared_list_file
