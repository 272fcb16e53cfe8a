#include "ui/StatCardModel.h"

#include "usage/ByteFormatter.h"

namespace brimly {

QString StatCardModel::valueText(double value, bool isRate)
{
    // rate() clamps and drops fractions; the plain amount is the same text without "/s".
    const QString rate = ByteFormatter::rate(value);
    return isRate ? rate : rate.chopped(2);
}

StatCardModel StatCardModel::make(const QString &title, double download, double upload,
                                  bool isRate)
{
    // Each part is clamped before adding, so the combined value is the sum of the shown parts.
    const auto clamped = [](double v) { return v > 0 ? v : 0.0; };
    return {title, valueText(clamped(download) + clamped(upload), isRate),
            valueText(download, isRate), valueText(upload, isRate)};
}

QVariantMap StatCardModel::toVariantMap() const
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("combinedText"), combinedText},
            {QStringLiteral("downloadText"), downloadText},
            {QStringLiteral("uploadText"), uploadText}};
}

} // namespace brimly
