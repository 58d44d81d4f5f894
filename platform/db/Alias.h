#pragma once
// Database aliases: the name a table is bound to, resolved to a database and
// opened as a Qt Sql connection (SQLite or PostgreSQL).
//
// The only alias is "Hotels_Db". It resolves through
// platform::CurrentSettings().hotelsDb at the moment a table is opened:
//   empty                                   -> SQLite file DefaultDatabasePath()
//   "sqlite:/abs/path"                      -> SQLite file /abs/path
//   "postgresql://user:password@host:port/dbname" -> PostgreSQL (user, password
//                                              and port may be left out)
// Nothing here creates a database file or a table.

#include "platform/base/AnsiString.h"
#include "platform/db/DatabaseError.h"
#include "platform/settings/DatabaseUrl.h"

#include <QSqlDatabase>
#include <QString>

namespace platform {

// The one alias, matched without regard to case.
inline constexpr const char* kHotelsAlias = "Hotels_Db";

// The longest any statement waits for a lock held elsewhere, and the longest
// a PostgreSQL statement may run (see OpenAliasDatabase).
constexpr int kLockWaitMs = 250;
constexpr int kStatementLimitMs = 5000;
// How long a PostgreSQL connection may go without an answer to what it sent
// or to its keepalive probes before it counts as dead (see OpenAliasDatabase).
constexpr int kDeadPathMs = 30000;

// The database the alias names under the settings in force. Throws
// EDatabaseError for an unknown alias or a malformed setting.
DatabaseTarget ResolveAlias(const AnsiString& alias);

}  // namespace platform

// Opens a new Qt Sql connection named `connectionName` to the alias's
// database. A SQLite file that does not exist is an error (it is not created).
// No statement waits long for a lock held elsewhere: SQLite gives up after
// kLockWaitMs, PostgreSQL after kLockWaitMs for a lock and kStatementLimitMs
// for any statement, so a busy database fails a use instead of freezing the
// window. A PostgreSQL connection whose network path goes away without a
// reset (a firewall forgets it, a laptop resumes elsewhere) fails within
// about kDeadPathMs: its socket sends keepalive probes after 10 s of quiet
// and gives up on data or probes left unacknowledged that long. A server
// that acknowledges but never answers (a paused process) is not caught
// here: see SilenceGuard.h.
// Throws EDatabaseError on any failure; the connection name is then free again.
// The caller removes the connection (QSqlDatabase::removeDatabase) when done.
QSqlDatabase OpenAliasDatabase(const AnsiString& alias, const QString& connectionName);
