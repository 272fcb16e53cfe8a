#pragma once

#include <QString>
#include <QVariantMap>

namespace brimly {

// The texts of one stat card: a title, the combined value and the download and upload values.
// Values are bytes or bytes per second; negative values read as 0 and fractions are dropped.
struct StatCardModel {
    QString title;
    QString combinedText;
    QString downloadText;
    QString uploadText;

    static StatCardModel make(const QString &title, double download, double upload, bool isRate);
    // A byte amount (or rate when isRate) as shown on cards: "1.50 KB", "1.50 KB/s".
    static QString valueText(double value, bool isRate);

    QVariantMap toVariantMap() const;
    bool operator==(const StatCardModel &) const = default;
};

} // namespace brimly
