#pragma once

#include <QString>

namespace brimly {

// The system's record of whether Brimly starts when the user logs in.
class LoginItem {
public:
    enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both return false with a readable description of the failure.
    virtual bool registerItem(QString *error) = 0;
    virtual bool unregisterItem(QString *error) = 0;
};

} // namespace brimly
