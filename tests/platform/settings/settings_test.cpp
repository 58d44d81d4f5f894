// Reading the installation's INI settings.

#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::Settings;

// Runs first in this program: the file is read once, on first use.
TEST(SettingsInForce, FileIsReadOnceAndProblemsGoToStderrOnce)
{
    const QString path = platform::SettingsFilePath();
    ASSERT_TRUE(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/hotelcrawler/"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[network]\npage_timeout_s = 7\ninterval_ms = 5\n");
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(platform::CurrentSettings().pageTimeoutS, 7);
    QFile::remove(path);
    EXPECT_EQ(platform::CurrentSettings().pageTimeoutS, 7);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unknown key [network] interval_ms"), std::string::npos) << err;
    EXPECT_EQ(err.find("interval_ms"), err.rfind("interval_ms")) << "reported twice: " << err;

    Settings other;
    other.pageTimeoutS = 9;
    platform::SetSettings(other);
    EXPECT_EQ(platform::CurrentSettings().pageTimeoutS, 9);
}

TEST(SettingsPaths, FollowTheXdgFolders)
{
    EXPECT_EQ(platform::DefaultDatabasePath(),
              qEnvironmentVariable("XDG_DATA_HOME") + "/hotelcrawler/Hotels_Db.sqlite");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(platform::DefaultDatabasePath(), QDir::homePath() + "/.local/share/hotelcrawler/Hotels_Db.sqlite");
    qputenv("XDG_DATA_HOME", saved);
}

class SettingsText : public ::testing::Test {
protected:
    Settings Parse(const QString& text)
    {
        errors.clear();
        return platform::ParseSettings(text, errors);
    }
    // The one problem reported, or a failure when there is not exactly one.
    std::string OnlyError()
    {
        EXPECT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
        return errors.isEmpty() ? std::string() : errors.first().toStdString();
    }
    QStringList errors;
};

TEST_F(SettingsText, EmptyTextKeepsEveryDefault)
{
    const Settings s = Parse(QString());
    const Settings d;
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(s.siteBase, d.siteBase);
    EXPECT_EQ(s.pageTimeoutS, d.pageTimeoutS);
    EXPECT_EQ(s.timerIntervalMs, d.timerIntervalMs);
    EXPECT_TRUE(s.hotelsDb.isEmpty());
    EXPECT_TRUE(s.routes.empty());
}

TEST_F(SettingsText, FullFileWithCommentsBlanksAndCrLf)
{
    const Settings s = Parse(
        "; the crawler's settings\r\n"
        "# another comment\r\n"
        "\r\n"
        "[site]\r\n"
        "base = https://Hotels.Example.com/\r\n"
        "[network]\r\n"
        "  routes = hotels.example.com:443=127.0.0.1:8443 , img.example:80=localhost:9000\r\n"
        "page_timeout_s=15\r\n"
        "[databases]\r\n"
        "Hotels_Db = postgresql://crawler:se;cr%23et@db.local:5433/hotels\r\n"
        "[timers]\r\n"
        "interval_ms = 250\r\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    EXPECT_EQ(s.siteBase, QStringLiteral("https://hotels.example.com"));
    ASSERT_EQ(s.routes.size(), 2u);
    EXPECT_EQ(s.routes[1].fromHost, QStringLiteral("img.example"));
    EXPECT_EQ(s.routes[1].toPort, 9000);
    EXPECT_EQ(s.pageTimeoutS, 15);
    EXPECT_EQ(s.hotelsDb, QStringLiteral("postgresql://crawler:se;cr%23et@db.local:5433/hotels"));
    EXPECT_EQ(s.timerIntervalMs, 250);

    const platform::Route* r = platform::FindRoute(s, QStringLiteral("HOTELS.example.com"), 443);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->toHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r->toPort, 8443);
    EXPECT_EQ(platform::FindRoute(s, QStringLiteral("hotels.example.com"), 80), nullptr);
}

TEST_F(SettingsText, MalformedLinesAreNamedByNumberAndSkipped)
{
    Parse("[network]\npage_timeout_s = 5\njust some words\n");
    EXPECT_EQ(OnlyError(), "line 3: expected \"key = value\", got \"just some words\"");
    Parse("page_timeout_s = 5\n");
    EXPECT_EQ(OnlyError(), "line 1: \"page_timeout_s = 5\" is outside any section");
    const Settings s = Parse("[network\npage_timeout_s = 5\n");
    EXPECT_NE(OnlyError().find("line 1: malformed section header"), std::string::npos);
    EXPECT_EQ(s.pageTimeoutS, Settings{}.pageTimeoutS);
    Parse("[shop]\n");
    EXPECT_EQ(OnlyError(), "line 1: unknown section [shop]");
    Parse("[network]\ntimeout = 5\n");
    EXPECT_EQ(OnlyError(), "line 2: unknown key [network] timeout");
    Parse("[timers]\ninterval_ms = 5\ninterval_ms = 6\n");
    EXPECT_NE(OnlyError().find("line 3"), std::string::npos);
}

