// The words for a failed read of the program's databases. They are files on this computer, not a
// server: the text carries the database's own reason ("database is locked", "database or disk is
// full", ...), not the server's "no information received".
#pragma once

#include <QString>

// "데이터베이스에서 자료를 읽지 못했습니다: <reason>", the main database's last error when `reason` is
// empty.
QString DbReadFailureText(const QString& reason = QString());

// "자료를 DB에 저장하는데 실패하였습니다: <reason>", the main database's last error when `reason` is
// empty.
QString DbWriteFailureText(const QString& reason = QString());

// Whether a failure text of the database says that it cannot take writes at all now (full, read-only,
// held by another connection, an I/O or memory failure), as opposed to refusing one row.
bool IsStorageFailure(const QString& error);
