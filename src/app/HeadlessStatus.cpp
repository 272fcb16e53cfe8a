#include "app/HeadlessStatus.h"

#include "usage/ByteFormatter.h"
#include "usage/UsageStore.h"

#include <cstdio>

namespace brimly {

HeadlessStatus::HeadlessStatus(const UsageStore &store, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HeadlessStatus::print);
    m_timer.start();
}

QString HeadlessStatus::line(const UsageStore &store)
{
    return QStringLiteral("↓ %1  ↑ %2  |  today ↓ %3 ↑ %4  |  month ↓ %5 ↑ %6  |  %7")
        .arg(ByteFormatter::rate(store.currentDownloadRate()), ByteFormatter::rate(store.currentUploadRate()),
             ByteFormatter::string(store.todayDownload()), ByteFormatter::string(store.todayUpload()),
             ByteFormatter::string(store.monthDownload()), ByteFormatter::string(store.monthUpload()),
             store.activeInterfaces().isEmpty() ? QStringLiteral("no interfaces")
                                                : store.activeInterfaces().join(QStringLiteral(", ")));
}

void HeadlessStatus::print()
{
    std::printf("%s\n", qUtf8Printable(line(m_store)));
    std::fflush(stdout);
}

} // namespace brimly
