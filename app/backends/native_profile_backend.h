#pragma once

// The profile with the core in this process: its local server keeps the profile, the
// preferences stand in while that server cannot be reached, and the search sources' keys live
// in the secure store.

#include "backends/profile_backend.h"

class NativeProfileBackend final : public ProfileBackend {
public:
    QCoro::Task<LibraryConfig> getLibraryConfig() override;
    QCoro::Task<QString> updateProfile(ProfileUpdate update) override;
    QCoro::Task<LibrarySetup> setup(QString libraryName) override;
    QCoro::Task<QString> getMcpConfig() override;
};
