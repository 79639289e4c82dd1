#pragma once

// The translation keys that the shell's views look up besides the entries of their tables.

#include <QStringList>

namespace shell_keys {

inline constexpr const char* navigation = "navigation";
inline constexpr const char* appSubtitle = "app_subtitle";
inline constexpr const char* openMenu = "tooltip_open_menu";
inline constexpr const char* back = "back";
inline constexpr const char* goToLibrary = "go_to_library";
inline constexpr const char* editLibraryName = "edit_library_name";
inline constexpr const char* quickActionsTitle = "quick_actions_title";
inline constexpr const char* notificationsTitle = "notifications_title";
inline constexpr const char* scanIsbn = "scan_isbn";
inline constexpr const char* searchOnline = "search_online";
inline constexpr const char* navProfile = "nav_profile";
inline constexpr const char* renameTitle = "rename_library_title";
inline constexpr const char* renameHint = "rename_library_hint";
inline constexpr const char* cancel = "cancel";
inline constexpr const char* save = "save";
inline constexpr const char* markAllRead = "notifications_mark_all_read";
inline constexpr const char* notificationsEmpty = "notifications_empty";
inline constexpr const char* seeAll = "notifications_see_all";

// Every key the shell, the app bar and the popover look up, their tables included.
QStringList all();

}  // namespace shell_keys
