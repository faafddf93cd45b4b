// Conversion between the program's UTF-8 text and the Korean code page CP949, for the files and wire
// formats whose layout carries that code page.
#pragma once

#include <QByteArray>
#include <QString>

// Decodes CP949 bytes. Returns false (and leaves the output empty) when the bytes are not valid CP949.
bool Cp949ToUnicode(const QByteArray& bytes, QString* out);
// Encodes text as CP949. Returns false (and leaves the output empty) when a character has no CP949 form.
bool UnicodeToCp949(const QString& text, QByteArray* out);