TEST_F(SettingsText, NumbersMustBePositiveWholeNumbers)
{
    for (const char* bad : {"0", "-3", "abc", "1.5", "99999999999", "", "+4"}) {
        const Settings s = Parse(QStringLiteral("[network]\npage_timeout_s = %1\n[timers]\ninterval_ms = %1\n")
                                     .arg(QLatin1String(bad)));
        ASSERT_EQ(errors.size(), 2) << bad;
        EXPECT_TRUE(errors[0].startsWith("[network] page_timeout_s: ")) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].startsWith("[timers] interval_ms: ")) << errors[1].toStdString();
        EXPECT_EQ(s.pageTimeoutS, Settings{}.pageTimeoutS);
        EXPECT_EQ(s.timerIntervalMs, Settings{}.timerIntervalMs);
    }
}

TEST_F(SettingsText, SiteBaseIsSchemeAndHostOnly)
{
    EXPECT_EQ(Parse("[site]\nbase = http://hotels.example/\n").siteBase, QStringLiteral("http://hotels.example"));
    EXPECT_TRUE(errors.isEmpty());
    for (const char* bad : {"ftp://hotels.example", "http://hotels.example:8080", "http://hotels.example/path",
                            "http://user@hotels.example", "http://hotels.example/?q=1", "hotels.example",
                            "http://", "http://bad_host!"}) {
        const Settings s = Parse(QStringLiteral("[site]\nbase = %1\n").arg(QLatin1String(bad)));
        EXPECT_TRUE(OnlyError().rfind("[site] base: ", 0) == 0) << bad;
        EXPECT_EQ(s.siteBase, Settings{}.siteBase) << bad;
    }
}

TEST_F(SettingsText, RoutesNeedHostPortPairs)
{
    EXPECT_TRUE(Parse("[network]\nroutes =\n").routes.empty());
    EXPECT_TRUE(errors.isEmpty());
    for (const char* bad : {"a:80", "a:80=b", "a=b:1", "a:0=b:1", "a:80=b:70000", ":80=b:1", "a:80=b:1,"}) {
        const Settings s = Parse(QStringLiteral("[network]\nroutes = %1\n").arg(QLatin1String(bad)));
        EXPECT_TRUE(OnlyError().rfind("[network] routes: ", 0) == 0) << bad;
        EXPECT_TRUE(s.routes.empty()) << bad;
    }
}

TEST_F(SettingsText, DatabaseMustBeSqlitePathOrPostgresUrl)
{
    for (const char* good : {"sqlite:/var/lib/hc/hotels.sqlite", "postgresql://db.local/hotels",
                             "postgresql://u:p@127.0.0.1:5432/hotels", ""}) {
        EXPECT_EQ(Parse(QStringLiteral("[databases]\nHotels_Db = %1\n").arg(QLatin1String(good))).hotelsDb,
                  QLatin1String(good));
        EXPECT_TRUE(errors.isEmpty()) << good << ": " << errors.join(" | ").toStdString();
    }
    for (const char* bad : {"sqlite:relative.db", "sqlite:", "mysql://db/hotels", "postgresql://db.local",
                            "postgresql://db.local/", "postgresql:///hotels", "postgresql://db/a/b",
                            "postgresql://db/hotels?sslmode=disable", "/abs/path.sqlite"}) {
        const Settings s = Parse(QStringLiteral("[databases]\nHotels_Db = %1\n").arg(QLatin1String(bad)));
        EXPECT_TRUE(OnlyError().rfind("[databases] Hotels_Db: ", 0) == 0) << bad;
        EXPECT_TRUE(s.hotelsDb.isEmpty()) << bad;
    }
}

TEST_F(SettingsText, DeskNameIsShortAndPlainOrTheHostNameStays)
{
    const QString sixtyFour(64, QLatin1Char('d'));
    for (const QString& good : {QStringLiteral("desk-1"), QStringLiteral("Oslo_2.b"), sixtyFour}) {
        EXPECT_EQ(Parse(QStringLiteral("[desk]\nname = %1\n").arg(good)).deskName, good);
        EXPECT_TRUE(errors.isEmpty()) << good.toStdString() << ": " << errors.join(" | ").toStdString();
    }
    const QString host = Settings().deskName;
    EXPECT_TRUE(platform::DeskNameProblem(host).isEmpty()) << host.toStdString();
    for (const QString& bad : {QString(), sixtyFour + QLatin1Char('d'), QStringLiteral("a b"),
                               QStringLiteral("desk/2"), QStringLiteral("d\u00e9sk"), QStringLiteral("x'y")}) {
        const Settings s = Parse(QStringLiteral("[desk]\nname = %1\n").arg(bad));
        EXPECT_TRUE(OnlyError().rfind("[desk] name: ", 0) == 0) << bad.toStdString();
        EXPECT_EQ(s.deskName, host) << bad.toStdString();
    }
}

