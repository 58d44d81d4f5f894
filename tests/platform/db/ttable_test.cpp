// The table component over both database engines.

#include "platform/db/Alias.h"
#include "platform/db/DbTables.h"

#include "tests/store/DriverFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

class OpenTable : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        SeedGoing({{"u1", "osl"}, {"u2", ""}, {"u3", "adl"}});
    }
    TTable& Bind(const AnsiString& tableName = "Going", const AnsiString& alias = "Hotels_Db")
    {
        table.SetDatabaseName(alias);
        table.SetTableName(tableName);
        return table;
    }
    AnsiString Url() { return table.FieldByName("Url")->AsString(); }
    TTable table{nullptr};
};

TEST_P(OpenTable, ReadsRowsInKeyOrderFromTheFirst)
{
    Bind().Open();
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 3);
    std::vector<AnsiString> seen;
    while (!table.Eof()) {
        seen.push_back(Url() + "|" + table.FieldByName("AirPort")->AsString());
        table.Next();
    }
    EXPECT_EQ(seen, (std::vector<AnsiString>{"u1|osl", "u2|", "u3|adl"}));
    table.Close();
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0);
}

TEST_P(OpenTable, NullReadsAsEmptyTextAndFieldNamesIgnoreCase)
{
    Exec("DELETE FROM \"Going\"");
    Exec("INSERT INTO \"Going\" (\"Url\") VALUES ('only-url')");
    Bind().Open();
    EXPECT_EQ(table.FieldByName("airport")->AsString(), "");
    EXPECT_EQ(table.FieldByName("URL")->AsString(), "only-url");
}

TEST_P(OpenTable, DeleteMakesTheFollowingRowCurrent)
{
    Bind().Open();
    table.Next();
    table.Delete();
    EXPECT_EQ(Url(), "u3");
    EXPECT_EQ(table.RecordCount(), 2);
    table.Close();
    EXPECT_EQ(GoingRows(), (std::vector<Hotel_Url>{{"u1", "osl"}, {"u3", "adl"}}));
}

TEST_P(OpenTable, PostedRowIsStoredCountedAndCurrent)
{
    Bind().Open();
    table.Insert();
    table.FieldByName("Url")->SetAsString("u4");
    table.FieldByName("AirPort")->SetAsString("서울");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(Url(), "u4");
    table.Close();
    EXPECT_EQ(GoingRows().back(), (Hotel_Url{"u4", "서울"}));
}

