#include "ui/QmlEnvironment.h"

#include "ui/AppIconCache.h"
#include "ui/AppIconImageProvider.h"
#include "ui/ThemePalette.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

namespace brimly::QmlEnvironment {

QUrl screenUrl(const QString &fileName)
{
    return QUrl(QStringLiteral("qrc:/brimly/qml/") + fileName);
}

void configureProcess()
{
    // Both are fixed once the first window exists, and engines come and go, so they are set
    // once per process. Fusion follows the desktop palette, light or dark. The screens are
    // flat 2D, which the software renderer draws without loading a GL driver: the window opens
    // faster and a tray-only run keeps no driver memory after the window closed.
    static const bool set = [] {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        qmlRegisterSingletonType<ThemePalette>("Brimly.Style", 1, 0, "ThemeColors",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * { return new ThemePalette; });
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(set);
}

void prepareEngine(QQmlEngine &engine, std::shared_ptr<AppIconCache> icons)
{
    engine.addImageProvider(QString::fromLatin1(AppIconCache::kProviderId),
                            new AppIconImageProvider(std::move(icons)));
}

} // namespace brimly::QmlEnvironment
