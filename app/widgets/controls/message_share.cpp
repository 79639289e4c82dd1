/*
 * Hands a text to the mail program as the body of a mailto link, and copies it to the clipboard
 * when the launch reports that nothing took it. The share coroutine waits for that answer before
 * it chooses.
 */
#include "widgets/controls/message_share.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QUrl>
#include <QUrlQuery>

#include "platform/url_opener.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

class MailMessageSharer final : public MessageSharer {
public:
    explicit MailMessageSharer(TranslateFn translate) : _translate(std::move(translate)) {}

    QCoro::Task<> share(QWidget* context, QString message, std::optional<QRectF>) override {
        QUrl mail(QStringLiteral("mailto:"));
        QUrlQuery query;
        // Encoded here so that an ampersand stays part of the text: a&b becomes a%26b and cannot
        // start a new query item.
        query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(message)));
        mail.setQuery(query);
        // The widget may be destroyed during the wait; the copy is still made then, and only the
        // notice is skipped.
        QPointer<QWidget> shownOn(context);
        const bool taken = co_await UrlOpener::current().launch(mail);
        if (taken) co_return;
        // Nothing here opens mail links: the text still reaches the user, on the clipboard.
        QGuiApplication::clipboard()->setText(message, QClipboard::Clipboard);
        const QString shown = _translate ? _translate(QStringLiteral("share_message_copied")) : QStringLiteral("share_message_copied");
        if (shownOn) AppSnackBar::info(shownOn, shown);
    }

private:
    TranslateFn _translate;
};

}  // namespace

std::shared_ptr<MessageSharer> makeMailMessageSharer(TranslateFn translate) {
    return std::make_shared<MailMessageSharer>(std::move(translate));
}