TEST_F(SettingsText, BrowserSectionChoosesTheEngineItsUserAgentAndSettleTime)
{
    const Settings d;
    EXPECT_EQ(d.browserEngine, platform::BrowserEngine::Chromium);
    EXPECT_TRUE(d.userAgent.isEmpty());

    Settings s = Parse("[browser]\nengine = html\nuser_agent = Analyst/2.0 (desk 4)\nsettle_ms = 0\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    EXPECT_EQ(s.browserEngine, platform::BrowserEngine::Html);
    EXPECT_EQ(s.userAgent, QStringLiteral("Analyst/2.0 (desk 4)"));
    EXPECT_EQ(s.settleMs, 0);

    // Each malformed value: one line naming the key, and the default.
    struct Bad {
        const char* line;
        const char* start;
    };
    for (const Bad& bad : {Bad{"engine = Chromium", "[browser] engine: "}, Bad{"engine = webkit", "[browser] engine: "},
                           Bad{"settle_ms = 60001", "[browser] settle_ms: "}, Bad{"settle_ms = -5", "[browser] settle_ms: "},
                           Bad{"user_agent = a\tb", "[browser] user_agent: "}}) {
        errors.clear();
        s = Parse(QStringLiteral("[browser]\n%1\n").arg(QString::fromUtf8(bad.line)));
        EXPECT_EQ(OnlyError().rfind(bad.start, 0), 0u) << bad.line;
        EXPECT_EQ(s.browserEngine, d.browserEngine) << bad.line;
        EXPECT_EQ(s.settleMs, d.settleMs) << bad.line;
        EXPECT_EQ(s.userAgent, d.userAgent) << bad.line;
    }
    errors.clear();
    s = Parse(QStringLiteral("[browser]\nuser_agent = %1\n").arg(QString(platform::kMaxUserAgentChars + 1, QLatin1Char('u'))));
    EXPECT_EQ(OnlyError().rfind("[browser] user_agent: ", 0), 0u);
    EXPECT_TRUE(s.userAgent.isEmpty());
}

TEST_F(SettingsText, NumbersBeyondWhatTheTimersHoldAreRefusedWithTheRange)
{
    // The page timeout becomes int milliseconds: 2147483 s is the last that fits.
    EXPECT_EQ(Parse("[network]\npage_timeout_s = 2147483\n").pageTimeoutS, 2147483);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    for (const char* bad : {"2147484", "2147483647", "4294967296", "99999999999999999999999"}) {
        const Settings s = Parse(QStringLiteral("[network]\npage_timeout_s = %1\n").arg(QLatin1String(bad)));
        const std::string e = OnlyError();
        EXPECT_EQ(e, "[network] page_timeout_s: expected a whole number from 1 to 2147483, got \"" + std::string(bad)
                         + "\"");
        EXPECT_EQ(s.pageTimeoutS, Settings{}.pageTimeoutS) << bad;
    }

    EXPECT_EQ(Parse("[timers]\ninterval_ms = 2147483647\n").timerIntervalMs, 2147483647);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    for (const char* bad : {"2147483648", "0", "18446744073709551616"}) {
        const Settings s = Parse(QStringLiteral("[timers]\ninterval_ms = %1\n").arg(QLatin1String(bad)));
        EXPECT_EQ(OnlyError(), "[timers] interval_ms: expected a whole number from 1 to 2147483647, got \""
                                   + std::string(bad) + "\"");
        EXPECT_EQ(s.timerIntervalMs, Settings{}.timerIntervalMs) << bad;
    }
}

// A Hotels_Db address carries the database password; no message may show it.
class SettingsPasswords : public SettingsText {
protected:
    void ExpectHidden(const char* text)
    {
        Parse(QString::fromUtf8(text));
        ASSERT_FALSE(errors.isEmpty()) << text;
        for (const QString& e : errors) {
            EXPECT_FALSE(e.contains(QLatin1String("s3cr3t"))) << e.toStdString();
            EXPECT_FALSE(e.contains(QLatin1String("cr3t"))) << e.toStdString();
        }
    }
};

TEST_F(SettingsPasswords, MalformedDatabaseAddressesDoNotEchoThePassword)
{
    ExpectHidden("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@db.local\n");
    ExpectHidden("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@db.local/a/b\n");
    ExpectHidden("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@db.local/hotels?sslmode=off\n");
    ExpectHidden("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@/hotels\n");
    ExpectHidden("[databases]\nHotels_Db = postgresql://crawler:s3cr3t@bad host/hotels\n");
    ExpectHidden("[databases]\nHotels_Db = mysql://crawler:s3cr3t@db.local/hotels\n");
}

TEST_F(SettingsPasswords, EchoedLinesAreMaskedToo)
{
    // Lines that are echoed whole: no '=', outside a section, and a site
    // address carrying a user part.
    ExpectHidden("[databases]\nHotels_Db postgresql://crawler:s3cr3t@db.local/hotels\n");
    ExpectHidden("Hotels_Db = postgresql://crawler:s3cr3t@db.local/hotels\n");
    ExpectHidden("[site]\nbase = http://crawler:s3cr3t@hotels.example\n");
    Parse("Hotels_Db = postgresql://crawler:s3cr3t@db.local/hotels\n");
    EXPECT_EQ(OnlyError(), "line 1: \"Hotels_Db = postgresql://crawler:***@db.local/hotels\" is outside any section");
}

TEST_F(SettingsPasswords, PasswordsHoldingSlashesBlanksQuotesOrSchemesAreHiddenWhole)
{
    // A password ends at the address's last '@', whatever it holds; the rest
    // of the address is shown as written.
    for (const char* password : {"s3c/r3t", "s3c r3t", "s3c@r/3t", "s3c\"r3t", "s3c?r3t", "s3c#r3t", "s3c://r3t"}) {
        const QString address =
            QStringLiteral("postgresql://crawler:%1@db.local/hotels").arg(QString::fromUtf8(password));
        for (const QString& text : {"[databases]\nHotels_Db = " + address + "\n", "Hotels_Db=" + address + "\n",
                                    "[databases]\nHotels_Db " + address + "\n"}) {
            Parse(text);
            ASSERT_FALSE(errors.isEmpty()) << text.toStdString();
            for (const QString& e : errors) {
                EXPECT_FALSE(e.contains(QLatin1String("s3c"))) << e.toStdString();
                EXPECT_FALSE(e.contains(QLatin1String("r3t"))) << e.toStdString();
                EXPECT_TRUE(e.contains(QLatin1String("postgresql://crawler:***@db.local/hotels"))) << e.toStdString();
            }
        }
        Parse("Hotels_Db=" + address + "\n");
        EXPECT_EQ(OnlyError(), "line 1: \"Hotels_Db=postgresql://crawler:***@db.local/hotels\" is outside any section");
    }
}

TEST(PasswordMask, ReplacesOnlyThePasswordOfEachAddress)
{
    using platform::MaskPasswords;
    EXPECT_EQ(MaskPasswords("a postgresql://u:p@ss@h/db and http://v:q@x/ end"),
              "a postgresql://u:***@h/db and http://v:***@x/ end");
    EXPECT_EQ(MaskPasswords("\"postgresql://u:se#cr%23et@h\""), "\"postgresql://u:***@h\"");
    EXPECT_EQ(MaskPasswords("x \"postgresql://u:a\"b c/d@h/db\" y"), "x \"postgresql://u:***@h/db\" y");
    EXPECT_EQ(MaskPasswords("postgresql://u:a@b\nhttp://v:c d@x/"), "postgresql://u:***@b\nhttp://v:***@x/")
        << "an address ends with its line";
    for (const char* same : {"postgresql://u@h/db", "http://h:80/x", "sqlite:/tmp/a:b@c", "trailing ://"})
        EXPECT_EQ(MaskPasswords(QString::fromUtf8(same)), QString::fromUtf8(same));
}

// Reading a named settings file, as the tools' --settings option does.
TEST(SettingsFileAtPath, ReadsTheFileWithoutTouchingTheSettingsInForce)
{
    QTemporaryDir dir;
    platform::Settings inForce;
    inForce.pageTimeoutS = 33;
    platform::SetSettings(inForce);
    QFile f(dir.filePath("given.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[network]\npage_timeout_s = 12\n[timers]\ninterval_ms = nope\n");
    f.close();
    QStringList errors;
    const auto s = platform::LoadSettingsFile(f.fileName(), errors);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->pageTimeoutS, 12);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("[timers] interval_ms: ")) << errors[0].toStdString();
    EXPECT_EQ(platform::CurrentSettings().pageTimeoutS, 33);

    for (const QString& unusable : {dir.filePath("absent.ini"), dir.path(), QString()}) {
        errors.clear();
        EXPECT_FALSE(platform::LoadSettingsFile(unusable, errors).has_value()) << unusable.toStdString();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("cannot read settings file \"")) << errors[0].toStdString();
    }
}

TEST_F(SettingsText, OneBadValueDoesNotSpoilTheOthers)
{
    const Settings s = Parse("[network]\npage_timeout_s = soon\nroutes = a:1=b:2\n[timers]\ninterval_ms = 20\n");
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(s.routes.size(), 1u);
    EXPECT_EQ(s.timerIntervalMs, 20);
}

}  // namespace
