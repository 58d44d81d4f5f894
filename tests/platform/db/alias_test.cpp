// The alias "Hotels_Db" resolved from the settings and opened.

#include "platform/db/Alias.h"
#include "platform/settings/Settings.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AliasResolution : public ::testing::Test {
protected:
    void Use(const QString& setting)
    {
        platform::Settings s;
        s.hotelsDb = setting;
        platform::SetSettings(s);
    }
    void TearDown() override { Use(QString()); }
};

TEST_F(AliasResolution, MissingSqliteFileIsAnErrorAndIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.sqlite"));
    Use(QStringLiteral("sqlite:") + path);
    EXPECT_THROW(OpenAliasDatabase("Hotels_Db", QStringLiteral("alias_test")), EDatabaseError);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("alias_test")));
}

TEST_F(AliasResolution, EmptySettingMeansTheDefaultFile)
{
    Use(QString());
    const platform::DatabaseTarget t = platform::ResolveAlias("hotels_db");
    EXPECT_EQ(t.kind, platform::DatabaseTarget::Kind::SQLite);
    EXPECT_EQ(t.sqlitePath, platform::DefaultDatabasePath());
}

TEST_F(AliasResolution, PostgresUrlIsTakenApart)
{
    Use(QStringLiteral("postgresql://crawler:p%40ss@db.local:6543/hotels"));
    const platform::DatabaseTarget t = platform::ResolveAlias("Hotels_Db");
    EXPECT_EQ(t.kind, platform::DatabaseTarget::Kind::PostgreSQL);
    EXPECT_EQ(t.user, QStringLiteral("crawler"));
    EXPECT_EQ(t.password, QStringLiteral("p@ss"));
    EXPECT_EQ(t.host, QStringLiteral("db.local"));
    EXPECT_EQ(t.port, 6543);
    EXPECT_EQ(t.dbName, QStringLiteral("hotels"));
}

TEST_F(AliasResolution, UnreachableServerFailsTheOpen)
{
    Use(QStringLiteral("postgresql://nobody@127.0.0.1:1/none"));
    EXPECT_THROW(OpenAliasDatabase("Hotels_Db", QStringLiteral("alias_test")), EDatabaseError);
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("alias_test")));
}

}  // namespace
