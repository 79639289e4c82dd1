/*
 * Turns a caught exception into a sentence for the user. HTTP errors are sorted by kind into a
 * sentence key, whose words are looked up and then filled with the host and, for a refusal, the
 * status code. Other exceptions, and a null pointer, go to the general error text instead.
 */
#include "widgets/messages/readable_error.h"

#include <QHash>
#include <QUrl>

#include "platform/http_types.h"
#include "services/translation_service.h"
#include "utils/errors.h"

namespace readable_error {

namespace {

// The English sentences, for a process that has not loaded its translation files.
QString builtInSentence(const QString& key) {
    // Built on the first call and shared afterwards. The placeholders stay in the text, since the
    // caller fills them in.
    static const QHash<QString, QString> sentences{
        {QStringLiteral("error_server_unreachable"),
         QStringLiteral("The server at {host} could not be reached. Check that it is running and that its address is right.")},
        {QStringLiteral("error_server_timeout"), QStringLiteral("The server at {host} took too long to answer. Try again in a moment.")},
        {QStringLiteral("error_server_certificate"), QStringLiteral("The certificate of the server at {host} could not be trusted.")},
        {QStringLiteral("error_request_cancelled"), QStringLiteral("The request to {host} was cancelled.")},
        {QStringLiteral("error_server_refused"), QStringLiteral("The server at {host} refused the request (status {status}).")},
        {QStringLiteral("error_server_bad_answer"), QStringLiteral("The answer of the server at {host} could not be read.")},
    };
    // An unlisted key comes back unchanged, so the result is never empty for a key that has no
    // sentence.
    return sentences.value(key, key);
}

QString httpSentence(const HttpError& e, const TranslateFn& translate) {
    const QUrl url = e.request().url();
    // QUrl reports -1 when the URL names no port, and the host then stands alone; with port 8080,
    // ":8080" is appended.
    const QString host = url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
    const QString english = QStringLiteral("en");
    auto text = [&](const char* key) {
        const QString k = QLatin1String(key);
        // With no translator the key itself is used, which makes the comparison below fall through
        // to English.
        QString words = translate ? translate(k) : k;
        // A lookup that does not know the sentence gives its key: the English one then.
        if (words == k) words = TranslationService::translateByLocale(english, k);
        // Reached with the key still in hand only when the English lookup did not know it either.
        if (words == k) words = builtInSentence(k);
        return words.replace(QLatin1String("{host}"), host);
    };
    switch (e.kind()) {
        case HttpErrorKind::ConnectionError:
            return text("error_server_unreachable");
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
            return text("error_server_timeout");
        case HttpErrorKind::BadCertificate:
            return text("error_server_certificate");
        case HttpErrorKind::Cancel:
            return text("error_request_cancelled");
        case HttpErrorKind::BadResponse:
            // A bad response may carry no response object; there is no status to show then, so the
            // unreadable-answer sentence is used.
            if (e.response())
                return text("error_server_refused").replace(QLatin1String("{status}"), QString::number(e.response()->statusCode));
            return text("error_server_bad_answer");
        case HttpErrorKind::Unknown:
            break;
    }
    return text("error_server_bad_answer");
}

}  // namespace

QString sentence(const std::exception_ptr& error, const TranslateFn& translate) {
    try {
        // Rethrowing is how the pointer's type is recovered. A null pointer must be skipped, as
        // rethrowing it is undefined behaviour.
        if (error) std::rethrow_exception(error);
    } catch (const HttpError& e) {
        return httpSentence(e, translate);
    } catch (...) {
    }
    return errorText(error);
}

}  // namespace readable_error
