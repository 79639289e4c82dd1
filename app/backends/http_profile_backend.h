#pragma once

// The profile kept by a core server.

#include "backends/backends.h"
#include "backends/profile_backend.h"

class HttpProfileBackend final : public ProfileBackend {
public:
    explicit HttpProfileBackend(Backends::Send send) : _transport(std::move(send)) {}

    QCoro::Task<LibraryConfig> getLibraryConfig() override;
    QCoro::Task<QString> updateProfile(ProfileUpdate update) override;
    QCoro::Task<LibrarySetup> setup(QString libraryName) override;
    QCoro::Task<QString> getMcpConfig() override;

private:
    Backends::Send _transport;
};
