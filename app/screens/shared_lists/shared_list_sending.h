#pragma once

// Sending a shared list as a file. Linux has no system share sheet: the list is written into the
// private folder (shared_list_file.h), then the user chooses where to save it; the clipboard is
// the sheet's other way out.

#include <functional>
#include <optional>

#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include "shared_lists/shared_list_file.h"

class QWidget;

namespace shared_list_sending {

// Hands the written file on; completes when that is done. Throws on a failure.
using ShareFile = std::function<QCoro::Task<>(QWidget* context, SharedListFile file)>;

// Writes the list ("Shelvio: " and the name as its subject, the message beside it) and hands
// it to `share` (unset: the save-as dialog). Failures reach the caller.
QCoro::Task<> shareYaml(QWidget* context, QString name, QString message, QRectF origin, QString text, ShareFile share = {});

// The save-as dialog, offering the file's own name; the file is copied where the user chose
// (replacing what was there only as a whole). Nothing happens when the dialog is cancelled.
QCoro::Task<> saveAs(QWidget* context, SharedListFile file);
// Copies `file` to `destination` through a save file. Throws on a failure.
void copyTo(const SharedListFile& file, const QString& destination);

}  // namespace shared_list_sending
