#pragma once

// The addresses behind the help centre's contact and documentation cards and the developer
// switch, read from the environment file with built-in defaults.

#include <QString>
#include <QUrl>

namespace help_links {

// SUPPORT_EMAIL, else the built-in support address.
QString supportAddress();
// "mailto:<support address>?subject=<subject, URI-encoded>".
QUrl supportMailto(const QString& subject, const QString& body = {});
// The French page (DOCS_URL_FR) for the language code "fr", the English one (DOCS_URL_EN)
// for any other.
QUrl docsUrlForLanguage(const QString& languageCode);
// SHOW_DEV_TOOLS is "true" in any case.
bool devToolsShown();

}  // namespace help_links
