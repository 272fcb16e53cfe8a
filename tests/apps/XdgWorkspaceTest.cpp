/*
 * Tests the Linux workspace that maps process ids to desktop applications, and the resolver that
 * turns process names into application names, ids and icons, against a tree built on disk. The
 * fixture writes desktop entries, an icon theme, stub executables and a fake /proc, where each pid
 * has a comm, cgroup, stat and exe link. A workspace is then pointed at that tree. Table tests
 * check the static parsers for systemd unit names and helper-process group names without any
 * fixture. Some tests edit files after a workspace exists, then run the event loop until the
 * change shows.
 */
#include "apps/AppIconResolver.h"
#include "platform/linux/XdgWorkspace.h"

#include "Wait.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace brimly;

namespace {

// Every process of the fixture's /proc, and one that exited while being read.
const QList<std::int32_t> kAllPids = {300, 100, 101, 102, 103, 200, 201, 202, 203, 204, 301, 400};

// Desktop entries, icons, executables and a fake /proc in one temporary directory, with
// XDG_DATA_DIRS pointing at it for the test's lifetime.
class XdgFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved so TearDown can put the caller's value back; qgetenv gives an empty array when the
        // variable was unset.
        m_oldDataDirs = qgetenv("XDG_DATA_DIRS");
        // The fixture's data directory replaces the whole list rather than being added to it.
        qputenv("XDG_DATA_DIRS", path("data").toLocal8Bit());

