#pragma once

#include "router/ReconciliationEngine.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

namespace brimly {

class RouterMonitor;

// The dashboard's router comparison: the monitor's connection state and this month's
// comparison as texts. Hidden while there is no monitor (comparison off or no password).
class RouterSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(bool hasComparison READ hasComparison NOTIFY changed)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    // {title, value} per metric, in display order.
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
    // What the coverage means when the router counted less than this computer; empty otherwise.
    Q_PROPERTY(QString coverageNote READ coverageNote NOTIFY changed)
    // The last failure's text, empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    struct Metric {
        QString title;
        QString value;
        bool operator==(const Metric &) const = default;
    };

    // What the monitor publishes, as far as the section is concerned.
    struct State {
        bool connected = false;
        std::optional<QString> error;
        bool loginRefused = false;
        std::optional<ReconciliationResult> month;
    };

    struct Texts {
        bool connected = false;
        QString statusText;
        QString statusSymbol;
        bool hasComparison = false;
        QList<Metric> metrics;
        QString coverageNote;
        QString errorText;
    };

    struct Coverage {
        QString text;
        QString note;
        bool operator==(const Coverage &) const = default;
    };

    static Texts textsFor(const State &state);
    // A coverage above this is not a counting difference but a router that restarted or
    // counts only part of the traffic.
    static constexpr double kComparableCoverage = 1.1;
    // A fraction as a percentage with one decimal ("87.5%"), or "—" when absent. Never above
    // 100 %: a little more is shown as 100 % with a note, much more as not comparable.
    static Coverage coverage(std::optional<double> fraction);

    explicit RouterSectionModel(RouterMonitor *monitor = nullptr, QObject *parent = nullptr);

    // The monitor is rebuilt when the router settings change; a destroyed one hides the section.
    void setMonitor(RouterMonitor *monitor);
    RouterMonitor *monitor() const;

    bool visible() const;
    QString title() const { return QStringLiteral("Router Comparison"); }
    bool connected() const { return m_texts.connected; }
    QString statusText() const { return m_texts.statusText; }
    QString statusSymbol() const { return m_texts.statusSymbol; }
    bool hasComparison() const { return m_texts.hasComparison; }
    QString waitingText() const;
    QVariantList metrics() const;
    QString coverageNote() const { return m_texts.coverageNote; }
    QString errorText() const { return m_texts.errorText; }
    const Texts &texts() const { return m_texts; }

Q_SIGNALS:
    void changed();

private:
    void update();

    QPointer<RouterMonitor> m_monitor;
    QList<QMetaObject::Connection> m_connections;
    Texts m_texts;
};

} // namespace brimly
