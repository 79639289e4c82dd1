/*
 * Picks a unit for a size, rounds the number and puts it into the translated pattern for that
 * unit.
 */
#include "utils/size_text.h"

namespace size_text {

namespace {

QString withUnit(const TranslateFn& translate, const QString& key, const char* english, const QString& number) {
    // An empty lookup or a pattern without {size} falls back to the English one, so the number is
    // not lost.
    QString pattern = translate ? translate(key) : QString();
    if (!pattern.contains(QLatin1String("{size}"))) pattern = QLatin1String(english);
    return pattern.replace(QLatin1String("{size}"), number);
}

}  // namespace

QString megabytes(const TranslateFn& translate, const QString& number) {
    return withUnit(translate, QStringLiteral("size_megabytes"), "{size} MB", number);
}

QString bytes(const TranslateFn& translate, int64_t size) {
    if (size < 1024) return withUnit(translate, QStringLiteral("size_bytes"), "{size} B", QString::number(size));
    // 1,572,864 gives "1.5 MB"; 1,048,575 is still under the limit and gives "1024.0 KB".
    if (size >= 1'048'576) return megabytes(translate, QString::number(static_cast<double>(size) / 1'048'576.0, 'f', 1));
    return withUnit(translate, QStringLiteral("size_kilobytes"), "{size} KB",
                    QString::number(static_cast<double>(size) / 1024.0, 'f', 1));
}

}  // namespace size_text
