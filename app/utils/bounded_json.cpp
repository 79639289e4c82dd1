/*
 * Measures the raw bytes against the limits first and hands them to Qt's parser only when they
 * pass.
 */
#include "bounded_json.h"

#include <string_view>

QJsonDocument parseBoundedJson(const QByteArray& bytes, QJsonParseError* error, const corewire::JsonLimits& limits) {
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    const corewire::JsonRefusal refusal = corewire::jsonRefusal(text, limits);
    if (refusal == corewire::JsonRefusal::None) return QJsonDocument::fromJson(bytes, error);
    if (error) {
        error->error = refusal == corewire::JsonRefusal::TooDeep ? QJsonParseError::DeepNesting
                                                                 : QJsonParseError::DocumentTooLarge;
        // The refusal is a bare reason without a position, so the offset is set to 0.
        error->offset = 0;
    }
    return QJsonDocument();
}