        // Each entry exercises one lookup path the tests expect: an Icon key resolved through the
        // theme, X-Flatpak, a hyphenated id reached from an escaped unit name, Name[de] chosen for
        // the de_DE locale given in workspace(), an absolute Exec path, a quoted path behind env,
        // Hidden=true, and a subfolder entry whose id becomes kde4-oldapp.
        entry("org.example.Browser", "Name=Example Browser\nExec=browser %U\nIcon=example-browser\n");
        entry("org.example.Chat", "Name=Chat\nExec=/usr/bin/flatpak run org.example.Chat\nX-Flatpak=org.example.Chat\n");
        entry("firefox-esr", "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
        entry("texteditor", "Name=Text Editor\nName[de]=Texteditor\nExec=editor %F\nIcon=accessories-text-editor\n");
        entry("example-tools", "Name=Example\nExec=" + path("bin/exampletool").toUtf8() + "\n");
        entry("quoted", "Name=Quoted\nExec=env GDK_BACKEND=x11 \"" + path("bin/quoted app").toUtf8() + "\" --flag\n");
        entry("org.example.Terminal", "Name=Terminal\nExec=terminal\n");
        // Hidden, so urlForApplication("gone") is expected to be empty, and process 300 must not
        // match it although the Exec names the same executable.
        entry("gone", "Name=Gone\nExec=exampletool\nHidden=true\n");
        entry("kde4/oldapp", "Name=Old App\nExec=oldapp\n");
        // A file without the .desktop suffix, which none of the expected results include.
        write("data/applications/notes.txt", "not an entry");

        // Empty stubs in fixture/bin, the directory workspace() passes as the search path; the
        // space in "quoted app" tests the quoted Exec.
        for (const char *bin : {"browser", "editor", "exampletool", "quoted app", "terminal", "oldapp"})
            write(QStringLiteral("bin/") + QLatin1String(bin), "");

        // Two threshold sizes (16, 48) and one scalable directory covering 8 to 512; with
        // example-browser present at 16 and 48, the tests expect the 48 file.
        write("data/icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,scalable/apps\n\n"
              "[16x16/apps]\nSize=16\nType=Threshold\n\n[48x48/apps]\nSize=48\nType=Threshold\n\n"
              "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        icon("data/icons/hicolor/16x16/apps/example-browser.png", 16);
        icon("data/icons/hicolor/48x48/apps/example-browser.png", 48);
        write("data/icons/hicolor/scalable/apps/accessories-text-editor.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='128'>"
              "<rect width='128' height='128' fill='#3080c0'/></svg>");

        // A cgroup v2 line ("0::" then the path); the scope names appended to it carry the
        // application ids.
        const QByteArray apps = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
        process(100, "browser", apps + "app-gnome-org.example.Browser-100.scope", 0, "bin/browser");
        // The helper's name and exe match no entry; it is expected to resolve only because it
        // shares the browser's scope.
        process(101, "Browser Helper (Renderer)", apps + "app-gnome-org.example.Browser-100.scope", 0, "bin/helper");
        process(102, "chat", apps + "app-flatpak-org.example.Chat-555.scope", 0, "/app/bin/chat");
        // systemd escapes '-' as \x2d, which must be decoded to reach the id firefox-esr.
        process(103, "firefox-esr", apps + "app-gnome-firefox\\x2desr-4711.scope", 0, "/usr/lib/firefox-esr/firefox-esr");
        // A session scope carries no app id, so this one has to match through its executable
        // against Exec=editor.
        process(200, "editor", "0::/user.slice/user-1000.slice/session-2.scope", 0, "bin/editor");
        // A nonzero tty field in stat marks a process started from a terminal; it is expected to
        // be left out even though it sits in the terminal's scope.
        process(201, "curl", apps + "app-gnome-org.example.Terminal-77.scope", 34816, "/usr/bin/curl");
        process(202, "terminal", apps + "app-gnome-org.example.Terminal-77.scope", 0, "bin/terminal");
        // The executable is reached only through the quoted path that follows env in its Exec
        // line.
        process(203, "quoted app", "0::/init.scope", 0, "bin/quoted app");
        process(204, "oldapp", "0::/init.scope", 0, "bin/oldapp");
        process(300, "exampletool", "0::/init.scope", 0, "bin/exampletool");
        // The exe link is an absolute path with no desktop entry, so it is expected to match
        // nothing.
        process(301, "python3", "0::/init.scope", 0, "/usr/bin/python3.11");
        // An empty pid directory stands for a process that exited while being read; it must be
        // skipped without failing the whole listing.
        QDir().mkpath(path("proc/400")); // exited while being read
        // A non-numeric entry, as real /proc has.
        QDir().mkpath(path("proc/self"));
    }

    void TearDown() override { qputenv("XDG_DATA_DIRS", m_oldDataDirs); }

    QString path(const QString &relative) const { return m_home.file(QStringLiteral("fixture/") + relative); }
    // Parent directories are made first. A failed ASSERT here returns only from this helper, so
    // the calling test carries on.
    void write(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Every entry gets the group header and a trailing action group whose Name must not replace
    // the entry's own. A slash in the id puts the file in a subfolder.
    void entry(const QString &id, const QByteArray &keys)
    {
        write(QStringLiteral("data/applications/%1.desktop").arg(id), "[Desktop Entry]\nType=Application\n" + keys
                  + "\n[Desktop Action New]\nName=Not the name\n");
    }
    // A solid square of the given size, so the loaded icon's size shows which file was picked.
    void icon(const QString &relative, int size)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path(relative)));
    }
    // The stat line copies the kernel layout: pid, comm in parentheses, state, ppid, pgrp,
    // session, tty. Relative exe paths are resolved into the fixture, and absolute ones are linked
    // as given even when nothing exists there.
    void process(int pid, const QByteArray &comm, const QByteArray &cgroup, int tty, const QString &exe)
    {
        const QString dir = QStringLiteral("proc/%1/").arg(pid);
        write(dir + QStringLiteral("comm"), comm + "\n");
        write(dir + QStringLiteral("cgroup"), cgroup + "\n");
        write(dir + QStringLiteral("stat"), QByteArray::number(pid) + " (" + comm + ") S 1 " + QByteArray::number(pid)
                  + " " + QByteArray::number(pid) + " " + QByteArray::number(tty) + " -1 4194304 0 0");
        const QString target = exe.startsWith(QLatin1Char('/')) ? exe : path(exe);
        ASSERT_TRUE(QFile::link(target, path(dir + QStringLiteral("exe"))));
    }
    XdgWorkspace workspace()
    {
        // The de_DE locale is why the text editor is expected as "Texteditor".
        return XdgWorkspace(path("proc"), {}, {}, {path("bin")}, QStringLiteral("de_DE.UTF-8"));
    }

    test::TempHome m_home;
    QByteArray m_oldDataDirs;
};

