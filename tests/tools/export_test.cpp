// Text forms of the extracted hotels and the export tool's arguments.

#include "store/Failures.h"
#include "store/GoingWriter.h"
#include "store/Staymarker.h"
#include "tools/common/Export.h"

#include "tests/store/DriverFixture.h"
#include "tests/store/HeldLock.h"
#include "tests/support/ThisDesk.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sstream>
#include <streambuf>

namespace {

using store::StaymarkerRow;

StaymarkerRow Plain(const AnsiString& url)
{
    StaymarkerRow row;
    row.Url = url;
    row.ExtractedAt = "2024-05-01T00:00:00Z";
    return row;
}

// `row` as this copy's write-through stores it: under this copy's desk.
StaymarkerRow KeptHere(StaymarkerRow row)
{
    row.Desk = ToAnsi(ThisDesk().Name());
    return row;
}

std::vector<std::string> Lines(const std::string& text, const std::string& end)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "text does not end with a line end";
    return lines;
}

class CsvExport : public ::testing::Test {};

TEST_F(CsvExport, HeaderNamesTheColumnsAndLinesEndWithCrLf)
{
    const auto lines = Lines(tools::HotelsToCsv({Plain("u1")}), "\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Url,AirPort,HeaderBar,HotelInfo,Direction,Dining,Transportation,PropertyInformation,"
              "Services,RatingsAwards,Attractions,PhotoUrl,ExtractedAt,Desk");
    EXPECT_EQ(lines[1], "u1,,,,,,,,,,,,2024-05-01T00:00:00Z,");
}

TEST_F(CsvExport, QuotesOnlyFieldsThatNeedItAndDoublesQuotes)
{
    StaymarkerRow row = Plain("a,b");
    row.AirPort = "say \"hi\"";
    row.HeaderBar = "two\nlines";
    row.HotelInfo = "cr\rhere";
    row.Direction = "plain 서울 text; with 'single' quotes";
    const std::string csv = tools::HotelsToCsv({row});
    const std::string body = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(body,
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\","
              "plain 서울 text; with 'single' quotes,,,,,,,,2024-05-01T00:00:00Z,\r\n");
}

TEST_F(CsvExport, NoRowsGivesTheHeaderOnly)
{
    EXPECT_EQ(Lines(tools::HotelsToCsv({}), "\r\n").size(), 1u);
}

// The text after the header line.
std::string CsvBody(const StaymarkerRow& row)
{
    const std::string csv = tools::HotelsToCsv({row});
    return csv.substr(csv.find("\r\n") + 2);
}

class CsvFormulaGuard : public ::testing::Test {};

TEST_F(CsvFormulaGuard, LeadingFormulaCharactersGetOneSingleQuote)
{
    const std::pair<const char*, const char*> cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "\"'\rcmd\""},
        {"=1,2", "\"'=1,2\""},
        {"'=already quoted", "'=already quoted"},  // starts with a quote: left alone
    };
    for (const auto& [stored, written] : cases) {
        StaymarkerRow row = Plain("u1");
        row.HotelInfo = stored;
        EXPECT_EQ(CsvBody(row), std::string("u1,,,") + written + ",,,,,,,,,2024-05-01T00:00:00Z,\r\n") << stored;
    }
}

TEST_F(CsvFormulaGuard, CharactersElsewhereInTheFieldAreNotTouched)
{
    StaymarkerRow row = Plain("u?hotel=a-1&x=@");
    row.AirPort = " =blank first";
    EXPECT_EQ(CsvBody(row), "u?hotel=a-1&x=@, =blank first,,,,,,,,,,,2024-05-01T00:00:00Z,\r\n");
}

class FailuresCsv : public ::testing::Test {};

