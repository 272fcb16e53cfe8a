/*
 * Sends a one-time install report. sendIfNeeded skips when the stored flag is already true or
 * update checks are off; otherwise it posts a small JSON body. When the reply arrives, the flag is
 * recorded only for a network success with a 2xx status. Any other outcome leaves the flag unset,
 * so a later call tries again. finished is emitted either way.
 */
#include "services/InstallPing.h"

#include "platform/KeyValueStore.h"
#include "services/ApiEndpoint.h"
#include "services/UpdateChecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace brimly {

namespace {

const QString kSentKey = QStringLiteral("installPingSent");

} // namespace

InstallPing::InstallPing(QNetworkAccessManager &network, KeyValueStore &defaults, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_defaults(defaults)
{
}

void InstallPing::sendIfNeeded()
{
    const QVariant sent = m_defaults.value(kSentKey);
    // Only a stored bool true counts as sent; a missing value, or one of another type, sends
    // again.
    if ((sent.typeId() == QMetaType::Bool && sent.toBool()) || !UpdateChecker::enabled(m_defaults))
        return;
    QNetworkRequest request(ApiEndpoint::url(QStringLiteral("/v1/install-ping")));
    request.setTransferTimeout(10000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("platform"), QStringLiteral("linux")}})
                                .toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299)
            m_defaults.setValue(kSentKey, true);
        Q_EMIT finished();
    });
}

} // namespace brimly
