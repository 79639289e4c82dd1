/*
 * Looks up TXT attributes, names events, cuts names to fit a DNS label and holds the backend that
 * the process shares. Conflict names reuse the label cut with room reserved for their suffix, and
 * the shared backend is built on first use.
 */
#include "dns_sd.h"

#include "platform/dns_sd_avahi.h"

namespace {

constexpr int kDnsSdLabelBytes = 63;

std::shared_ptr<DnsSdBackend>& dnsSdSlot() {
    static std::shared_ptr<DnsSdBackend> backend = std::make_shared<AvahiDnsSd>();
    return backend;
}

}  // namespace

std::optional<QString> DnsSdEvent::attribute(const QString& key) const {
    // The first match wins when a key is announced twice.
    for (const auto& [k, v] : txt) {
        if (k == key) return v;
    }
    return std::nullopt;
}

QString dnsSdEventKindName(DnsSdEventKind kind) {
    switch (kind) {
        case DnsSdEventKind::Found: return QStringLiteral("serviceFound");
        case DnsSdEventKind::Resolved: return QStringLiteral("serviceResolved");
        case DnsSdEventKind::Lost: return QStringLiteral("serviceLost");
    }
    return QString();
}

QString fitDnsSdLabel(const QString& name, int reserveBytes) {
    const int budget = kDnsSdLabelBytes - reserveBytes;
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is one character: never split it.
        const qsizetype len = (name.at(i).isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const QString piece = name.mid(i, len);
        const int pieceBytes = static_cast<int>(piece.toUtf8().size());
        // Counted in UTF-8 bytes: forty "é" are 80 bytes, so with nothing reserved 31 of them stay
        // (62 bytes), as one more would make 64.
        if (bytes + pieceBytes > budget) break;
        out += piece;
        bytes += pieceBytes;
        i += len;
    }
    // A name that fits whole keeps its trailing spaces.
    if (out.size() == name.size()) return out;
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    return out;
}

QString dnsSdConflictName(const QString& name, int attempt) {
    const QString suffix = QStringLiteral(" (%1)").arg(attempt);
    return fitDnsSdLabel(name, static_cast<int>(suffix.toUtf8().size())) + suffix;
}

DnsSdBackend& DnsSdBackend::current() { return *dnsSdSlot(); }

void DnsSdBackend::setCurrent(std::shared_ptr<DnsSdBackend> backend) {
    dnsSdSlot() = backend ? std::move(backend) : std::make_shared<AvahiDnsSd>();
}
