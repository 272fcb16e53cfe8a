#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace brimly::test {

// A temporary HOME for one test: XDG data and config directories point inside it, so
// everything Brimly writes lands there and disappears afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dataDir() const;   // <home>/.local/share/Brimly
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig;
};

// Sets TZ for the life of the object and restores the previous zone afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz);
    ~ScopedTimeZone();

private:
    QByteArray m_old;
    bool m_hadOld;
};

// Seconds since 1970 of a local date and time in the current TZ.
std::int64_t localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace brimly::test
