#include "router/RouterCredentialStore.h"

#include "platform/Logging.h"
#include "platform/SecureStore.h"

#include <QStringDecoder>

#include <type_traits>

namespace brimly {

namespace {

// Builds against both forms of SecureStore::read: a plain optional, and a result that tells
// found, not found and error apart (an error then reads as no password, but is logged).
template<typename Result>
std::optional<QByteArray> itemData(Result result)
{
    if constexpr (std::is_same_v<Result, std::optional<QByteArray>>) {
        return result;
    } else {
        if (result.isError())
            qCWarning(lcRouter) << "The router password could not be read:" << result.error;
        return result.isFound() ? std::optional<QByteArray>(result.data) : std::nullopt;
    }
}

// The one place that reads the store.
std::optional<QByteArray> readItem(const SecureStore &store, const QString &lanAddress)
{
    return itemData(store.read(RouterCredentialStore::service(), lanAddress));
}

} // namespace

RouterCredentialStore::RouterCredentialStore(SecureStore &store)
    : m_store(store)
{
}

std::optional<QString> RouterCredentialStore::password(const QString &lanAddress) const
{
    if (lanAddress.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> data = readItem(m_store, lanAddress);
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    data->fill('\0');
    if (decoder.hasError()) {
        qCWarning(lcRouter) << "The stored router password is not UTF-8 text; ignoring it";
        return std::nullopt;
    }
    return text;
}

bool RouterCredentialStore::setPassword(const QString &lanAddress, const QString &password)
{
    if (lanAddress.isEmpty() || password.isEmpty())
        return false;
    QByteArray data = password.toUtf8();
    const bool stored = m_store.write(service(), lanAddress, data);
    data.fill('\0');
    if (!stored)
        qCWarning(lcRouter) << "The router password could not be stored for" << lanAddress;
    return stored;
}

} // namespace brimly
