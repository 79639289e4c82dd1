/*
 * Builds the navigation texts afresh on each call, so a coroutine body can get them without
 * holding a string literal.
 */
#include "navigation/route_texts.h"

QString kScanRoute() { return QStringLiteral("/scan"); }
QString kAddRoute() { return QStringLiteral("/books/add"); }
QString kSearchRoute() { return QStringLiteral("/search/external"); }
QString kBooksPrefix() { return QStringLiteral("/books/"); }
QString kIsbnKey() { return QStringLiteral("isbn"); }
