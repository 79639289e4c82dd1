/*
 * Keeps the one registered wizard in a function-local static, built on first use, so setWizard()
 * may run during static initialisation.
 */
#include "widgets/book_views/library_portal_wizard_hook.h"

namespace {

LibraryPortalWizard& registered() {
    static LibraryPortalWizard wizard;
    return wizard;
}

}  // namespace

namespace library_portal_wizard {

void setWizard(LibraryPortalWizard wizard) { registered() = std::move(wizard); }

const LibraryPortalWizard& wizard() { return registered(); }

}  // namespace library_portal_wizard
