#pragma once

#include "platform/linux/FileSecureStore.h"
#include "support/TaskAwait.h"
#include "sync/SyncDebugLog.h"
#include "sync/TLSIdentity.h"

#include <QFile>
#include <QTemporaryDir>

namespace brimly::test {

inline QString syncLog()
{
    QFile file(SyncDebugLog::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A TLS identity kept in its own temporary secure store.
struct TestTLSIdentity {
    QTemporaryDir dir;
    FileSecureStore store {dir.filePath(QStringLiteral("secure"))};
    TLSIdentity identity = TLSIdentity::loadOrCreate(store, QStringLiteral("v2"));
};

} // namespace brimly::test
