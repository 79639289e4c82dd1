/*
 * Gathers the translation keys of the shell: the fixed ones first, then those of the navigation
 * tables and the notification titles.
 */
#include "widgets/shell/shell_text_keys.h"

#include "widgets/shell/nav_shell_items.h"
#include "widgets/shell/notification_popover.h"

namespace shell_keys {

QStringList all() {
    QStringList keys = {navigation, appSubtitle, openMenu,   back,         goToLibrary, editLibraryName,
                        quickActionsTitle, notificationsTitle, scanIsbn, searchOnline, navProfile, renameTitle,
                        renameHint, cancel,   save,        markAllRead,  notificationsEmpty, seeAll,
                        nav_shell::moreLabelKey()};
    const nav_shell::ModuleSwitches everything;
    for (const auto& item : nav_shell::buildNavItems(everything)) keys.append(item.labelKey);
    for (const auto& item : nav_shell::buildBottomNavItems(everything)) keys.append(item.labelKey);
    for (const auto& tile : nav_shell::moreSheetTiles(everything)) keys.append(tile.labelKey);
    for (const auto& entry : nav_shell::buildDrawerEntries(everything)) {
        // An entry without a label adds no key of its own, but its children are still read.
        if (!entry.labelKey.isEmpty()) keys.append(entry.labelKey);
        for (const auto& child : entry.children) keys.append(child.labelKey);
    }
    keys += notification_popover::titleKeys();
    // The same key can stand in several tables; its first occurrence keeps its place.
    keys.removeDuplicates();
    return keys;
}

}  // namespace shell_keys
