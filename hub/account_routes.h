#pragma once

#include "hub_http.h"

#include <memory>

namespace core {
class Database;
}

namespace hub {

class AccountStore;

// Registers the account-sync routes (account_routes.cpp tells the protocol) over a store on the
// hub's database connection (hub_sql.h); the store lives as long as the returned handle.
std::shared_ptr<AccountStore> registerAccountRoutes(http::Server& server, core::Database& db);
void registerAccountRoutes(http::Server& server, AccountStore& accounts);

}  // namespace hub
