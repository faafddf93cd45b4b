// The program's string table: texts by numeric id, merged from resources/strings/*.tsv.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/Prompter.h"

// The text of a string id; empty when the table has no entry for it.
QString LoadString(int id);
// Shows text in the place of the table's text of id from now on, for a text that names something
// of this installation known only at run time (the device-key file the start-up refused, in the
// text of the SDK's status that refusal gives); an empty text gives the table's own back. Any
// thread.
void ReplaceStringText(int id, const QString& text);
// Whether the table has an entry for the id.
bool HasString(int id);
// Duplicate ids and malformed lines found while reading the table; empty for a sound table.
QStringList StringTableProblems();

// Reads table text in the file format of resources/strings/README.md into the map and the problem
// list. Exposed for tests.
void ParseStringTable(const QByteArray& text, const QString& source, QHash<int, QString>& table,
                      QStringList& problems);

// A message box (caption "Portavia") with the text of a string id, through the installed prompter.
int AfxMessageBox(int stringId, unsigned style = MB_OK);
