#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace brimly {

// A process that belongs to an installed application.
struct RunningApplication {
    std::int32_t pid = 0;
    QString localizedName; // may be empty
    QString bundleID;      // the application's id; may be empty
    QString iconPath;      // icon image file; empty when the application has none
    bool operator==(const RunningApplication &) const = default;
};

// The desktop's view of installed and running applications. Safe to use from several
// threads: the process monitor's worker asks for running applications while the user
// interface looks up icons.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The applications among these processes (in pid order); processes that belong to none,
    // or are gone, are left out.
    virtual QList<RunningApplication> runningApplications(const QList<std::int32_t> &pids) = 0;
    // The file that describes the application with this id; empty when none is installed.
    virtual QString urlForApplication(const QString &bundleID) = 0;
    // The icon image file of the application described by `path`; empty when it has none.
    virtual QString iconForFile(const QString &path) = 0;
};

} // namespace brimly
