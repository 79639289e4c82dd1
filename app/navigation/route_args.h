#pragma once

// What the screens of the route table receive, read from a location's path values, query and
// extra. Screens registered for a route call these, so every screen reads its arguments the same
// way.

#include <optional>

#include <QString>
#include <QVariantMap>

#include "navigation/route_table.h"

class Book;

namespace route_args {

// The query value "tab" as an integer; 0 when absent or not a number.
int dashboardTab(const RouteMatch& match);
// 1 (discover) when the query value "tab" is "discover", else 0.
int networkTab(const RouteMatch& match);
// The path value "nodeId", percent-decoded once more; "" when absent.
QString directoryNodeId(const RouteMatch& match);
// A path value; "" when absent.
QString pathValue(const RouteMatch& match, const QString& name);

// The extra when it is a Book, a Book read from a map extra, otherwise nothing.
std::optional<Book> bookFromExtra(const RouteMatch& match);

struct AddBookArgs {
    std::optional<QString> isbn, collectionId, collectionName, shelfId, shelfName;
};
// Each from the map extra, else the query.
AddBookArgs addBookArgs(const RouteMatch& match);

struct ScanArgs {
    std::optional<QString> shelfId, shelfName, collectionId, collectionName;
    bool batch = false;
};
ScanArgs scanArgs(const RouteMatch& match);

struct LoansArgs {
    std::optional<QString> tab, status, sub;
};
LoansArgs loansArgs(const RouteMatch& match);

struct PeerBookListArgs {
    int id = 0;
    QString name, url;
    bool hasRelayCredentials = false;
    std::optional<QString> nodeId, caption, initialSearch;
};
// From the required map extra; throws ArgumentError when "id", "name" or "url" is missing.
PeerBookListArgs peerBookListArgs(const RouteMatch& match);

struct AccountScanArgs {
    QString title, instruction, token;
};
AccountScanArgs accountScanArgs(const RouteMatch& match);
// The map extra's "email".
std::optional<QString> accountJoinEmail(const RouteMatch& match);
// True when the query value "intent" is "share".
bool accountSyncShareIntent(const RouteMatch& match);

// The map extra's "bookTitle"; "" when absent.
QString bookCopiesTitle(const RouteMatch& match);

// The invitation payload: the map extra, else the decoded query value "d" (a decode failure is
// logged "Invite query param decode error: …"); nothing without either.
std::optional<QVariantMap> invitePayload(const RouteMatch& match);

// The extra when it holds a T; throws ArgumentError naming `what` otherwise.
template <typename T>
T requiredExtra(const RouteMatch& match, const char* what);

}  // namespace route_args

#include "navigation/route_args_impl.h"
