/*
 * Fills "%s" marks from left to right, searching on behind each inserted value so that its own
 * "%s" stays.
 */
#include "core/TextFill.h"

QString FillInOrder(QString text, std::initializer_list<QString> values) {
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
        if (at < 0) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}
