#pragma once

#include <QIODevice>

namespace brimly {

// An upload body of `size` zero bytes produced as it is read, so no body buffer exists.
// Seekable, so the HTTP stack can rewind it to resend.
class ZeroFilledDevice : public QIODevice {
    Q_OBJECT
public:
    explicit ZeroFilledDevice(qint64 size, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
};

} // namespace brimly