TEST_P(OpenTable, WholeNumbersAndNullsAndOptionalFields)
{
    Bind().Open();
    EXPECT_EQ(table.FindField("NoSuchColumn"), nullptr);
    ASSERT_EQ(table.FindField("failingticks"), table.FieldByName("FailingTicks"));
    EXPECT_TRUE(table.FieldByName("FailingTicks")->IsNull());
    EXPECT_EQ(table.FieldByName("FailingTicks")->AsLargeInt(), 0) << "NULL reads as 0";
    EXPECT_THROW(table.FieldByName("FailingTicks")->SetAsLargeInt(1), EDatabaseError) << "not inserting";

    table.Insert();
    table.FieldByName("Url")->SetAsString("u4");
    table.FieldByName("FailingTicks")->SetAsLargeInt(5'000'000'000LL);
    EXPECT_FALSE(table.FieldByName("FailingTicks")->IsNull());
    EXPECT_TRUE(table.FieldByName("Attempts")->IsNull()) << "never set";
    table.Post();
    EXPECT_EQ(Url(), "u4");
    EXPECT_EQ(table.FieldByName("FailingTicks")->AsLargeInt(), 5'000'000'000LL);
    EXPECT_TRUE(table.FieldByName("Attempts")->IsNull());
    EXPECT_THROW(table.FieldByName("Url")->AsLargeInt(), EDatabaseError) << "text is not a number";

    while (!table.Eof())
        table.Next();
    EXPECT_THROW(table.FieldByName("Attempts")->IsNull(), EDatabaseError) << "no current row";
    table.Close();
    EXPECT_THROW(table.FindField("Url"), EDatabaseError);
}

TEST_P(OpenTable, RollbackBringsBackDeletedRows)
{
    Bind().Open();
    table.StartTransaction();
    table.Delete();
    table.Delete();
    table.Rollback();
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(Url(), "u1");
}

TEST_P(OpenTable, CloseInsideATransactionRollsItBack)
{
    Bind().Open();
    table.StartTransaction();
    table.Delete();
    table.Close();
    EXPECT_EQ(GoingRows().size(), 3u);
}

TEST_P(OpenTable, FailedPostThrowsAndLeavesTheRowsAlone)
{
    PoisonGoing(QStringLiteral("bad"));
    Bind().Open();
    table.Insert();
    table.FieldByName("Url")->SetAsString("bad");
    EXPECT_THROW(table.Post(), EDatabaseError);
    table.Close();
    EXPECT_EQ(GoingRows().size(), 3u);
}

TEST_P(OpenTable, UnknownAliasMissingTableAndUnknownFieldThrow)
{
    EXPECT_THROW(Bind("Going", "NoSuchAlias").Open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
    EXPECT_THROW(Bind("NoSuchTable").Open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
    Bind().Open();
    EXPECT_THROW(table.FieldByName("Nope"), EDatabaseError);
}

TEST_P(OpenTable, MisuseIsAnErrorNotACrash)
{
    EXPECT_THROW(table.FieldByName("Url"), EDatabaseError);  // closed
    EXPECT_THROW(table.StartTransaction(), EDatabaseError);
    Bind().Open();
    EXPECT_THROW(table.FieldByName("Url")->SetAsString("x"), EDatabaseError);  // not inserting
    EXPECT_THROW(table.SetTableName("Staymarker"), EDatabaseError);            // bound while open
    EXPECT_THROW(table.Commit(), EDatabaseError);                               // no transaction
    while (!table.Eof())
        table.Delete();
    EXPECT_THROW(table.Delete(), EDatabaseError);
    EXPECT_THROW(Url(), EDatabaseError);
}

TEST_P(OpenTable, HostileTableNameIsQuotedNotExecuted)
{
    EXPECT_THROW(Bind("Going\"; DROP TABLE \"Staymarker").Open(), EDatabaseError);
    Bind("Staymarker").Open();
    EXPECT_TRUE(table.Active());
}

TEST_P(OpenTable, EveryConnectionIsRemovedOnCloseAndDestruction)
{
    const auto before = QSqlDatabase::connectionNames().size();
    Bind().Open();
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before + 1);
    table.Close();
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before);
    {
        TTable other(nullptr);
        other.SetDatabaseName("Hotels_Db");
        other.SetTableName("Going");
        other.Open();
        EXPECT_THROW(Bind("NoSuchTable").Open(), EDatabaseError);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), before);
}

TEST_P(OpenTable, TableWithoutKeyFollowsInsertionAndDeletes)
{
    Exec("DROP TABLE IF EXISTS \"Plain\"");
    Exec("CREATE TABLE \"Plain\" (\"Name\" TEXT)");
    for (const char* name : {"zeta", "alpha", "mid"})
        Exec("INSERT INTO \"Plain\" (\"Name\") VALUES (?)", {QString::fromLatin1(name)});
    Bind("Plain").Open();
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "zeta");
    table.Next();
    table.Delete();
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "mid");
    EXPECT_EQ(table.RecordCount(), 2);
    table.Close();
    Bind("Plain").Open();
    EXPECT_EQ(table.RecordCount(), 2);
    table.Close();
    Exec("DROP TABLE \"Plain\"");
}

HC_INSTANTIATE_FOR_ENGINES(OpenTable);

// ---------------------------------------------------------------- alias resolution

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
    TTable table(nullptr);
    table.SetDatabaseName("Hotels_Db");
    table.SetTableName("Going");
    EXPECT_THROW(table.Open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
}

}  // namespace
