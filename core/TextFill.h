// Filling the "%s" places of a string-table text with values, in turn.
#pragma once

#include <QString>

#include <initializer_list>

// Puts the values in place of the text's "%s" in turn; a value is never read as a format, and
// places beyond the values stay as they are.
QString FillInOrder(QString text, std::initializer_list<QString> values);