TEST_F(XdgFixture, RunningApplicationsFromScopesAndExecutables)
{
    XdgWorkspace ws = workspace();
    const QString browserIcon = path("data/icons/hicolor/48x48/apps/example-browser.png");
    // Expected in ascending pid order although kAllPids starts with 300. Entries without an Icon
    // key come with an empty icon path.
    const QList<RunningApplication> expected = {
        {100, QStringLiteral("Example Browser"), QStringLiteral("org.example.Browser"), browserIcon},
        {101, QStringLiteral("Example Browser"), QStringLiteral("org.example.Browser"), browserIcon},
        {102, QStringLiteral("Chat"), QStringLiteral("org.example.Chat"), {}},
        {103, QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr"), {}},
        {200, QStringLiteral("Texteditor"), QStringLiteral("texteditor"),
         path("data/icons/hicolor/scalable/apps/accessories-text-editor.svg")},
        // 201 was started from a terminal: not the terminal application.
        {202, QStringLiteral("Terminal"), QStringLiteral("org.example.Terminal"), {}},
        {203, QStringLiteral("Quoted"), QStringLiteral("quoted"), {}},
        {204, QStringLiteral("Old App"), QStringLiteral("kde4-oldapp"), {}},
        {300, QStringLiteral("Example"), QStringLiteral("example-tools"), {}},
    };
    EXPECT_EQ(ws.runningApplications(kAllPids), expected);
}

TEST_F(XdgFixture, OnlyTheAskedProcessesAreLookedUp)
{
    XdgWorkspace ws = workspace();
    // A duplicate pid yields one result, 999 has no proc directory and 301 matches nothing, so two
    // results remain, sorted.
    const QList<RunningApplication> apps = ws.runningApplications({202, 100, 100, 999, 301});
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].pid, 100);
    EXPECT_EQ(apps[1].pid, 202);
}

TEST_F(XdgFixture, EditedEntryShowsItsNewNameAtTheNextResolution)
{
    XdgWorkspace ws = workspace();
    AppIconResolver resolver(ws);
    const QList<ProcessNetworkSample> browser = {{QStringLiteral("browser"), 100, 10, 1}};
    // Asks the resolver anew each call, so the wait below sees each new resolution.
    auto nameOf = [&] { return resolver.resolveAll(browser).value(0).name; };
    ASSERT_EQ(nameOf(), QStringLiteral("Example Browser"));

    // Rewritten in place: the folder itself does not change.
    entry("org.example.Browser", "Name=Renamed Browser\nExec=browser %U\nIcon=example-browser\n");
    // The entry is rewritten through the same workspace; the loop runs until the new name is
    // resolved or the 20 s cap passes.
    EXPECT_TRUE(test::processEventsUntil([&] { return nameOf() == QLatin1String("Renamed Browser"); }))
        << qPrintable(nameOf());

    // A new entry in a new subfolder.
    entry("vendor/newapp", "Name=New App\nExec=newapp\n");
    // A subfolder created after the workspace started must still be found, under the id
    // vendor-newapp.
    EXPECT_TRUE(test::processEventsUntil([&] { return !ws.urlForApplication(QStringLiteral("vendor-newapp")).isEmpty(); }));
}

