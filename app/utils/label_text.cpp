#include "utils/label_text.h"

namespace label_text {

QString labelled(const TranslateFn& translate, const QString& label, const QString& value) {
    static const QString kLabel = QStringLiteral("{label}");
    static const QString kValue = QStringLiteral("{value}");
    QString pattern = translate ? translate(QStringLiteral("label_value")) : QString();
    if (!pattern.contains(kLabel) || !pattern.contains(kValue)) pattern = QStringLiteral("{label}: {value}");
    // One pass over the pattern, so braces inside the label or the value stay as typed.
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern.mid(i, kLabel.size()) == kLabel) {
            out += label;
            i += kLabel.size();
        } else if (pattern.mid(i, kValue.size()) == kValue) {
            out += value;
            i += kValue.size();
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace label_text
