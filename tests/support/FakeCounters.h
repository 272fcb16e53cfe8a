#pragma once

#include "platform/InterfaceCounterReader.h"

namespace brimly::test {

// Hands out whatever reading the test put in `next`.
class FakeCounters final : public InterfaceCounterReader {
public:
    QList<InterfaceCounters> next;
    QList<InterfaceCounters> readCounters() override { return next; }
};

} // namespace brimly::test
