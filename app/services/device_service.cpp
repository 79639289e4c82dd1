/*
 * Describes this installation through three optional values: version, system name and machine
 * fingerprint. Each getter goes through one lazily filled record, so the source runs at the first
 * request and its answer is reused. Exceptions from the source are logged in the getter and become
 * an empty optional.
 */
#include "services/device_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

namespace {

// A file that cannot be opened gives the same empty string as an empty file, which lets the caller
// fall back to another path.
QString readTrimmed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString osReleaseValue(const QString& name) {
    for (const QString& path : {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            // The "=" is part of the test, so asking for VERSION does not stop at VERSION_ID=.
            if (!line.startsWith(name + u'=')) continue;
            QString value = line.mid(name.size() + 1);
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.at(0))) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
        // The first file that opens decides, even if it lacks the name; the second path serves
        // only when the first cannot be read.
        return {};
    }
    return {};
}

}  // namespace

DeviceService::DeviceService(DeviceInfoSource source) : _source(std::move(source)) {}

DeviceInfo DeviceService::linuxDeviceInfo() {
    const QString machineId = readTrimmed(QStringLiteral("/etc/machine-id"));
    return DeviceInfo{QCoreApplication::applicationVersion(), QString(), osReleaseValue(QStringLiteral("PRETTY_NAME")),
                      machineId.isEmpty() ? readTrimmed(QStringLiteral("/var/lib/dbus/machine-id")) : machineId};
}

const DeviceInfo& DeviceService::info() {
    // If the source throws, _info stays unset and the next call tries again.
    if (!_info) _info = _source();
    return *_info;
}

std::optional<QString> DeviceService::getAppVersion() {
    try {
        const DeviceInfo& device = info();
        QString version = device.version;
        // Version "1.2.0" with build "45" gives "1.2.0+45"; the Linux source leaves the build
        // empty, so no "+" is added.
        if (!device.buildNumber.isEmpty()) version += u'+' + device.buildNumber;
        if (version.isEmpty()) return std::nullopt;
        return version.left(32);
    } catch (const std::exception& e) {
        qWarning().noquote() << "DeviceService.getAppVersion error: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<QString> DeviceService::getDeviceModel() {
    try {
        return info().prettyName;
    } catch (const std::exception& e) {
        qWarning().noquote() << "DeviceService.getDeviceModel error: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<QString> DeviceService::getDeviceFingerprint() {
    try {
        const QString& machineId = info().machineId;
        if (machineId.isEmpty()) return std::nullopt;
        // Callers get the 64 hex digits of the hash, not the machine id itself.
        return _sha256(machineId);
    } catch (const std::exception& e) {
        qWarning().noquote() << "DeviceService.getDeviceFingerprint error: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QString DeviceService::_sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
