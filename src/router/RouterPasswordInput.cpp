/*
 * Reads one password line from a device while an RAII guard turns terminal echo off. The line is
 * checked for completeness, length and UTF-8, its raw bytes are zeroed, and the text is handed to
 * the credential store. describe turns each outcome into a message.
 */
#include "router/RouterPasswordInput.h"

#include "router/RouterCredentialStore.h"

#include <QIODevice>
#include <QStringDecoder>

#include <termios.h>
#include <unistd.h>

namespace brimly {

namespace {

// Echo off for the life of the object when fd is a terminal; the new line still shows so the
// next output starts on its own line.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        // The guard does nothing for a negative descriptor, a non-terminal or unreadable
        // attributes. m_active is true only when tcsetattr succeeded, so the destructor restores
        // only what it changed.
        if (fd < 0 || !isatty(fd) || tcgetattr(fd, &m_saved) != 0)
            return;
        termios silent = m_saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL echoes the newline even with ECHO cleared.
        silent.c_lflag |= ECHONL;
        // TCSAFLUSH discards input typed before the change takes effect.
        m_active = tcsetattr(fd, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff()
    {
        if (m_active)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_saved {};
    bool m_active = false;
};

} // namespace

std::optional<QString> RouterPasswordInput::readPassword(QIODevice &input, int terminalFd)
{
    QByteArray line;
    {
        // The scope ends right after the read, so echo is back on before the line is parsed.
        EchoOff silence(terminalFd);
        // The limit leaves room past kMaxLength for a line ending, so an overlong line is caught
        // as too long or cut off rather than silently accepted.
        line = input.readLine(kMaxLength + 2);
    }
    // A line without a newline is accepted only when the input ended there; otherwise the size
    // limit cut it off and it is rejected.
    const bool complete = line.endsWith('\n') || input.atEnd();
    // Strips any run of trailing CR and LF, so both "\n" and "\r\n" endings work.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    std::optional<QString> password;
    if (complete && !line.isEmpty() && line.size() <= kMaxLength) {
        // Invalid UTF-8 sets hasError, which rejects the password instead of keeping replacement
        // characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(line);
        if (!decoder.hasError())
            password = text;
    }
    line.fill('\0');
    return password;
}

RouterPasswordInput::Result RouterPasswordInput::readAndStore(QIODevice &input, int terminalFd,
                                                              RouterCredentialStore &store, const QString &lanAddress)
{
    const std::optional<QString> password = readPassword(input, terminalFd);
    if (!password)
        return Result::noPassword;
    return store.setPassword(lanAddress, *password) ? Result::stored : Result::storeFailed;
}

QString RouterPasswordInput::describe(Result result)
{
    switch (result) {
    case Result::stored:
        return QStringLiteral("Router password saved.");
    case Result::noPassword:
        return QStringLiteral("No password was entered (an empty line, or not UTF-8 text of at most 1024 bytes).");
    case Result::storeFailed:
        return QStringLiteral("The router password could not be saved.");
    }
    return {};
}

} // namespace brimly