TEST_F(XdgFixture, LocatesApplicationsByIdAndTheirIcons)
{
    XdgWorkspace ws = workspace();
    const QString browser = ws.urlForApplication(QStringLiteral("org.example.Browser"));
    EXPECT_EQ(browser, path("data/applications/org.example.Browser.desktop"));
    EXPECT_EQ(ws.iconForFile(browser), path("data/icons/hicolor/48x48/apps/example-browser.png"));
    // Hidden and unknown ids both give an empty string.
    EXPECT_EQ(ws.urlForApplication(QStringLiteral("gone")), QString());
    EXPECT_EQ(ws.urlForApplication(QStringLiteral("org.nowhere.App")), QString());
}

TEST(XdgWorkspace, AppIdFromUnitTable)
{
    // Expected rules: the app-, app-gnome- and app-flatpak- prefixes, a trailing -number.scope,
    // @instance.service and .desktop are removed, and \x2d becomes '-'. Non-application units, and
    // app-a-b-c-d.scope, give an empty id.
    struct Case {
        const char *unit;
        const char *appId;
    } const cases[] = {
        {"app-gnome-org.gnome.Nautilus-1234.scope", "org.gnome.Nautilus"},
        {"app-org.kde.konsole-1234.scope", "org.kde.konsole"},
        {"app-flatpak-org.mozilla.firefox-98765.scope", "org.mozilla.firefox"},
        {"app-gnome-firefox\\x2desr-4711.scope", "firefox-esr"},
        {"app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify-2300.scope", "org.gnome.Evolution-alarm-notify"},
        {"app-org.example.Daemon@autostart.service", "org.example.Daemon"},
        {"app-gnome-org.example.Daemon@12ab.service", "org.example.Daemon"},
        {"app-org.example.Thing.desktop-77.scope", "org.example.Thing"},
        {"session-2.scope", ""},
        {"vte-spawn-0f3c.scope", ""},
        {"app.slice", ""},
        {"app-a-b-c-d.scope", ""},
        {"init.scope", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XdgWorkspace::appIdFromUnit(QString::fromUtf8(c.unit)), QString::fromUtf8(c.appId)) << c.unit;
    // A cgroup v1 file has several lines; the id comes from the name=systemd line's scope.
    EXPECT_EQ(XdgWorkspace::appIdFromCgroup(
                  u"12:pids:/user.slice\n1:name=systemd:/user.slice/app.slice/app-gnome-org.a.B-1.scope\n"),
              QStringLiteral("org.a.B"));
}

TEST(XdgWorkspace, UnreadableProcRootYieldsNothing)
{
    // No fixture: a proc root that doesn't exist must yield an empty list, not an error.
    XdgWorkspace ws(QStringLiteral("/nonexistent-proc"));
    EXPECT_TRUE(ws.runningApplications({1, 2, 100}).isEmpty());
}

struct ResolveCase {
    const char *name;
    QString processName;
    std::int32_t pid;
    QString expectedName;
    // nullopt means nothing matched, and the name falls back to the process name.
    std::optional<QString> expectedBundleID;
    bool expectIcon;
};

// Each case passes the process name, pid, its group name and the running list; pid 9999 is not
// running, so those cases match by name against the running applications.
TEST_F(XdgFixture, ResolveTable)
{
    XdgWorkspace ws = workspace();
    AppIconResolver resolver(ws);
    const QList<RunningApplication> running = ws.runningApplications(kAllPids);
    const ResolveCase cases[] = {
        {"helper in the application's scope", QStringLiteral("Browser Helper (Renderer)"), 101,
         QStringLiteral("Example Browser"), QStringLiteral("org.example.Browser"), true},
        {"executable of a desktop entry", QStringLiteral("editor"), 200, QStringLiteral("Texteditor"),
         QStringLiteral("texteditor"), true},
        {"name equal to a running application", QStringLiteral("Texteditor"), 9999, QStringLiteral("Texteditor"),
         QStringLiteral("texteditor"), true},
        {"longest running-name prefix wins", QStringLiteral("Example Browser Nightly"), 9999,
         QStringLiteral("Example Browser"), QStringLiteral("org.example.Browser"), true},
        {"shorter prefix when it is the only one", QStringLiteral("Exampled"), 9999, QStringLiteral("Example"),
         QStringLiteral("example-tools"), false},
        {"command-line tool from a terminal", QStringLiteral("curl"), 201, QStringLiteral("curl"), std::nullopt, false},
        {"no match at all", QStringLiteral("python3"), 301, QStringLiteral("python3"), std::nullopt, false},
    };
    for (const ResolveCase &c : cases) {
        const ResolvedAppInfo info =
            resolver.resolve(c.processName, c.pid, AppIconResolver::groupName(c.processName), running);
        EXPECT_EQ(info.name, c.expectedName) << c.name;
        EXPECT_EQ(info.bundleID, c.expectedBundleID) << c.name;
        // The image and its URL are expected to be present or absent together; example-tools has
        // no Icon key, so it matches without an icon.
        EXPECT_EQ(!info.icon.isNull(), c.expectIcon) << c.name;
        EXPECT_EQ(!info.iconUrl.isEmpty(), c.expectIcon) << c.name;
    }
}

TEST_F(XdgFixture, IconsAreLoadedOncePerApplicationAndMissingOnesRemembered)
{
    XdgWorkspace ws = workspace();
    AppIconResolver resolver(ws);
    const QImage browser = resolver.icon(QStringLiteral("org.example.Browser"));
    ASSERT_FALSE(browser.isNull());
    // Requests are expected at 48, which the 48x48 file meets exactly, ahead of the 16x16 one.
    EXPECT_EQ(browser.size(), QSize(48, 48)); // the size nearest the one asked for
    const QImage editor = resolver.icon(QStringLiteral("texteditor"));
    EXPECT_EQ(editor.size(), QSize(64, 64)); // scalable icons are drawn at that size

    QFile::remove(path("data/icons/hicolor/48x48/apps/example-browser.png"));
    // The file is gone but the same cached image comes back, so the first load was kept.
    EXPECT_EQ(resolver.icon(QStringLiteral("org.example.Browser")).cacheKey(), browser.cacheKey());

    EXPECT_TRUE(resolver.icon(QStringLiteral("org.nowhere.App")).isNull());
    entry("org.nowhere.App", "Name=Nowhere\nExec=nowhere\nIcon=example-browser\n");
    icon("data/icons/hicolor/48x48/apps/example-browser.png", 48);
    // A miss is remembered: after the entry and icon appear, this resolver still returns null; the
    // second icon() call also rewrites the deleted 48 px browser icon.
    EXPECT_TRUE(resolver.icon(QStringLiteral("org.nowhere.App")).isNull());
    EXPECT_TRUE(resolver.icon(std::nullopt).isNull());
    XdgWorkspace later = workspace();
    // A fresh workspace and resolver have no remembered miss and find the new entry.
    EXPECT_FALSE(AppIconResolver(later).icon(QStringLiteral("org.nowhere.App")).isNull()); // it is there now
}

TEST(AppIconResolver, GroupNameTable)
{
    // Expected: a trailing Helper word and a parenthesized part are dropped. A bare "Helper" and a
    // name with surrounding spaces stay unchanged.
    struct Case {
        QString process;
        QString group;
    } const cases[] = {
        {QStringLiteral("Google Chrome Helper (Renderer)"), QStringLiteral("Google Chrome")},
        {QStringLiteral("Google Chrome"), QStringLiteral("Google Chrome")},
        {QStringLiteral("Slack helper"), QStringLiteral("Slack")},
        {QStringLiteral("Code (Renderer)"), QStringLiteral("Code")},
        {QStringLiteral("Foo (gpu) bar"), QStringLiteral("Foo")},
        {QStringLiteral("App (Plugin) Helper"), QStringLiteral("App (Plugin)")},
        {QStringLiteral("Zoom (Utility)"), QStringLiteral("Zoom")},
        {QStringLiteral("Helper"), QStringLiteral("Helper")},
        {QStringLiteral("  spaced  "), QStringLiteral("  spaced  ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppIconResolver::groupName(c.process), c.group) << qPrintable(c.process);
}

} // namespace
