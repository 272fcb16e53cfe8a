/*
 * Drives the tray item. The constructor builds the context menu from every tab, turns a plain
 * click into panelRequested, and listens to the store's two rate signals. Each rate signal goes
 * through scheduleRefresh, which queues a single refresh per event-loop pass. refresh reads both
 * rates, resets the tooltip when the formatted text changes, and repaints the icon only when an
 * activity level changes. The icon is rendered at each size in kIconSizes. A data plan, once set,
 * adds its line to the tooltip and resets it whenever the plan changes.
 */
#include "ui/MenuBarLabel.h"

#include "ui/DataPlanCardModel.h"
#include "usage/ByteFormatter.h"
#include "usage/UsageStore.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brimly {

namespace {

const QColor kBadge(0x1d, 0x23, 0x2e, 235);
const QColor kDownload(0x5a, 0xb0, 0xff);
const QColor kUpload(0x4c, 0xd9, 0x7b);
const QColor kIdle(0x8b, 0x93, 0xa1);
// A small and a large rendering; the tray scales the nearest one.
constexpr int kIconSizes[] = {22, 44};

// An arrow in a box of the given area, pointing down or up.
QPainterPath arrowPath(const QRectF &box, bool pointsDown)
{
    // The head takes 42% of the box height and the shaft 40% of its width. In a 22 px icon the box
    // is 7.04 wide and 15.84 high, so the head is about 6.65 high and the shaft about 2.82 wide.
    const qreal headHeight = box.height() * 0.42;
    const qreal shaft = box.width() * 0.40;
    const qreal cx = box.center().x();
    QPainterPath path;
    if (pointsDown) {
        const qreal headTop = box.bottom() - headHeight;
        path.moveTo(cx - shaft / 2, box.top());
        path.lineTo(cx + shaft / 2, box.top());
        path.lineTo(cx + shaft / 2, headTop);
        path.lineTo(box.right(), headTop);
        path.lineTo(cx, box.bottom());
        path.lineTo(box.left(), headTop);
        path.lineTo(cx - shaft / 2, headTop);
    } else {
        const qreal headBottom = box.top() + headHeight;
        path.moveTo(cx, box.top());
        path.lineTo(box.right(), headBottom);
        path.lineTo(cx + shaft / 2, headBottom);
        path.lineTo(cx + shaft / 2, box.bottom());
        path.lineTo(cx - shaft / 2, box.bottom());
        path.lineTo(cx - shaft / 2, headBottom);
        path.lineTo(box.left(), headBottom);
    }
    path.closeSubpath();
    return path;
}

// The arrow's outline, and its inside filled from the bottom in proportion to the level.
void drawArrow(QPainter &p, const QRectF &box, bool pointsDown, int level, const QColor &colour)
{
    const QPainterPath arrow = arrowPath(box, pointsDown);
    // Level 2 of 4 in a 15.84-high box fills 7.92 px from the bottom. The clip is 1 px wider on
    // each side and 1 px lower, so antialiased edges are not cut off. Level 0 skips the fill, and
    // the outline is then drawn in the idle colour.
    const qreal fill = box.height() * qreal(level) / MenuBarLabel::kActivityLevels;
    if (fill > 0) {
        p.save();
        p.setClipRect(QRectF(box.left() - 1, box.bottom() - fill, box.width() + 2, fill + 1));
        p.fillPath(arrow, colour);
        p.restore();
    }
    // The pen is never thinner than 1 px. At 22 px, 7.04 / 9 is about 0.78, so the pen is 1; at 44
    // px it is about 1.56.
    QPen outline(level > 0 ? colour : kIdle, std::max<qreal>(1.0, box.width() / 9.0));
    outline.setJoinStyle(Qt::RoundJoin);
    p.strokePath(arrow, outline);
}

} // namespace

MenuBarLabel::MenuBarLabel(UsageStore &usage, QObject *parent)
    : QObject(parent)
    , m_usage(usage)
{
    // The menu offers every tab until setTabs narrows it.
    buildMenu(MainTabs::all());
    m_tray.setContextMenu(&m_menu);

    // Only a single click asks for the panel; the context menu handles right-clicks by itself.
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT panelRequested(m_tray.geometry());
    });
    // The store publishes both rates on every sample.
    connect(&m_usage, &UsageStore::currentDownloadRateChanged, this, &MenuBarLabel::scheduleRefresh);
    connect(&m_usage, &UsageStore::currentUploadRateChanged, this, &MenuBarLabel::scheduleRefresh);
    // The first refresh draws the icon and tooltip before any sample arrives. The levels start at
    // -1, so they always differ here.
    refresh();
}