TEST_F(FailuresCsv, SameRulesAsTheHotelsUnderItsOwnHeader)
{
    const std::string csv = tools::FailuresToCsv(
        {{"link", "http://hotels.example/hotsdetail.ctl?a=1,2", "osl", "=cmd|' /C calc'!A0", 3, "2024-05-01T00:00:00Z"},
         {"destination", "zrh", "zrh", "HTTP 500", 5, "2024-05-02T00:00:00Z"}});
    EXPECT_EQ(csv,
              "Kind,Url,AirPort,Reason,Attempts,FailedAt,Desk\r\n"
              "link,\"http://hotels.example/hotsdetail.ctl?a=1,2\",osl,'=cmd|' /C calc'!A0,3,2024-05-01T00:00:00Z,\r\n"
              "destination,zrh,zrh,HTTP 500,5,2024-05-02T00:00:00Z,\r\n");
}

class JsonLinesExport : public ::testing::Test {};

TEST_F(JsonLinesExport, FormulaLeadersStayAsStored)
{
    StaymarkerRow row = Plain("=u1");
    row.HotelInfo = "-5";
    const QJsonObject obj =
        QJsonDocument::fromJson(QByteArray::fromStdString(tools::HotelsToJsonLines({row}))).object();
    EXPECT_EQ(obj["Url"].toString(), QStringLiteral("=u1"));
    EXPECT_EQ(obj["HotelInfo"].toString(), QStringLiteral("-5"));
}

