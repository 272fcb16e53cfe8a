#pragma once

#include <QString>

#include <optional>

class QIODevice;

namespace brimly {

class RouterCredentialStore;

// Takes the router password from standard input (or any device) for a command-line set-up:
// one line, with echo turned off while it is typed on a terminal.
class RouterPasswordInput {
public:
    enum class Result { stored, noPassword, storeFailed };

    static constexpr int kMaxLength = 1024;

    // One line without its line ending; nothing when the line is empty, longer than
    // kMaxLength bytes or not UTF-8. terminalFd is the descriptor to silence when it is a
    // terminal (pass -1 when there is none).
    static std::optional<QString> readPassword(QIODevice &input, int terminalFd);
    static Result readAndStore(QIODevice &input, int terminalFd, RouterCredentialStore &store,
                               const QString &lanAddress);
    static QString describe(Result result);
};

} // namespace brimly
