/*
 * Resolves the API base, letting a BRIMLY_API_BASE value with an http or https scheme and a host
 * replace the default, and joins paths onto it.
 */
#include "services/ApiEndpoint.h"

#include <QtGlobal>

namespace brimly::ApiEndpoint {

QUrl base()
{
    const QUrl configured(qEnvironmentVariable("BRIMLY_API_BASE"));
    if (configured.isValid() && (configured.scheme() == QLatin1String("https") || configured.scheme() == QLatin1String("http"))
        && !configured.host().isEmpty())
        return configured;
    return QUrl(QString::fromLatin1(kDefaultBase));
}

QUrl url(const QString &path)
{
    QUrl result = base();
    QString basePath = result.path();
    // Dropping one trailing slash keeps "/api/" plus "/v1/x" from becoming "/api//v1/x".
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    result.setPath(basePath + path);
    return result;
}

} // namespace brimly::ApiEndpoint
