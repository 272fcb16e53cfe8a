#pragma once

#include "platform/LoginItem.h"

namespace brimly {

// The login item as an XDG autostart entry, <autostart dir>/<app id>.desktop.
// Enabled means the entry exists and is not marked Hidden=true.
class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem(QString autostartDirectory, QString appId, QString executable);

    Status status() const override;
    bool registerItem(QString *error) override;
    bool unregisterItem(QString *error) override;

    QString entryPath() const;

private:
    QString m_directory;
    QString m_appId;
    QString m_executable;
};

} // namespace brimly
