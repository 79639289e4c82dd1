#pragma once

// The application version, the operating system's name and a fingerprint of the machine, for
// the directory listing of this library.

#include <functional>
#include <optional>

#include <QString>

// What the platform says about this installation, read once.
struct DeviceInfo final {
    QString version;
    QString buildNumber;
    QString prettyName;
    QString machineId;
};

class DeviceService final {
public:
    using DeviceInfoSource = std::function<DeviceInfo()>;

    // The default source reads the application's version, /etc/os-release and /etc/machine-id.
    explicit DeviceService(DeviceInfoSource source = linuxDeviceInfo);

    std::optional<QString> getAppVersion();
    std::optional<QString> getDeviceModel();
    std::optional<QString> getDeviceFingerprint();

    static DeviceInfo linuxDeviceInfo();

private:
    const DeviceInfo& info();
    static QString _sha256(const QString& text);

    DeviceInfoSource _source;
    std::optional<DeviceInfo> _info;
};
