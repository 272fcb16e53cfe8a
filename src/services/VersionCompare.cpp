#include "services/VersionCompare.h"

namespace brimly {

namespace {

// The digit run starting at i, without leading zeros; i moves past it.
QStringView digitRun(const QString &s, qsizetype &i)
{
    const qsizetype start = i;
    while (i < s.size() && s.at(i).isDigit())
        ++i;
    QStringView run = QStringView(s).mid(start, i - start);
    while (run.size() > 1 && run.front() == QLatin1Char('0'))
        run = run.mid(1);
    return run;
}

} // namespace

int compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            // Numbers of any length: the longer run (without leading zeros) is larger.
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace brimly
