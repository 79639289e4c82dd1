#pragma once

// What account sync carries: the library's tables whose rows have a text id and an updated_at,
// in the order their rows can be merged (a row's references come before it). While this device
// is in an account, triggers note every changed row in account_changes until it is pushed.

#include <array>

namespace core {

class DbSession;

inline constexpr std::array<const char*, 6> kAccountLanes = {"books", "tags", "collections", "contacts", "copies",
                                                             "loans"};

// The schema step with this device's account, its pairing in progress and the change log.
void applyAccountStep(DbSession& session);

}  // namespace core
