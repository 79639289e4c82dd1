/*
 * Tries the system first and falls back to a dialog holding the address in a read-only field. The
 * dialog is shown without waiting for it, so the caller gets its false while the dialog is still
 * on screen.
 */
#include "widgets/controls/open_or_copy.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/url_opener.h"

namespace open_or_copy {

// A mail link such as "mailto:name?subject=x" gives just "name", since the query is not part of
// the path. Other links lose any user name and password, which thus reach neither the screen nor
// the clipboard.
QString addressOf(const QUrl& url) {
    if (url.scheme() == QLatin1String("mailto")) return url.path();
    return url.toString(QUrl::RemoveUserInfo);
}

bool open(QWidget* context, const QUrl& url, const TranslateFn& translate) {
    if (UrlOpener::current().open(url)) return true;
    // Without a translator the texts fall back to their keys.
    const TranslateFn tr = translate ? translate : TranslateFn([](const QString& k) { return k; });
    const bool mail = url.scheme() == QLatin1String("mailto");
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("cannotOpenDialog"));
    // Nothing keeps a pointer to the dialog, so it deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr(mail ? QStringLiteral("cannot_open_mail_title") : QStringLiteral("cannot_open_link_title")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* message = new QLabel(tr(mail ? QStringLiteral("cannot_open_mail_message") : QStringLiteral("cannot_open_link_message")), dialog);
    message->setObjectName(QStringLiteral("cannotOpenMessage"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* address = new QLineEdit(addressOf(url), dialog);
    address->setObjectName(QStringLiteral("cannotOpenAddress"));
    address->setReadOnly(true);
    address->setAccessibleName(message->text());
    layout->addWidget(address);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(tr(QStringLiteral("close")), dialog);
    close->setObjectName(QStringLiteral("cannotOpenClose"));
    close->setProperty("variant", QStringLiteral("text"));
    auto* copy = new QPushButton(tr(QStringLiteral("copy_address")), dialog);
    copy->setObjectName(QStringLiteral("cannotOpenCopy"));
    // Return copies the address, and the focus set after opening points to the same button.
    copy->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog is the connection's context, so the captured pointers are used only while it
    // lives.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, address] {
        if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(address->text());
        dialog->accept();
    });
    row->addWidget(close);
    row->addWidget(copy);
    layout->addLayout(row);
    dialog->open();
    copy->setFocus(Qt::OtherFocusReason);
    return false;
}

}  // namespace open_or_copy
