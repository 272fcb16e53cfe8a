/*
 * Tests the XDG autostart item through LaunchAtLoginService::setEnabled. An entry counts as
 * enabled only when it exists and is not hidden, and switching off an entry that the user already
 * hid leaves it in place. A failed change is logged once under the brimly.services category.
 */
#include "services/LaunchAtLoginService.h"

#include "platform/linux/XdgAutostartLoginItem.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Creates missing parent directories, then overwrites the file. ASSERT_TRUE only returns from this
// helper, so a failed open does not stop the calling test.
void writeEntry(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(XdgAutostartLoginItem, EnabledMeansPresentAndNotHidden)
{
    TempHome home;
    // The executable path holds a space, so the Exec line must quote it.
    XdgAutostartLoginItem item(home.file(QStringLiteral("autostart")), QStringLiteral("brimly"),
                               QStringLiteral("/opt/my apps/brimly"));
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);

    LaunchAtLoginService::setEnabled(item, true);
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
    QFile f(item.entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Exec=\"/opt/my apps/brimly\"\n"));
    f.close();

    // A Hidden=true entry reads as NotRegistered although the file exists.
    writeEntry(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=brimly\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    LaunchAtLoginService::setEnabled(item, false); // already off: the user's hidden entry stays
    EXPECT_TRUE(QFile::exists(item.entryPath()));
    LaunchAtLoginService::setEnabled(item, true);
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);

    LaunchAtLoginService::setEnabled(item, false);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST(XdgAutostartLoginItem, FailureIsLoggedWithTheFixedText)
{
    TempHome home;
    const QString blocker = home.file(QStringLiteral("autostart"));
    // A plain file at the autostart path keeps the directory from being created, so enabling
    // fails.
    writeEntry(blocker, "a file where the directory should be");
    XdgAutostartLoginItem item(blocker, QStringLiteral("brimly"), QStringLiteral("/usr/bin/brimly"));
    // Only a captureless lambda converts to QtMessageHandler, so the lines go to a static list,
    // which is cleared first.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        logged << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    });
    LaunchAtLoginService::setEnabled(item, true);
    // The old handler is restored before any assertion can return early.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("brimly.services: Launch at login change failed: "))) << logged[0].toStdString();
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}
