#pragma once

// Whether the onboarding tour has been seen.

class PreferencesStore;

class WizardService final {
public:
    WizardService() = delete;

    static bool hasSeenOnboardingTour();
    static void markOnboardingTourSeen();
};
