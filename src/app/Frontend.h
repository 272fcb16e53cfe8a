#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QCoreApplication;

namespace brimly {

class AppDelegate;

// What a windowed run puts on screen over the delegate's objects: the tray item, the panel
// and the main window. Headless runs have none.
class Frontend {
public:
    virtual ~Frontend() = default;
    // Called once launching has finished.
    virtual void start() = 0;
    // Brings the main window forward, opening it first if it is closed.
    virtual void showMainWindow() = 0;
    // Offers a newer version: "Update Available", with "Download" and "Later".
    virtual void presentUpdate(const QString &version, const QUrl &downloadUrl) = 0;
};

using FrontendFactory = std::function<std::unique_ptr<Frontend>(AppDelegate &)>;

// The pieces only the desktop binary links: its application object and its frontend.
struct DesktopFactory {
    std::unique_ptr<QCoreApplication> (*createApplication)(int &argc, char **argv) = nullptr;
    // The desktop's icon theme, for application icons.
    QString (*iconTheme)() = nullptr;
    FrontendFactory createFrontend;
};

} // namespace brimly
