#pragma once

#include <QUrl>

#include <memory>

class QQmlEngine;

namespace brimly {

class AppIconCache;

// What every QML engine of the desktop shell needs, shared with the screen tests.
namespace QmlEnvironment {

// The screen files compiled into the binary: screenUrl("DashboardView.qml").
QUrl screenUrl(const QString &fileName);
// Controls style and scene-graph backend; must run before the first window or control exists.
// Effective once per process.
void configureProcess();
// Registers the application-icon image provider on the engine.
void prepareEngine(QQmlEngine &engine, std::shared_ptr<AppIconCache> icons);

} // namespace QmlEnvironment

} // namespace brimly