TEST_F(JsonLinesExport, OneObjectPerLineKeyedByColumnInOrder)
{
    const std::string text = tools::HotelsToJsonLines({Plain("u1"), Plain("u2")});
    const auto lines = Lines(text, "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("{\"Url\":\"u1\",\"AirPort\":\"\",", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("\"ExtractedAt\":\"2024-05-01T00:00:00Z\",\"Desk\":\"\"}"), std::string::npos);
}

TEST_F(JsonLinesExport, EscapesSurviveAStrictParser)
{
    StaymarkerRow row = Plain("q\"uote\\back");
    row.HotelInfo = "line\nbreak\r\ttab\x01 bell\x1f";
    row.Dining = "서울 호텔 — café";
    const std::string text = tools::HotelsToJsonLines({row});
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "a value broke the line";

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject obj = doc.object();
    EXPECT_EQ(obj.size(), 14);
    EXPECT_EQ(obj["Url"].toString().toStdString(), row.Url);
    EXPECT_EQ(obj["HotelInfo"].toString().toStdString(), row.HotelInfo);
    EXPECT_EQ(obj["Dining"].toString().toStdString(), row.Dining);
}

// ---------------------------------------------------------------- the tool

class ExportTool : public EngineTest {
protected:
    int Run(const QStringList& args)
    {
        out.str({});
        err.str({});
        return tools::RunExport(args, out, err);
    }
    std::ostringstream out, err;
};

TEST_P(ExportTool, PrintsTheStoredRowsInEitherFormat)
{
    ASSERT_NO_FATAL_FAILURE(KeepHotel(Plain("http://hotels.example/hotsdetail.ctl?a=1,2")));
    const StaymarkerRow kept = KeptHere(Plain("http://hotels.example/hotsdetail.ctl?a=1,2"));
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(out.str(), tools::HotelsToCsv({kept}));
    EXPECT_EQ(Run({QStringLiteral("--format"), QStringLiteral("jsonl")}), 0);
    EXPECT_EQ(out.str(), tools::HotelsToJsonLines({kept}));
    EXPECT_TRUE(err.str().empty());
}

TEST_P(ExportTool, BadArgumentsGiveUsageAndExitTwo)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--format"), QStringLiteral("xml")},
                                    QStringList{QStringLiteral("--format")},
                                    QStringList{QStringLiteral("extra")}}) {
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
        EXPECT_NE(err.str().find("usage: hotelcrawler-export"), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_P(ExportTool, DatabaseFailureExitsOne)
{
    Exec("DROP TABLE \"Staymarker\"");
    EXPECT_EQ(Run({QStringLiteral("--format=csv")}), 1);
    EXPECT_NE(err.str().find("Staymarker"), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
}

TEST_P(ExportTool, SummaryPrintsOneLinePerDestination)
{
    UseDesk(QStringLiteral("desk-a"));
    StaymarkerRow kept = Plain("http://hotels.example/hotsdetail.ctl?hotel=osl-1");
    kept.AirPort = "osl";
    ASSERT_NO_FATAL_FAILURE(KeepHotel(kept));
    SeedGoing({{"http://hotels.example/hotsdetail.ctl?hotel=adl-1", "adl"}});
    EXPECT_EQ(Run({QStringLiteral("--summary")}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "AirPort  Kept  Waiting  Last kept at          Given up  State     Desk\n"
              "adl         0        1  -                            0  searched  desk-a\n"
              "osl         1        0  2024-05-01T00:00:00Z         0  searched  desk-a\n");
    EXPECT_TRUE(err.str().empty());
}

TEST_P(ExportTool, FailuresPrintsWhatWasGivenUpAsCsv)
{
    store::FailureRecord row{store::kFailureLink, "http://hotels.example/hotsdetail.ctl?hotel=9", "osl",
                             "HTTP 404", 1, "2024-05-01T00:00:00Z"};
    store::GoingWriter writer{store::DeskAccess("desk-a")};
    writer.Record(row);
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(Run({QStringLiteral("--failures")}), 0) << err.str();
    row.desk = "desk-a";  // the writer's desk
    EXPECT_EQ(out.str(), tools::FailuresToCsv({row}));
    EXPECT_TRUE(err.str().empty());
}

// Two desks on one database: desk-a kept the hotel, desk-b still waits on a
// link of the same code and gave one up.
TEST_P(ExportTool, EachRowNamesItsDeskAndTheSummaryKeepsDesksApart)
{
    UseDesk(QStringLiteral("desk-a"));
    StaymarkerRow kept = Plain("http://hotels.example/hotsdetail.ctl?hotel=osl-1");
    kept.AirPort = "osl";
    ASSERT_NO_FATAL_FAILURE(KeepHotel(kept));
    SeedGoing({{"http://hotels.example/hotsdetail.ctl?hotel=osl-2", "osl"}}, QStringLiteral("desk-b"));
    store::GoingWriter other{store::DeskAccess("desk-b")};
    other.Record({store::kFailureLink, "http://hotels.example/hotsdetail.ctl?hotel=osl-3", "osl", "HTTP 404", 1,
                  "2024-05-01T00:00:00Z"});
    ASSERT_TRUE(other.Flush());

    ASSERT_EQ(Run({}), 0) << err.str();
    const auto csv = Lines(out.str(), "\r\n");
    ASSERT_EQ(csv.size(), 2u) << out.str();
    EXPECT_EQ(csv[1], "http://hotels.example/hotsdetail.ctl?hotel=osl-1,osl,,,,,,,,,,,2024-05-01T00:00:00Z,desk-a");

    ASSERT_EQ(Run({QStringLiteral("--format=jsonl")}), 0) << err.str();
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(out.str())).object()["Desk"].toString(),
              QStringLiteral("desk-a"))
        << out.str();

    ASSERT_EQ(Run({QStringLiteral("--failures")}), 0) << err.str();
    const auto failures = Lines(out.str(), "\r\n");
    ASSERT_EQ(failures.size(), 2u) << out.str();
    EXPECT_EQ(failures[1], "link,http://hotels.example/hotsdetail.ctl?hotel=osl-3,osl,HTTP 404,1,2024-05-01T00:00:00Z,desk-b");

    ASSERT_EQ(Run({QStringLiteral("--summary")}), 0) << err.str();
    EXPECT_EQ(out.str(),
              "AirPort  Kept  Waiting  Last kept at          Given up  State     Desk\n"
              "osl         1        0  2024-05-01T00:00:00Z         0  searched  desk-a\n"
              "osl         0        1  -                            1  searched  desk-b\n");
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_P(ExportTool, FailuresOfADatabaseNotYetUpgradedAreTheHeaderOnly)
{
    Exec("DROP TABLE \"Failures\"");
    EXPECT_EQ(Run({QStringLiteral("--failures")}), 0) << err.str();
    EXPECT_EQ(out.str(), tools::FailuresToCsv({}));
}

TEST_P(ExportTool, FailuresTakeNoFormatOrSummary)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--failures"), QStringLiteral("--summary")},
                                    QStringList{QStringLiteral("--format=jsonl"), QStringLiteral("--failures")}}) {
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
        EXPECT_NE(err.str().find("usage: hotelcrawler-export"), std::string::npos);
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_P(ExportTool, SummaryTakesNoFormat)
{
    EXPECT_EQ(Run({QStringLiteral("--summary"), QStringLiteral("--format=csv")}), 2);
    EXPECT_NE(err.str().find("usage: hotelcrawler-export"), std::string::npos);
    EXPECT_TRUE(out.str().empty());
}

TEST_P(ExportTool, SettingsFileNamesTheDatabase)
{
    ASSERT_NO_FATAL_FAILURE(KeepHotel(Plain("u-from-file")));
    const StaymarkerRow kept = KeptHere(Plain("u-from-file"));
    QTemporaryDir dir;
    QFile ini(dir.filePath("given.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[databases]\nHotels_Db = " + dbSetting + "\n[timers]\ninterval_ms = soon\n").toUtf8());
    ini.close();
    // The settings in force point elsewhere; only the file leads to the rows.
    UseDatabase(QStringLiteral("sqlite:") + dir.filePath("elsewhere.sqlite"));

    EXPECT_EQ(Run({QStringLiteral("--settings"), ini.fileName(), QStringLiteral("--format"), QStringLiteral("jsonl")}),
              0)
        << err.str();
    EXPECT_EQ(out.str(), tools::HotelsToJsonLines({kept}));
    // The file's own problem is told, naming the file and the key, and does not stop the export.
    EXPECT_NE(err.str().find(ini.fileName().toStdString() + ": [timers] interval_ms"), std::string::npos) << err.str();
}

TEST_P(ExportTool, StandardOutputThatCannotBeWrittenExitsOne)
{
    ASSERT_NO_FATAL_FAILURE(KeepHotel(Plain("u1")));
    // A stream whose every write fails, as a closed pipe or a full disk would.
    struct Refusing : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } refusing;
    std::ostream broken(&refusing);
    EXPECT_EQ(tools::RunExport({}, broken, err), 1);
    EXPECT_EQ(err.str(), "hotelcrawler-export: cannot write standard output\n");
}

HC_INSTANTIATE_FOR_ENGINES(ExportTool);

// --output FILE: the export replaces FILE only once it is complete.
class ExportToFile : public ExportTool {
protected:
    QString Target() const { return dir.filePath(QStringLiteral("hotels.out")); }
    QByteArray Contents() const
    {
        QFile file(Target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
    }
    void WriteTarget(const QByteArray& bytes) const
    {
        QFile file(Target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList FilesInFolder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QTemporaryDir dir;
};

TEST_P(ExportToFile, EachTextFormatWritesWhatStandardOutputWouldHaveGot)
{
    StaymarkerRow row = Plain("http://hotels.example/hotsdetail.ctl?hotel=osl-1");
    row.AirPort = "osl";
    ASSERT_NO_FATAL_FAILURE(KeepHotel(row));
    WriteTarget("an earlier export\n");
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--format=jsonl")},
                                    QStringList{QStringLiteral("--summary")}, QStringList{QStringLiteral("--failures")}}) {
        ASSERT_EQ(Run(args), 0) << err.str();
        const std::string printed = out.str();
        EXPECT_EQ(Run(args + QStringList{QStringLiteral("--output"), Target()}), 0) << err.str();
        EXPECT_TRUE(out.str().empty()) << out.str();
        EXPECT_TRUE(err.str().empty()) << err.str();
        EXPECT_EQ(Contents().toStdString(), printed) << args.join(' ').toStdString();
    }
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("hotels.out")});
}

