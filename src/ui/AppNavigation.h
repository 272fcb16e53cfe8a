#pragma once

#include "ui/MainTab.h"

#include <QObject>

namespace brimly {

// Which screen the main window shows. Menus, buttons and tapped notifications drive it; the
// open* calls also ask for the main window to be shown and brought to the front.
class AppNavigation : public QObject {
    Q_OBJECT
    // QML sees the tab as its raw value ("dashboard", ...).
    Q_PROPERTY(QString selectedTab READ selectedTabRawValue WRITE setSelectedTabRawValue NOTIFY selectedTabChanged)
    Q_PROPERTY(bool showHistory READ showHistory WRITE setShowHistory NOTIFY showHistoryChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)

public:
    explicit AppNavigation(QObject *parent = nullptr);

    MainTab selectedTab() const { return m_selectedTab; }
    bool showHistory() const { return m_showHistory; }
    bool showSettings() const { return m_showSettings; }

    void setSelectedTab(MainTab tab);
    void setShowHistory(bool value);
    void setShowSettings(bool value);

    QString selectedTabRawValue() const;
    // Unknown raw values are ignored.
    void setSelectedTabRawValue(const QString &raw);

    // Open the main window, bring it to the front and show the given screen.
    void open(MainTab tab);
    Q_INVOKABLE void openTab(const QString &raw);
    Q_INVOKABLE void openHistory();
    Q_INVOKABLE void openSettings();
    // Open the main window without changing the screen.
    Q_INVOKABLE void openMainWindow();

Q_SIGNALS:
    void selectedTabChanged();
    void showHistoryChanged();
    void showSettingsChanged();
    // The window owner shows and activates the main window.
    void mainWindowRequested();

private:
    MainTab m_selectedTab = MainTab::dashboard;
    bool m_showHistory = false;
    bool m_showSettings = false;
};

} // namespace brimly
