/*
 * Checks for a newer release. When checks are enabled, checkAndPrompt sends a GET to the version
 * endpoint; the reply handler passes the body to handleAnswer and then emits checked whatever
 * happened. handleAnswer drops empty, malformed or incomplete answers, versions that are not newer
 * than the running one, and the version already prompted, which is stored under one key. Otherwise
 * it records the version and calls the presenter.
 */
#include "services/UpdateChecker.h"

#include "platform/KeyValueStore.h"
#include "services/ApiEndpoint.h"
#include "services/VersionCompare.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace brimly {

namespace {

const QString kLastPromptedKey = QStringLiteral("updateCheckerLastPromptedVersion");
constexpr int kTimeoutMs = 10000;

} // namespace

UpdateChecker::UpdateChecker(QNetworkAccessManager &network, KeyValueStore &defaults, QString runningVersion,
                             Presenter present, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_defaults(defaults)
    , m_runningVersion(std::move(runningVersion))
    , m_present(std::move(present))
{
}

bool UpdateChecker::enabled(const KeyValueStore &defaults)
{
    const QVariant value = defaults.value(QStringLiteral("updateChecksEnabled"));
    // A missing or non-bool value counts as enabled.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

bool UpdateChecker::isOpenableDownloadUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

void UpdateChecker::checkAndPrompt()
{
    if (!enabled(m_defaults))
        return;
    QNetworkRequest request(ApiEndpoint::url(QStringLiteral("/v1/version/linux")));
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        handleAnswer(reply->readAll());
        Q_EMIT checked();
    });
}

void UpdateChecker::handleAnswer(const QByteArray &body)
{
    if (body.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject answer = document.object();
    const QJsonValue version = answer.value(QStringLiteral("version"));
    const QJsonValue downloadUrl = answer.value(QStringLiteral("downloadUrl"));
    if (!version.isString() || !downloadUrl.isString())
        return;
    // An empty running version stops every prompt. Otherwise a server "1.10" against a running
    // "1.9" compares as 1 and goes on, while an equal or older version returns.
    if (m_runningVersion.isEmpty() || compareVersions(version.toString(), m_runningVersion) <= 0)
        return;
    const QVariant lastPrompted = m_defaults.value(kLastPromptedKey);
    // Only one version is remembered, so a newer release replaces it and prompts again.
    if (lastPrompted.typeId() == QMetaType::QString && lastPrompted.toString() == version.toString())
        return;
    // Remembered before it is shown, so "Later" also settles this version.
    m_defaults.setValue(kLastPromptedKey, version.toString());
    if (m_present)
        m_present(version.toString(), QUrl(downloadUrl.toString()));
}

} // namespace brimly