TEST_P(ExportToFile, ADatabaseErrorLeavesTheOldFileAsItWasInEveryFormat)
{
    ASSERT_NO_FATAL_FAILURE(KeepHotel(Plain("u1")));
    WriteTarget("an earlier export\n");
    Exec("DROP TABLE \"Staymarker\"");
    for (const QString& format : {QStringLiteral("csv"), QStringLiteral("jsonl"), QStringLiteral("xlsx")}) {
        EXPECT_EQ(Run({QStringLiteral("--format"), format, QStringLiteral("--output"), Target()}), 1) << format.toStdString();
        EXPECT_NE(err.str().find("Staymarker"), std::string::npos) << err.str();
        EXPECT_EQ(Contents(), QByteArray("an earlier export\n")) << format.toStdString();
        // Nothing of the failed export is left beside it.
        EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("hotels.out")}) << format.toStdString();
    }
}

TEST_P(ExportToFile, WorkbookOfTheStoredRowsCountsTheTextsItCut)
{
    StaymarkerRow row = Plain("u1");
    row.HotelInfo = std::string(40000, 'x');
    ASSERT_NO_FATAL_FAILURE(KeepHotel(row));
    EXPECT_EQ(Run({QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--output"), Target()}), 0)
        << err.str();
    EXPECT_TRUE(Contents().startsWith("PK\x03\x04")) << "not a zip file";
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(err.str(), "hotelcrawler-export: 1 text(s) longer than 32767 characters, the most a cell holds, were cut "
                         "to that length in " + Target().toStdString() + " (csv and jsonl keep them whole)\n");
}

// Rows go from the database to the file as they are read: a text written
// in many pieces, in the order of the table, the same as read whole.
TEST_P(ExportToFile, ManyLongRowsComeOutWholeAndInOrder)
{
    const QString name = QStringLiteral("export_test_fill");
    {
        QSqlDatabase db = OpenAliasDatabase("Hotels_Db", name);
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < 40; ++i) {
            StaymarkerRow row = Plain("http://hotels.example/hotsdetail.ctl?hotel=" + std::to_string(i));
            row.ExtractedAt = "2024-05-01T00:00:" + std::string(i % 2 ? "01Z" : "00Z");
            row.HotelInfo = std::string(60000, static_cast<char>('a' + i % 26));  // 2.4 MB in all
            ASSERT_NO_THROW(store::UpsertHotel(db, row));
        }
        ASSERT_TRUE(db.commit());
    }
    QSqlDatabase::removeDatabase(name);
    const std::vector<StaymarkerRow> stored = store::ReadAllHotels();
    ASSERT_EQ(stored.size(), 40u);
    EXPECT_EQ(Run({QStringLiteral("--output"), Target()}), 0) << err.str();
    EXPECT_TRUE(Contents().toStdString() == tools::HotelsToCsv(stored)) << "the CSV differs";
    EXPECT_EQ(Run({QStringLiteral("--format=jsonl"), QStringLiteral("--output"), Target()}), 0) << err.str();
    EXPECT_TRUE(Contents().toStdString() == tools::HotelsToJsonLines(stored)) << "the JSON lines differ";
}

HC_INSTANTIATE_FOR_ENGINES(ExportToFile);

// The built program under a lock another connection holds on the whole
// SQLite file: every output fails with exit status 1 and says why; nothing
// goes to standard output (not even a header), and a file given with
// --output keeps what it held. PostgreSQL reads its catalogue under any
// table lock (tests/store/upgrade_test.cpp has its failed questions).
class ExportUnderALock : public ExportToFile {
protected:
    void SetUp() override
    {
        ExportToFile::SetUp();
        if (!IsSkipped() && IsPostgres())
            GTEST_SKIP() << "a lock on the whole database is SQLite's";
    }
};

TEST_P(ExportUnderALock, EveryOutputFailsWithExitOneAndAMessage)
{
    ASSERT_NO_FATAL_FAILURE(KeepHotel(Plain("u1")));
    store::GoingWriter writer{ThisDesk()};
    writer.Record({store::kFailureLink, "u2", "osl", "HTTP 404", 1, "2024-05-01T00:00:00Z"});
    ASSERT_TRUE(writer.Flush());
    QFile ini(dir.filePath(QStringLiteral("locked.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[databases]\nHotels_Db = " + dbSetting + "\n").toUtf8());
    ini.close();
    WriteTarget("an earlier export\n");

    HeldLock lock(false);
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("--format=jsonl")}, QStringList{QStringLiteral("--summary")},
          QStringList{QStringLiteral("--failures")}, QStringList{QStringLiteral("--failures"), QStringLiteral("--output"), Target()},
          QStringList{QStringLiteral("--format=xlsx"), QStringLiteral("--output"), Target()}}) {
        QProcess tool;
        tool.start(QStringLiteral(HC_TOOLS_BIN_DIR "/export/hotelcrawler-export"),
                   QStringList{QStringLiteral("--settings"), ini.fileName()} + args);
        ASSERT_TRUE(tool.waitForFinished(60000)) << args.join(' ').toStdString();
        const std::string said = tool.readAllStandardError().toStdString();
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 1) << args.join(' ').toStdString() << "\n" << said;
        EXPECT_EQ(said.rfind("hotelcrawler-export: ", 0), 0u) << said;
        EXPECT_NE(said.find("locked"), std::string::npos) << said;
        EXPECT_EQ(tool.readAllStandardOutput(), QByteArray()) << args.join(' ').toStdString();
        EXPECT_EQ(Contents(), QByteArray("an earlier export\n")) << args.join(' ').toStdString();
    }
}

