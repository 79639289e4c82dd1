#pragma once

// The parts of the account routes, each in its own file, registered by
// registerAccountRoutes() in the order their patterns must be tried.

namespace core::http {

class RouteTable;

// Contacts, loans and sales.
void registerLendingRoutes(RouteTable& table);
// /api/config, /api/profile, /api/setup and /api/library/config.
void registerProfileRoutes(RouteTable& table);
// The user's gamification status and goal, and the leaderboard.
void registerGamificationRoutes(RouteTable& table);
// Each game's best score, for the connected libraries' leaderboards.
void registerGamesRoutes(RouteTable& table);
// Login, the logged-in user and the second factor (standalone server).
void registerAuthRoutes(RouteTable& table);
// The figures of the statistics views.
void registerStatisticsRoutes(RouteTable& table);
// Reset, export and import of the library's data.
void registerDataRoutes(RouteTable& table);

}  // namespace core::http