void MenuBarLabel::buildMenu(const QList<MainTab> &tabs)
{
    // The menu is cleared first so that setTabs can rebuild it without duplicate entries.
    m_menu.clear();
    m_menu.addAction(QStringLiteral("Open Dashboard"), this, &MenuBarLabel::openDashboardRequested);
    m_menu.addAction(QStringLiteral("Settings…"), this, &MenuBarLabel::settingsRequested);
    m_menu.addSeparator();
    for (MainTab tab : tabs)
        m_menu.addAction(MainTabs::title(tab), this, [this, tab] { Q_EMIT tabRequested(tab); });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Quit Brimly"), this, &MenuBarLabel::quitRequested);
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

void MenuBarLabel::setTabs(const QList<MainTab> &tabs)
{
    buildMenu(tabs);
}

QString MenuBarLabel::toolTip() const
{
    const QString rates = QStringLiteral("↓ %1   ↑ %2").arg(m_downloadText, m_uploadText);
    // The plan's line is added only while the plan reports itself visible.
    return m_plan && m_plan->visible() ? rates + QLatin1Char('\n') + m_plan->toolTipLine() : rates;
}

QString MenuBarLabel::rateText(double bytesPerSecond)
{
    return ByteFormatter::rate(bytesPerSecond);
}

int MenuBarLabel::activityLevel(double bytesPerSecond)
{
    // NaN, infinity and anything below 1024 B/s give 0. 5,000 B/s: 5000/1024 ≈ 4.9, log10 ≈ 0.69,
    // so level 1. 50,000 B/s: log10(48.8) ≈ 1.69, so level 2. 2,000,000 B/s: log10(1953) ≈ 3.29,
    // so level 4.
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 1024)
        return 0;
    const int level = 1 + int(std::floor(std::log10(bytesPerSecond / 1024.0)));
    return std::clamp(level, 1, kActivityLevels);
}

QImage MenuBarLabel::renderIcon(int downloadLevel, int uploadLevel, int size)
{
    // The image starts transparent, so the corners outside the rounded badge stay clear.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF badge(0, 0, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(kBadge);
    p.drawRoundedRect(badge, size * 0.2, size * 0.2);

    const qreal pad = size * 0.14;
    const qreal gap = size * 0.08;
    // At 22 px: the padding is 3.08 and the gap 1.76, so each arrow box is (22 − 6.16 − 1.76) / 2
    // = 7.04 wide.
    const qreal arrowWidth = (size - 2 * pad - gap) / 2;
    const QRectF down(pad, pad, arrowWidth, size - 2 * pad);
    const QRectF up(pad + arrowWidth + gap, pad, arrowWidth, size - 2 * pad);
    // The levels are clamped because this static method accepts any integers.
    drawArrow(p, down, true, std::clamp(downloadLevel, 0, kActivityLevels), kDownload);
    drawArrow(p, up, false, std::clamp(uploadLevel, 0, kActivityLevels), kUpload);
    return image;
}

void MenuBarLabel::scheduleRefresh()
{
    // Both rates arrive one after the other; the label is redrawn once, after the second.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Being queued, refresh runs after the current signal returns, once both rates are in. The
    // flag is cleared at the start of refresh, so the next sample schedules again.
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
    // The icon is redrawn only when a level changes; most samples leave it as it is.
    const int downloadLevel = activityLevel(down);
    const int uploadLevel = activityLevel(up);
    if (downloadLevel == m_downloadLevel && uploadLevel == m_uploadLevel && !m_icon.isNull())
        return;
    m_downloadLevel = downloadLevel;
    m_uploadLevel = uploadLevel;
    QIcon icon;
    // Each size adds its own pixmap, so the tray can choose the one closest to its size.
    for (int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(renderIcon(downloadLevel, uploadLevel, size)));
    m_icon = icon;
    m_tray.setIcon(m_icon);
}

} // namespace brimly
