/*
 * Keeps one boolean in the preferences store, which reads as false until the tour has been marked
 * as seen.
 */
#include "services/wizard_service.h"

#include <QString>

#include "platform/preferences_store.h"

namespace {
const QString kSeenKey = QStringLiteral("has_seen_onboarding_tour_v1");
}

bool WizardService::hasSeenOnboardingTour() { return PreferencesStore::instance().getBool(kSeenKey).value_or(false); }

void WizardService::markOnboardingTourSeen() { PreferencesStore::instance().setBool(kSeenKey, true); }
