#pragma once

#include "platform/LoginItem.h"

namespace brimly::test {

// A login item that is never registered and accepts every change.
class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return Status::NotRegistered; }
    bool registerItem(QString *) override { return true; }
    bool unregisterItem(QString *) override { return true; }
};

} // namespace brimly::test
