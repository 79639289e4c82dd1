#pragma once

#include "hub_http.h"

#include <filesystem>
#include <memory>

namespace hub {

class AccountStore;

// Registers the account-sync routes (account_routes.cpp tells the protocol) over a store on the
// hub's database file; the store lives as long as the returned handle.
std::shared_ptr<AccountStore> registerAccountRoutes(http::Server& server, const std::filesystem::path& dbPath);
void registerAccountRoutes(http::Server& server, AccountStore& accounts);

}  // namespace hub
