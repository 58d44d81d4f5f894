#pragma once
// The installation's settings, in the role the original platform's
// configuration played: read once, from one optional INI file,
// $XDG_CONFIG_HOME/hotelcrawler/hotelcrawler.ini (~/.config/... when unset).
// A missing file or key means the default; a malformed file or value is
// reported once on standard error, naming the key, and the default is used.
// No message ever shows a database password: it reads "***" instead.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {

// "[network] routes": a request for from-host:from-port connects to
// to-host:to-port; the address and its Host header stay as they are.
struct Route {
    QString fromHost;
    int fromPort = 0;
    QString toHost;
    int toPort = 0;
};

// A desk name: 1 to kMaxDeskNameChars letters, digits, '-', '_' or '.'.
constexpr int kMaxDeskNameChars = 64;
// Empty when `name` is a good desk name, else why not.
QString DeskNameProblem(const QString& name);
// The machine's host name, as a good desk name: characters a desk name may
// not hold become '-', and it is cut to kMaxDeskNameChars ("desk" when the
// host has no name).
QString DefaultDeskName();

// "[browser] engine": which engine loads, runs and reads the pages.
enum class BrowserEngine {
    Chromium,  // a real browser: scripts, styles, one cookie session per desk
    Html,      // our own fetch and parser: no script, no cookie, no style; fast
};

// How long one page may take to load, as the settings give it: taken from
// them once at start and handed to whatever loads pages.
struct PageLimits {
    int timeoutS = 60;   // [network] page_timeout_s: 1 to kMaxPageTimeoutS
    int settleMs = 300;  // [browser] settle_ms: 0 to kMaxSettleMs
};

struct Settings {
    QString siteBase = QStringLiteral("http://hotels.example");  // [site] base
    std::vector<Route> routes;                                    // [network] routes
    int pageTimeoutS = PageLimits{}.timeoutS;                     // [network] page_timeout_s
    QString hotelsDb;  // [databases] Hotels_Db; empty means the embedded default file
    int timerIntervalMs = 1000;                                   // [timers] interval_ms
    // [desk] name: this copy's name among the copies sharing one database;
    // the machine's host name when not given (DefaultDeskName).
    QString deskName = DefaultDeskName();
    BrowserEngine browserEngine = BrowserEngine::Chromium;  // [browser] engine
    // [browser] user_agent: the User-Agent the engine sends; empty for its own.
    QString userAgent;
    // [browser] settle_ms: how long a loaded page must stay quiet (no change
    // to its document, no request in flight) before it counts as complete.
    int settleMs = PageLimits{}.settleMs;

    PageLimits Page() const { return {pageTimeoutS, settleMs}; }
};

// The accepted ranges of the numeric keys. A page timeout becomes a timer of
// pageTimeoutS * 1000 int milliseconds, so it may not exceed INT_MAX / 1000.
constexpr int kMaxPageTimeoutS = 2147483;
constexpr int kMaxTimerIntervalMs = 2147483647;
constexpr int kMaxSettleMs = 60000;
// A longer [browser] user_agent is refused, as is one holding control characters.
constexpr int kMaxUserAgentChars = 512;

// Parses the text of an INI file. Every problem is appended to `errors`
// as one line naming the key (or the line, for a malformed file), and the
// default stays in place for it. A number outside its key's range is such a
// problem. Passwords in echoed values are masked (see MaskPasswords).
Settings ParseSettings(const QString& iniText, QStringList& errors);

// Reads and parses the INI file at `path` (a relative path is taken from the
// current directory). A file that is missing, is a folder or cannot be read
// gives nothing, with one line saying why appended to `errors`. Otherwise the
// parsed settings, with the problems of its text appended to `errors` as
// ParseSettings reports them. Does not change the settings in force.
std::optional<Settings> LoadSettingsFile(const QString& path, QStringList& errors);

// `text` with the password of every "scheme://user:password@host" address in
// it replaced by "***", also a password holding '/', '@', blanks or quotes:
// it is taken to end at the last '@' before the next address or the end of
// the line, so odd text after an address may be masked too, never shown.
// Text without "://" comes back unchanged.
QString MaskPasswords(const QString& text);

// The settings in force: read from the file on first use (problems written to
// standard error then), or the ones given to SetSettings.
const Settings& CurrentSettings();

// Replaces the settings in force; for tests and tools that run without a file.
void SetSettings(const Settings& settings);

// The INI file's path and the default database file's path under the XDG folders.
QString SettingsFilePath();
QString DefaultDatabasePath();

// The route for host:port, or nullptr.
const Route* FindRoute(const Settings& settings, const QString& host, int port);

}  // namespace platform
