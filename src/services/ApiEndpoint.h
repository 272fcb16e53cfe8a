#pragma once

#include <QString>
#include <QUrl>

namespace brimly::ApiEndpoint {

// The maker's API service. BRIMLY_API_BASE replaces it, for tests and for packagers who run
// their own.
inline constexpr char kDefaultBase[] = "https://api.tarnfox.com";

QUrl base();
// base() with path appended ("/v1/install-ping").
QUrl url(const QString &path);

} // namespace brimly::ApiEndpoint
