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

// What stands at a path instead of a regular file, in the user's words ("FIFO(이름 있는 파이프)",
// "장치 파일", "소켓", "폴더"), by its st_mode; empty for a regular file.
QString SpecialFileKindText(unsigned mode);

// Why the database file at `path` could not be opened, in the user's words: what stands there (a
// link to nothing, something other than a regular file, a file that is no SQLite database) and,
// failing that, the kind of the database's own reason in `error` (damaged, in use, full, no right,
// an I/O failure). `newerSchema`: the file was written by a newer program. A reason of no known kind
// is given as it stands, inside the text that says so.
QString DbOpenFailureCause(const QString& path, const QString& error, bool newerSchema = false);
