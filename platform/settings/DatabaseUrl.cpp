#include "platform/settings/DatabaseUrl.h"

#include <QDir>
#include <QUrl>

namespace platform {

std::optional<DatabaseTarget> ParseDatabaseUrl(const QString& text, QString* problem)
{
    auto fail = [&](const QString& why) -> std::optional<DatabaseTarget> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    DatabaseTarget t;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        const QString path = text.mid(7);
        if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("expected sqlite:/absolute/path, got \"%1\"").arg(text));
        t.kind = DatabaseTarget::Kind::SQLite;
        t.sqlitePath = QDir::cleanPath(path);
        return t;
    }
    if (text.startsWith(QLatin1String("postgresql://"))) {
        const QUrl url(text, QUrl::StrictMode);
        const QString path = url.path(QUrl::FullyDecoded);
        const QString dbName = path.mid(1);
        if (!url.isValid() || url.host().isEmpty())
            return fail(QStringLiteral("\"%1\" has no valid host").arg(url.toDisplayString(QUrl::RemovePassword)));
        if (!path.startsWith(QLatin1Char('/')) || dbName.isEmpty() || dbName.contains(QLatin1Char('/')))
            return fail(QStringLiteral("\"%1\" names no database (expected .../dbname)")
                            .arg(url.toDisplayString(QUrl::RemovePassword)));
        if (url.hasQuery() || url.hasFragment())
            return fail(QStringLiteral("\"%1\" may not carry a query or fragment")
                            .arg(url.toDisplayString(QUrl::RemovePassword)));
        t.kind = DatabaseTarget::Kind::PostgreSQL;
        t.host = url.host();
        t.port = url.port(5432);
        t.user = url.userName(QUrl::FullyDecoded);
        t.password = url.password(QUrl::FullyDecoded);
        t.dbName = dbName;
        return t;
    }
    return fail(QStringLiteral(
        "expected sqlite:/absolute/path or postgresql://user:password@host:port/dbname"));
}

}  // namespace platform
