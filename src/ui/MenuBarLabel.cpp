#include "ui/MenuBarLabel.h"

#include "ui/DataPlanCardModel.h"
#include "usage/ByteFormatter.h"
#include "usage/UsageStore.h"

#include <QFont>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brimly {

namespace {

const QColor kBadge(0x1d, 0x23, 0x2e, 235);
const QColor kDownload(0x5a, 0xb0, 0xff);
const QColor kUpload(0x4c, 0xd9, 0x7b);
const QColor kText(0xf4, 0xf6, 0xfa);
// A small and a large rendering; the tray scales the nearest one.
constexpr int kIconSizes[] = {22, 44};
constexpr int kSmallestWithArrows = 24;

// The largest condensed bold font in which the widest short rate ("999M", digits being of equal
// width) fits the row; worked out once per icon size, so texts never change size as they change.
QFont iconFont(int iconSize, qreal rowHeight, qreal available)
{
    static QHash<int, QFont> fonts;
    const auto found = fonts.constFind(iconSize);
    if (found != fonts.constEnd())
        return *found;
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setBold(true);
    font.setStretch(QFont::SemiCondensed);
    font.setHintingPreference(QFont::PreferFullHinting);
    int pixelSize = int(rowHeight * 0.92);
    for (; pixelSize > 4; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetricsF(font).horizontalAdvance(QStringLiteral("000M")) <= available)
            break;
    }
    font.setPixelSize(pixelSize);
    fonts.insert(iconSize, font);
    return font;
}

// One rate: a direction arrow in its colour and the text, right-aligned. Small icons have no
// room for the arrow, so the text itself takes the colour there.
void drawRow(QPainter &p, const QRectF &row, const QString &text, const QColor &colour,
             bool pointsDown, const QFont &font, bool withArrow)
{
    const qreal h = row.height();
    qreal textLeft = row.left();
    if (withArrow) {
        const qreal arrowW = h * 0.42;
        const qreal cx = row.left() + arrowW / 2;
        const qreal top = row.top() + h * 0.22;
        const qreal bottom = row.bottom() - h * 0.22;
        const qreal base = (bottom - top) * 0.35;
        QPainterPath arrow;
        arrow.moveTo(cx - arrowW / 2, pointsDown ? top + base : bottom - base);
        arrow.lineTo(cx + arrowW / 2, pointsDown ? top + base : bottom - base);
        arrow.lineTo(cx, pointsDown ? bottom : top);
        arrow.closeSubpath();
        p.fillPath(arrow, colour);
        textLeft += arrowW + h * 0.06;
    }
    p.setFont(font);
    p.setPen(withArrow ? kText : colour.lighter(125));
    p.drawText(QRectF(textLeft, row.top(), row.right() - textLeft, h),
               Qt::AlignRight | Qt::AlignVCenter, text);
}

} // namespace

MenuBarLabel::MenuBarLabel(UsageStore &usage, QObject *parent)
    : QObject(parent)
    , m_usage(usage)
{
    m_menu.addAction(QStringLiteral("Open Dashboard"), this, &MenuBarLabel::openDashboardRequested);
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Quit Brimly"), this, &MenuBarLabel::quitRequested);
    m_tray.setContextMenu(&m_menu);

    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT panelRequested(m_tray.geometry());
    });
    // The store publishes both rates on every sample.
    connect(&m_usage, &UsageStore::currentDownloadRateChanged, this, &MenuBarLabel::scheduleRefresh);
    connect(&m_usage, &UsageStore::currentUploadRateChanged, this, &MenuBarLabel::scheduleRefresh);
    refresh();
}

void MenuBarLabel::show()
{
    m_tray.show();
}

void MenuBarLabel::setDataPlan(DataPlanCardModel *plan)
{
    m_plan = plan;
    if (plan)
        connect(plan, &DataPlanCardModel::changed, this, [this] { m_tray.setToolTip(toolTip()); });
    m_tray.setToolTip(toolTip());
}

QString MenuBarLabel::toolTip() const
{
    const QString rates = QStringLiteral("↓ %1   ↑ %2").arg(m_downloadText, m_uploadText);
    return m_plan && m_plan->visible() ? rates + QLatin1Char('\n') + m_plan->toolTipLine() : rates;
}

QString MenuBarLabel::rateText(double bytesPerSecond)
{
    return ByteFormatter::rate(bytesPerSecond);
}

QString MenuBarLabel::compactRate(double bytesPerSecond)
{
    static const char units[] = {'B', 'K', 'M', 'G', 'T'};
    double v = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? std::floor(bytesPerSecond) : 0;
    int unit = 0;
    // At most four characters: from 1000 on, the next unit ("1023K" reads "1.0M").
    while (v >= 1000 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    // Decimals are chosen before rounding, as in the full text.
    const bool oneDecimal = unit > 0 && v < 10;
    return QString::number(v, 'f', oneDecimal ? 1 : 0) + QLatin1Char(units[unit]);
}

QImage MenuBarLabel::renderIcon(const QString &download, const QString &upload, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF badge(0, 0, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(kBadge);
    p.drawRoundedRect(badge, size * 0.2, size * 0.2);

    const qreal pad = std::max<qreal>(1, size * 0.05);
    const QRectF inner = badge.adjusted(pad, pad * 0.5, -pad, -pad * 0.5);
    const QRectF top(inner.left(), inner.top(), inner.width(), inner.height() / 2);
    const QRectF bottom(inner.left(), inner.center().y(), inner.width(), inner.height() / 2);

    const bool withArrows = size > kSmallestWithArrows;
    const QFont font = iconFont(size, top.height(), inner.width() - (withArrows ? top.height() * 0.48 : 0));
    drawRow(p, top, download, kDownload, true, font, withArrows);
    drawRow(p, bottom, upload, kUpload, false, font, withArrows);
    return image;
}

void MenuBarLabel::scheduleRefresh()
{
    // Both rates arrive one after the other; the label is redrawn once, after the second.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &MenuBarLabel::refresh, Qt::QueuedConnection);
}

void MenuBarLabel::refresh()
{
    m_refreshPending = false;
    const double down = m_usage.currentDownloadRate();
    const double up = m_usage.currentUploadRate();
    const QString downloadText = rateText(down);
    const QString uploadText = rateText(up);
    if (downloadText != m_downloadText || uploadText != m_uploadText) {
        m_downloadText = downloadText;
        m_uploadText = uploadText;
        m_tray.setToolTip(toolTip());
    }
    // The icon is redrawn only when its short texts change; most samples leave it as it is.
    const QString iconDownload = compactRate(down);
    const QString iconUpload = compactRate(up);
    if (iconDownload == m_iconDownload && iconUpload == m_iconUpload && !m_icon.isNull())
        return;
    m_iconDownload = iconDownload;
    m_iconUpload = iconUpload;
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(renderIcon(iconDownload, iconUpload, size)));
    m_icon = icon;
    m_tray.setIcon(m_icon);
}

} // namespace brimly
