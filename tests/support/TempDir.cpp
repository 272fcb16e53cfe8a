/*
 * Test helpers that point HOME and the XDG data and config variables into a fresh temporary
 * directory, set TZ for a scope, and turn a local calendar time into seconds since 1970. Both
 * scoped types save the old environment values in their member initialisers before changing
 * anything and put them back in their destructors, so they must outlive any code under test that
 * reads those variables.
 */
#include "support/TempDir.h"

#include <QDir>

#include <ctime>

namespace brimly::test {

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    // The directories are created up front, so code writing under the XDG paths finds its parent
    // directories already there.
    QDir().mkpath(m_dir.path() + QStringLiteral("/.local/share"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/.config"));
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    // An empty saved value is treated as unset, so a variable that was absent before is removed
    // rather than left set to an empty string.
    if (m_oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldData);
    if (m_oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TempHome::dataDir() const
{
    return m_dir.path() + QStringLiteral("/.local/share/Brimly");
}

ScopedTimeZone::ScopedTimeZone(const char *tz)
    : m_old(qgetenv("TZ"))
    , m_hadOld(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", tz);
    // tzset makes the C library reread TZ, so mktime and localtime use the new zone at once.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_hadOld)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

std::int64_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies on that date, so a summer
    // date gets the summer offset instead of being an hour off.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

} // namespace brimly::test
