/*
 * Builds the text digit by digit, each one drawn evenly from 0 to 9.
 */
#include "utils/random_digits.h"

#include <QRandomGenerator>

QString randomDigits(int count) {
    QString digits;
    digits.reserve(count);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i) digits.append(QChar(u'0' + static_cast<char16_t>(random->bounded(10))));
    return digits;
}
