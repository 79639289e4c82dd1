/*
 * Translates between the core's text answers and PeerDeltaOutcome, in both directions.
 */
#include "backends/peer_catalogue_backend.h"

PeerDeltaOutcome PeerDeltaOutcome::fromCoreText(const QString& text) {
    // "applied:3" gives 3; a count that is not a number gives 0.
    if (text.startsWith(QLatin1String("applied:"))) return appliedChanges(text.section(QLatin1Char(':'), 1).toInt());
    if (text == QLatin1String("not_modified")) return unchanged();
    if (text == QLatin1String("reset_required") || text.startsWith(QLatin1String("reset_required:"))) {
        bool ok = false;
        // "reset_required:42" gives cursor 42; a bare "reset_required" has an empty section, so
        // the conversion fails and no cursor is set.
        const qint64 at = text.section(QLatin1Char(':'), 1).toLongLong(&ok);
        // Only a cursor past the start names a point to resume from.
        return resetRequired(ok && at > 0 ? std::optional<int64_t>(at) : std::nullopt);
    }
    // Unrecognised text, even empty, is kept whole as the failure, so coreText returns it
    // unchanged.
    return failed(text);
}

QString PeerDeltaOutcome::coreText() const {
    switch (kind) {
        case Kind::Applied:
            return QStringLiteral("applied:%1").arg(applied);
        case Kind::Unchanged:
            return QStringLiteral("not_modified");
        case Kind::ResetRequired:
            return cursor ? QStringLiteral("reset_required:%1").arg(*cursor) : QStringLiteral("reset_required");
        case Kind::Failed:
            break;
    }
    return failure;
}
