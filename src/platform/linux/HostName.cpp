/*
 * Reads PRETTY_HOSTNAME from /etc/machine-info, falling back to gethostname() and then to the
 * given fallback.
 */
#include "platform/linux/HostName.h"

#include <QFile>

#include <unistd.h>

namespace brimly::HostName {

QString localizedName(const QString &fallback)
{
    QFile machineInfo(QStringLiteral("/etc/machine-info"));
    if (machineInfo.open(QIODevice::ReadOnly)) {
        while (!machineInfo.atEnd()) {
            const QByteArray line = machineInfo.readLine().trimmed();
            if (!line.startsWith("PRETTY_HOSTNAME="))
                continue;
            // sizeof counts the terminating NUL, so subtracting 1 gives the prefix length and
            // leaves only the value.
            QByteArray value = line.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1);
            // Strips one matching pair of quotes: 'Kitchen PC' becomes Kitchen PC, while
            // mismatched quotes are kept.
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.front()))
                value = value.mid(1, value.size() - 2);
            // An empty value keeps the scan going over later lines.
            if (!value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even when
    // truncated.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        return QString::fromLocal8Bit(host);
    return fallback;
}

} // namespace brimly::HostName
