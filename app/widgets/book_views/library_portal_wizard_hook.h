#pragma once

// Where the portal wizard plugs in: the views that add a library portal or an own bookshop call
// the registered wizard; until one is registered they offer no add action.

#include <functional>

class QWidget;

enum class PortalWizardKind { library, bookshop };

// Opens the wizard over `context`'s window; it stores what it makes through the settings store.
using LibraryPortalWizard = std::function<void(QWidget* context, PortalWizardKind kind)>;

namespace library_portal_wizard {

void setWizard(LibraryPortalWizard wizard);
// Null when none is registered.
const LibraryPortalWizard& wizard();

}  // namespace library_portal_wizard
