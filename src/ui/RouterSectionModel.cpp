/*
 * Turns what a RouterMonitor publishes into the texts of the dashboard's router section. update
 * takes a snapshot of the monitor into a State, textsFor builds the Texts from it without touching
 * the monitor, and then changed is emitted. setMonitor wires the monitor's four state signals to
 * update, and it hides the section once the monitor is destroyed. coverage caps percentages for
 * display.
 */
#include "ui/RouterSectionModel.h"

#include "router/RouterMonitor.h"
#include "ui/ComputerNoun.h"
#include "usage/ByteFormatter.h"

#include <QVariantMap>

namespace brimly {

// When not connected, a refused login reads "Not connected", an error reads "Reconnecting…", and
// no error yet reads "Connecting…". The comparison metrics are filled only when a month result
// exists.
RouterSectionModel::Texts RouterSectionModel::textsFor(const State &state)
{
    Texts t;
    t.connected = state.connected;
    if (state.connected) {
        t.statusText = QStringLiteral("Connected");
        t.statusSymbol = QStringLiteral("checkmark.circle.fill");
    } else {
        // A refused login is not retried, so claiming to reconnect would be untrue; before the
        // first answer nothing has failed yet.
        t.statusText = state.loginRefused ? QStringLiteral("Not connected")
            : state.error                 ? QStringLiteral("Reconnecting…")
                                          : QStringLiteral("Connecting…");
        t.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
    }
    if (state.month) {
        const ReconciliationResult &r = *state.month;
        t.hasComparison = true;
        const Coverage shown = coverage(r.coveragePercent);
        t.coverageNote = shown.note;
        t.metrics = {
            {QStringLiteral("Router Total"), ByteFormatter::string(r.routerTotalBytes)},
            {QStringLiteral("This ") + ComputerNoun::capitalized(), ByteFormatter::string(r.attributedBytes)},
            {QStringLiteral("Unattributed"), ByteFormatter::string(r.unattributedBytes)},
            {QStringLiteral("Coverage"), shown.text},
        };
    }
    // Empty when the monitor reported no error.
    t.errorText = state.error.value_or(QString());
    return t;
}

RouterSectionModel::Coverage RouterSectionModel::coverage(std::optional<double> fraction)
{
    // Examples: no fraction gives a dash; 0.875 gives "87.5%"; 1.05 gives "100.0%" with a note;
    // 1.2 gives "Not comparable"; exactly 1.1 is not above the limit, so it still shows 100% with
    // the note.
    if (!fraction)
        return {QStringLiteral("—"), {}};
    if (*fraction > kComparableCoverage)
        return {QStringLiteral("Not comparable"),
                QStringLiteral("The router counted less than this %1 this month, so the two cannot be compared. "
                               "It may have restarted, or it counts only part of your traffic.")
                    .arg(ComputerNoun::lowercase())};
    if (*fraction > 1.0)
        return {QStringLiteral("100.0%"),
                QStringLiteral("The router counted slightly less than this %1 this month; coverage is shown as 100%.")
                    .arg(ComputerNoun::lowercase())};
    return {QString::asprintf("%.1f%%", *fraction * 100.0), {}};
}

RouterSectionModel::RouterSectionModel(RouterMonitor *monitor, QObject *parent)
    : QObject(parent)
{
    setMonitor(monitor);
}

void RouterSectionModel::setMonitor(RouterMonitor *monitor)
{
    // Connections to a previous monitor are dropped first, so a replaced monitor can no longer
    // trigger update.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_monitor = monitor;
    if (monitor) {
        for (auto signal : {&RouterMonitor::isConnectedChanged, &RouterMonitor::lastErrorMessageChanged,
                            &RouterMonitor::loginRefusedChanged, &RouterMonitor::monthReconciliationChanged})
            m_connections.append(connect(monitor, signal, this, &RouterSectionModel::update));
        // On destruction the model switches to no monitor, which resets the texts and makes
        // visible false.
        m_connections.append(connect(monitor, &QObject::destroyed, this, [this] { setMonitor(nullptr); }));
    }
    // Runs even without a monitor, so the texts always match the current monitor or its absence.
    update();
}

RouterMonitor *RouterSectionModel::monitor() const
{
    return m_monitor;
}

bool RouterSectionModel::visible() const
{
    // The QPointer becomes null once the monitor is deleted.
    return !m_monitor.isNull();
}

QString RouterSectionModel::waitingText() const
{
    return QStringLiteral("Waiting for the first router reading…");
}

QVariantList RouterSectionModel::metrics() const
{
    QVariantList list;
    for (const Metric &m : m_texts.metrics)
        list.append(QVariantMap {{QStringLiteral("title"), m.title}, {QStringLiteral("value"), m.value}});
    return list;
}

void RouterSectionModel::update()
{
    // With no monitor, the default State yields disconnected texts with no comparison.
    State state;
    if (m_monitor) {
        state.connected = m_monitor->isConnected();
        state.error = m_monitor->lastError();
        state.loginRefused = m_monitor->loginRefused();
        state.month = m_monitor->monthReconciliation();
    }
    m_texts = textsFor(state);
    Q_EMIT changed();
}

} // namespace brimly
