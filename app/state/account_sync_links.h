#pragma once

// What an account sync brings beyond rows, taken up by the holders it belongs to: the library's
// name, as another device of the account set it, becomes this library's chosen name; the
// account's directory registration, once the core uses it, is taken up by the directory holder
// in place of this device's own.

class AccountSyncProvider;
class HubDirectoryProvider;
class ThemeProvider;

namespace account_sync_links {

// The holders outlive `account`'s signals; either may be null.
void follow(AccountSyncProvider& account, ThemeProvider* settings, HubDirectoryProvider* hub);

}  // namespace account_sync_links
