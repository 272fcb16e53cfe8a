#pragma once

#include <QObject>
#include <QTimer>

namespace brimly {

class UsageStore;

// A live status line on a terminal while Brimly runs without a window.
class HeadlessStatus : public QObject {
    Q_OBJECT
public:
    HeadlessStatus(const UsageStore &store, int intervalMs, QObject *parent = nullptr);

    static QString line(const UsageStore &store);

private:
    void print();

    const UsageStore &m_store;
    QTimer m_timer;
};

} // namespace brimly
