/*
 * Tests RouterPasswordInput on three things: reading one password line from a device and its file
 * descriptor, storing it for a router address, and hiding what is typed on a terminal. Pipes model
 * a piped stdin. A pseudo-terminal checks that echo is off while the password is typed and is
 * restored afterwards.
 */
#include "router/RouterCredentialStore.h"
#include "router/RouterPasswordInput.h"

#include "platform/linux/FileSecureStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

using namespace brimly;

namespace {

// The read end of a pipe holding the given bytes, as a command would see a piped stdin.
class PipedInput {
public:
    explicit PipedInput(const QByteArray &bytes)
    {
        EXPECT_EQ(pipe(m_fds), 0);
        // All bytes are written before anything reads, so the input must fit in the pipe's buffer.
        // Closing the write end then gives the reader end-of-file after them.
        EXPECT_EQ(write(m_fds[1], bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(m_fds[1]);
        // AutoCloseHandle makes the QFile close the read end when it is destroyed.
        m_file.open(m_fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    QFile &device() { return m_file; }
    int fd() const { return m_fds[0]; }

private:
    int m_fds[2] {-1, -1};
    QFile m_file;
};

TEST(RouterPasswordInputTest, OneLineWithoutItsEnding)
{
    // Only the first line counts, without its LF or CRLF, and trailing spaces stay. An empty line,
    // no input, bytes that aren't text, or a line longer than kMaxLength give no password. A line
    // of exactly kMaxLength is accepted.
    const struct {
        QByteArray input;
        std::optional<QString> password;
    } cases[] = {
        {"secret\n", QStringLiteral("secret")},
        {"secret\r\n", QStringLiteral("secret")},
        {"with spaces \n", QStringLiteral("with spaces ")},
        {"p\xc3\xa4ss\nsecond line\n", QStringLiteral("päss")},
        {"no newline", QStringLiteral("no newline")},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe\n", std::nullopt},
        {QByteArray(RouterPasswordInput::kMaxLength, 'a') + "\n", QString(RouterPasswordInput::kMaxLength, QLatin1Char('a'))},
        {QByteArray(RouterPasswordInput::kMaxLength + 1, 'a') + "\n", std::nullopt},
    };
    for (const auto &c : cases) {
        PipedInput in(c.input);
        // The failure message shows at most the first 40 bytes of the input.
        EXPECT_EQ(RouterPasswordInput::readPassword(in.device(), in.fd()), c.password) << c.input.left(40).constData();
    }
}

TEST(RouterPasswordInputTest, StoresWhatWasReadForTheAddress)
{
    QTemporaryDir dir;
    FileSecureStore secure(dir.filePath(QStringLiteral("secure")));
    RouterCredentialStore store(secure);

    PipedInput in("hunter2\n");
    EXPECT_EQ(RouterPasswordInput::readAndStore(in.device(), in.fd(), store, QStringLiteral("192.168.1.1")),
              RouterPasswordInput::Result::stored);
    EXPECT_EQ(store.password(QStringLiteral("192.168.1.1")), QStringLiteral("hunter2"));

    // An empty line stores nothing and leaves the earlier password in place.
    PipedInput empty("\n");
    EXPECT_EQ(RouterPasswordInput::readAndStore(empty.device(), empty.fd(), store, QStringLiteral("192.168.1.1")),
              RouterPasswordInput::Result::noPassword);
    EXPECT_EQ(store.password(QStringLiteral("192.168.1.1")), QStringLiteral("hunter2"));
    EXPECT_EQ(RouterPasswordInput::describe(RouterPasswordInput::Result::stored), QStringLiteral("Router password saved."));
}

TEST(RouterPasswordInputTest, TerminalDoesNotEchoThePasswordAndGetsItsSettingsBack)
{
    int master = -1, slave = -1;
    // The slave end is the terminal being read. Bytes written to the master arrive there as typed
    // input.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before {};
    tcgetattr(slave, &before);
    ASSERT_TRUE(before.c_lflag & ECHO);

    // Types the password only once echo is off, as a person would after the prompt.
    std::thread typist([master, slave] {
        termios now {};
        // Polls until readPassword has turned echo off.
        do {
            std::this_thread::yield();
            tcgetattr(slave, &now);
        } while (now.c_lflag & ECHO);
        EXPECT_EQ(write(master, "s3cret\n", 7), 7);
    });
    QFile terminal;
    // QFile::open on a descriptor does not take ownership by default, hence the explicit closes at
    // the end.
    ASSERT_TRUE(terminal.open(slave, QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(RouterPasswordInput::readPassword(terminal, slave), QStringLiteral("s3cret"));
    typist.join();

    // Non-blocking, so the read returns at once if nothing was echoed. A failed read counts as no
    // output.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char shown[64] = {};
    const ssize_t n = read(master, shown, sizeof shown - 1);
    EXPECT_FALSE(QByteArray(shown, n > 0 ? n : 0).contains("s3cret"));
    termios after {};
    tcgetattr(slave, &after);
    // Echo is on again once readPassword has returned.
    EXPECT_TRUE(after.c_lflag & ECHO);
    ::close(master);
    ::close(slave);
}

} // namespace
