/*
 * Writes a shared list to a file and passes it on, through the caller's share function when there
 * is one, otherwise through a save-as dialog. The file is written before either way out begins,
 * and the dialog path ends by copying its bytes to the chosen place. Failures leave as exceptions
 * through the awaited tasks, so the caller has to catch them.
 */
#include "screens/shared_lists/shared_list_sending.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "widgets/controls/dialog_outcome.h"

namespace shared_list_sending {

QCoro::Task<> shareYaml(QWidget* context, QString name, QString message, QRectF origin, QString text, ShareFile share) {
    const SharedListFile file = shared_list_file::write(name, message, origin, text);
    if (share) {
        co_await share(context, file);
    } else {
        co_await saveAs(context, file);
    }
}

void copyTo(const SharedListFile& file, const QString& destination) {
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error(source.errorString().toStdString());
    const QByteArray bytes = source.readAll();
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
    // QSaveFile writes beside the destination and replaces it in commit(). A short write skips the
    // commit, and leaving by the exception discards the partial data, so an existing file keeps
    // its old content.
    if (out.write(bytes) != bytes.size() || !out.commit()) throw std::runtime_error(out.errorString().toStdString());
}

QCoro::Task<> saveAs(QWidget* context, SharedListFile file) {
    // Not deleted on close: its chosen file is read after the answer.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("sharedListSaveDialog"));
    dialog->setWindowTitle(file.subject);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Shelvio lists (*.shelvio.yml *.yml *.yaml)"));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt gives an empty path when it can't determine the documents folder.
    if (folder.isEmpty()) folder = QDir::homePath();
    dialog->setDirectory(folder);
    dialog->selectFile(file.fileName);
    const std::optional<QString> chosen = co_await awaitChosenFile(dialog.data());
    if (!chosen) co_return;
    copyTo(file, *chosen);
}

}  // namespace shared_list_sending