HC_INSTANTIATE_FOR_ENGINES(ExportUnderALock);

// --settings problems that come before any database is touched.
class ExportToolSettings : public ::testing::Test {
protected:
    int Run(const QStringList& args)
    {
        out.str({});
        err.str({});
        return tools::RunExport(args, out, err);
    }
    QString WriteIni(const QByteArray& text)
    {
        QFile f(dir.filePath("hotelcrawler.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    QTemporaryDir dir;
    std::ostringstream out, err;
};

TEST_F(ExportToolSettings, UnusableOptionGivesUsageAndExitTwo)
{
    const QString ini = WriteIni("");
    for (const QStringList& args : {QStringList{QStringLiteral("--settings=") + dir.filePath("absent.ini")},
                                    QStringList{QStringLiteral("--settings")},
                                    QStringList{QStringLiteral("--settings"), ini, QStringLiteral("--settings=") + ini}}) {
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
        EXPECT_NE(err.str().find("usage: hotelcrawler-export [--settings FILE]"), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_F(ExportToolSettings, AWorkbookNeedsAFileAndIsNoSummary)
{
    const std::pair<QStringList, const char*> cases[] = {
        {{QStringLiteral("--format=xlsx")}, "--format xlsx writes a file: name it with --output FILE"},
        {{QStringLiteral("--format=xlsx"), QStringLiteral("--summary"), QStringLiteral("--output=a.xlsx")},
         "--summary is a table of its own"},
        {{QStringLiteral("--output=")}, "--output needs a file name"},
    };
    for (const auto& [args, problem] : cases) {
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
        EXPECT_EQ(err.str().rfind(std::string("hotelcrawler-export: ") + problem, 0), 0u) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_F(ExportToolSettings, AFolderThatCannotTakeTheFileExitsOneBeforeAnyDatabaseIsRead)
{
    // A closed port: reaching the database would fail too, but later and in other words.
    const QString ini = WriteIni("[databases]\nHotels_Db = postgresql://nobody@127.0.0.1:1/none\n");
    for (const QString& target : {dir.filePath(QStringLiteral("missing/hotels.csv")),
                                  ini + QStringLiteral("/hotels.csv")}) {  // a file where a folder should be
        EXPECT_EQ(Run({QStringLiteral("--settings"), ini, QStringLiteral("--output"), target}), 1);
        EXPECT_EQ(err.str().rfind("hotelcrawler-export: cannot write \"" + target.toStdString() + "\": ", 0), 0u)
            << err.str();
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}

TEST_F(ExportToolSettings, DatabaseFailureDoesNotShowThePassword)
{
    // A closed loopback port: the connection is refused at once.
    const QString ini = WriteIni("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@127.0.0.1:1/hotels\n");
    EXPECT_EQ(Run({QStringLiteral("--settings"), ini, QStringLiteral("--summary")}), 1);
    EXPECT_FALSE(err.str().empty());
    EXPECT_EQ(err.str().find("s3cr3t"), std::string::npos) << err.str();
}

}  // namespace
