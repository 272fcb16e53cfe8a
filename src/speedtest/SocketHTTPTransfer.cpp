/*
 * Runs one HTTP/1.1 download or upload on a raw socket in a detached thread and reports its
 * progress to the Qt thread that started it. A Worker resolves the host, connects, starts TLS when
 * needed, and sends the request, followed by a stream of zeros for an upload. It follows redirects
 * up to kMaxRedirects and reads the body, counting bytes into timed batches. The batches and the
 * final outcome go into a SocketTransferState that both sides hold by shared_ptr. The worker
 * writes an eventfd, which a QSocketNotifier turns into collect() on the owner's thread; collect()
 * emits progressed and then finished. stop() sets an atomic flag and shuts down the registered
 * socket, which breaks the worker's blocking calls. The owner never joins the thread.
 */
#include "speedtest/SocketHTTPTransfer.h"

#include "speedtest/HTTPBodyReader.h"
#include "speedtest/HTTPResponseHead.h"
#include "speedtest/TransferConnection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <netdb.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brimly {

namespace {

using Outcome = SocketHTTPTransfer::Outcome;

// A plain download's receive wakes up for this much data (or once a tick): a few wake-ups per
// megabyte instead of one per packet.
constexpr int kReceiveBatch = 256 * 1024;
// The most one call drops unseen.
constexpr qint64 kDiscardChunk = 16 * 1024 * 1024;
// The upload body is sent from this many zeros, again and again.
constexpr qint64 kZeroChunk = 256 * 1024;
// A read-only, page-aligned block of kZeroChunk zero bytes. Every upload send takes its bytes from
// the start of it.
alignas(4096) const char kZeros[kZeroChunk] = {};

QByteArray userAgent()
{
    // BRIMLY_VERSION must expand to a string literal, since it is pasted into this literal at
    // compile time.
    return QByteArrayLiteral("Brimly/" BRIMLY_VERSION);
}

Outcome failed(const QString &error)
{
    // endSeconds is left at 0 here; Worker::run stamps it just before the outcome is published.
    return {Outcome::Kind::failed, error, 0};
}

Outcome stopped()
{
    return {Outcome::Kind::stopped, {}, 0};
}

} // namespace

// What the transfer's thread and the object that started it share. The thread may outlive the
// object (it is never waited for), so it holds this and nothing else of the object's.
struct SocketTransferState {
    // Bytes counted, and the transfer-clock second at which the last of them was counted.
    struct Batch {
        qint64 bytes;
        double seconds;
    };

    std::mutex mutex;
    std::atomic<bool> stop {false};
    int socket = -1;        // while connected; stop() shuts it down
    bool resolving = false; // stop() cannot interrupt a name lookup, so it does not wait for one
    std::vector<Batch> batches;
    std::optional<Outcome> outcome;
    // Set while the eventfd holds an unread wake-up, so there is at most one write per collect()
    // call.
    bool woken = false;
    // Non-blocking, so collect() never stalls on it. If creation fails, wake is -1 and start()
    // reports the failure.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~SocketTransferState()
    {
        if (wake >= 0)
            ::close(wake);
    }

    // With the mutex held.
    void wakeOwner()
    {
        if (woken)
            return;
        woken = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    // Ends the transfer with outcome unless it has an outcome already.
    void finish(Outcome ended)
    {
        const std::lock_guard lock(mutex);
        // The first outcome wins. When stop() ends a transfer during a name lookup, the worker's
        // later outcome is dropped here.
        if (!outcome)
            outcome = std::move(ended);
        wakeOwner();
    }
};

namespace {

// The connected socket, known to stop() for as long as it is open.
class RegisteredSocket {
public:
    RegisteredSocket(SocketTransferState &state, int fd)
        : m_state(state)
        , m_fd(fd)
    {
    }
    ~RegisteredSocket() { release(); }
    RegisteredSocket(const RegisteredSocket &) = delete;
    RegisteredSocket &operator=(const RegisteredSocket &) = delete;

    // False when a stop came first.
    bool adopt()
    {
        const std::lock_guard lock(m_state.mutex);
        // Checked under the same mutex stop() takes. Either stop() sees this socket and shuts it
        // down, or this sees the stop; no socket can miss a stop.
        if (m_state.stop)
            return false;
        m_state.socket = m_fd;
        return true;
    }

    void release()
    {
        if (m_fd < 0)
            return;
        {
            const std::lock_guard lock(m_state.mutex);
            // The descriptor is unregistered before it is closed. stop() therefore never shuts
            // down a number that close() has already freed for reuse.
            if (m_state.socket == m_fd)
                m_state.socket = -1;
        }
        ::close(m_fd);
        m_fd = -1;
    }

    int fd() const { return m_fd; }

private:
    SocketTransferState &m_state;
    int m_fd;
};

// Does the transfer on the detached thread. One kMaxSize buffer serves first for the response head
// and then for body reads and discards.
class Worker {
public:
    Worker(std::shared_ptr<SocketTransferState> state, SocketHTTPTransfer::Direction direction, QUrl url,
           qint64 uploadBytes, QElapsedTimer clock)
        : m_state(std::move(state))
        , m_download(direction == SocketHTTPTransfer::Direction::download)
        , m_url(std::move(url))
        , m_uploadBytes(uploadBytes)
        , m_clock(clock)
        , m_buffer(new char[HTTPResponseHead::kMaxSize])
    {
    }

    // Any std::exception becomes a failed outcome. Pending bytes are flushed before finish(), so
    // collect() hands over every batch before it emits finished.
    void run()
    {
        Outcome outcome;
        try {
            outcome = transfer();
        } catch (const std::exception &error) {
            outcome = failed(QString::fromLocal8Bit(error.what()));
        }
        flush();
        outcome.endSeconds = now();
        m_state->finish(std::move(outcome));
    }

private:
    // Either a final outcome, or a redirect's location together with the status that caused it.
    struct Hop {
        Hop(Outcome ended)
            : outcome(std::move(ended))
        {
        }
        Hop(QByteArray to, int code)
            : location(std::move(to))
            , status(code)
        {
        }

        Outcome outcome;
        QByteArray location; // set when redirected
        int status = 0;
    };

    double now() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    // A relaxed poll of the flag. The other shared fields are ordered by the mutex.
    bool stopping() const { return m_state->stop.load(std::memory_order_relaxed); }

    Outcome transfer()
    {
        QUrl url = m_url;
        bool post = !m_download;
        // With kMaxRedirects at 5, redirects 0 through 4 are followed, and a sixth redirect answer
        // fails.
        for (int redirects = 0;; ++redirects) {
            const Hop hop = exchange(url, post);
            if (hop.location.isNull())
                return hop.outcome;
            if (redirects >= SocketHTTPTransfer::kMaxRedirects)
                return failed(QStringLiteral("The server redirected the transfer too many times."));
            // Resolved against the current URL, so a relative Location such as "/next" keeps the
            // scheme, host and port.
            const QUrl next = url.resolved(QUrl(QString::fromLatin1(hop.location)));
            const QString scheme = next.scheme().toLower();
            if (!next.isValid() || next.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                return failed(QStringLiteral("The server redirected the transfer to an address that cannot be used."));
            if (url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
                return failed(QStringLiteral("The server redirected the transfer from https to unencrypted http, which is not followed."));
            // As browsers do: only 307 and 308 repeat a POST; the others fetch the new address.
            post = post && (hop.status == 307 || hop.status == 308);
            url = next;
        }
    }

    Hop exchange(const QUrl &url, bool post)
    {
        const bool tls = url.scheme().toLower() == QLatin1String("https");
        const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        // An explicit port wins; otherwise 443 for https and 80 for http.
        const QByteArray port = QByteArray::number(url.port(tls ? 443 : 80));

        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        {
            const std::lock_guard lock(m_state->mutex);
            if (m_state->stop)
                return {stopped()};
            // While this is set, stop() ends the transfer at once, because getaddrinfo cannot be
            // interrupted. The worker still returns later, and finish() drops its outcome.
            m_state->resolving = true;
        }
        const int lookup = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
        // The address list is freed on every return path below.
        const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(found, [](addrinfo *list) {
            if (list)
                ::freeaddrinfo(list);
        });
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->resolving = false;
        }
        // Checked before the lookup result, so a stop during the lookup reports stopped and not
        // "not found".
        if (stopping())
            return {stopped()};
        if (lookup != 0 || !found)
            return {failed(QStringLiteral("Host %1 not found").arg(url.host()))};

        std::unique_ptr<RegisteredSocket> socket;
        QString connectError;
        // Addresses are tried in order, and only the last failure's text is kept for the error.
        for (const addrinfo *address = found; address; address = address->ai_next) {
            const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, address->ai_protocol);
            if (fd < 0) {
                connectError = qt_error_string(errno);
                continue;
            }
            auto candidate = std::make_unique<RegisteredSocket>(*m_state, fd);
            // Registered before connect(), so a stop can shut down a connect that is blocking. A
            // candidate that fails is closed by its destructor when it is replaced or when the
            // function returns.
            if (!candidate->adopt())
                return {stopped()};
            // Blocking: stop() shuts the socket down, which ends the wait.
            if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
                socket = std::move(candidate);
                break;
            }
            connectError = qt_error_string(errno);
            if (stopping())
                return {stopped()};
        }
        if (!socket)
            return {failed(connectError)};

        TransferConnection connection(socket->fd());
        // The stop flag goes to the TLS handshake. A handshake that fails because of a stop is
        // reported as stopped.
        if (tls && !connection.startTLS(host, m_state->stop))
            return {stopping() ? stopped() : failed(connection.error())};

        if (const std::optional<Outcome> problem = sendRequest(connection, url, post))
            return {*problem};
        HTTPResponseHead head;
        qsizetype buffered = 0;
        if (const std::optional<Outcome> problem = readHead(connection, head, buffered))
            return {*problem};
        // A redirect is recognised before the success check. A redirect with no Location ends the
        // transfer as failed.
        if (head.isRedirect()) {
            if (head.location.isEmpty())
                return {failed(QStringLiteral("The server redirected the transfer without saying where to."))};
            return Hop(head.location, head.status);
        }
        if (!head.isSuccess())
            return {failed(QStringLiteral("Error transferring %1 - server replied: %2")
                               .arg(url.toString(QUrl::RemoveUserInfo), head.reason.isEmpty() ? QString::number(head.status)
                                                                          : QString::fromLatin1(head.reason)))};
        // An upload's answer, or the page an upload was redirected to, is read but not counted.
        return {readBody(connection, head, buffered, m_download)};
    }

    std::optional<Outcome> sendRequest(TransferConnection &connection, const QUrl &url, bool post)
    {
        // The origin-form target: the encoded path, or "/" when it is empty, plus any query. Path
        // "/up" and query "a=1" give "/up?a=1".
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        // Host carries the authority without user info. Connection: close lets a body end at end
        // of stream, and identity asks for an uncompressed body.
        QByteArray request = (post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: "
            + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\nUser-Agent: " + userAgent()
            + "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nCache-Control: no-cache\r\nConnection: close\r\n";
        if (post)
            request += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(m_uploadBytes) + "\r\n";
        request += "\r\n";

        // Loops over partial sends; a non-positive result adds nothing to sent.
        for (qint64 sent = 0; sent < request.size();) {
            const qint64 n = connection.send(request.constData() + sent, request.size() - sent);
            if (std::optional<Outcome> problem = afterSend(connection, n))
                return problem;
            sent += std::max<qint64>(n, 0);
        }
        if (!post)
            return std::nullopt;
        qint64 sent = 0;
        // Sends m_uploadBytes zeros in chunks of at most kZeroChunk: 600 KiB goes as 256, 256 and
        // 88 KiB when each send is taken in full.
        while (sent < m_uploadBytes) {
            const qint64 n = connection.send(kZeros, std::min(m_uploadBytes - sent, kZeroChunk));
            if (std::optional<Outcome> problem = afterSend(connection, n))
                return problem;
            if (n > 0) {
                sent += n;
                // A POST repeated after a redirect counts only what goes beyond the earlier ones.
                if (sent > m_uploadCounted) {
                    count(sent - m_uploadCounted);
                    m_uploadCounted = sent;
                }
            }
        }
        return std::nullopt;
    }

    std::optional<Outcome> afterSend(const TransferConnection &connection, qint64 n)
    {
        // Checked before n, so a send broken by the shutdown in stop() reports stopped and not an
        // error.
        if (stopping())
            return stopped();
        if (n == TransferConnection::kIdle)
            flushIfDue();
        else if (n < 0)
            return failed(connection.error());
        return std::nullopt;
    }

    // Reads up to and including the final head (interim 1xx answers are skipped); what came
    // after it stays at the start of the buffer, `buffered` bytes long.
    std::optional<Outcome> readHead(TransferConnection &connection, HTTPResponseHead &head, qsizetype &buffered)
    {
        char *buffer = m_buffer.get();
        qsizetype filled = 0;
        for (;;) {
            // The whole buffered head is parsed again from the start after each receive.
            const HTTPResponseHead::Parsed parsed = HTTPResponseHead::parse(buffer, filled);
            if (parsed.state == HTTPResponseHead::Parsed::State::invalid)
                return failed(parsed.error);
            if (parsed.state == HTTPResponseHead::Parsed::State::complete) {
                // The head's bytes are removed and what follows moves to the front. After an
                // interim answer, the loop parses the next head from these leftover bytes before
                // receiving more.
                std::memmove(buffer, buffer + parsed.size, size_t(filled - parsed.size));
                filled -= parsed.size;
                if (parsed.head.status == 101)
                    return failed(QStringLiteral("The server switched to another protocol."));
                if (parsed.head.isInterim())
                    continue;
                head = parsed.head;
                buffered = filled;
                return std::nullopt;
            }
            // Receives only into the buffer's remaining space, so a head can never exceed kMaxSize
            // bytes.
            const qint64 n = connection.receive(buffer + filled, HTTPResponseHead::kMaxSize - filled);
            if (stopping())
                return stopped();
            if (n == TransferConnection::kIdle) {
                flushIfDue();
                continue;
            }
            // The peer closed the connection before the head was complete.
            if (n == 0)
                return failed(HTTPBodyReader::closedEarlyText());
            if (n < 0)
                return failed(connection.error());
            filled += n;
        }
    }

    Outcome readBody(TransferConnection &connection, const HTTPResponseHead &head, qsizetype buffered, bool counted)
    {
        HTTPBodyReader reader(head);
        char *buffer = m_buffer.get();
        // Body bytes that arrived with the head are fed to the reader first.
        const qint64 first = reader.take(buffer, buffered);
        if (counted && first > 0)
            count(first);
        connection.setReceiveBatch(kReceiveBatch);
        while (!reader.complete() && !reader.failed()) {
            // Once stopped, the socket is shut down: what it still holds is counted, then it ends.
            const bool draining = stopping();
            const qint64 ahead = reader.dataAhead();
            qint64 n = 0;
            qint64 body = 0;
            // When the reader knows that plain body bytes lie ahead, up to 16 MiB of them are
            // dropped unparsed. Otherwise data is received and the reader parses it, framing
            // included.
            if (ahead > 0) {
                n = connection.discard(std::min(ahead, kDiscardChunk), buffer, HTTPResponseHead::kMaxSize);
                if (n > 0) {
                    reader.skip(n);
                    body = n;
                }
            } else {
                n = connection.receive(buffer, HTTPResponseHead::kMaxSize);
                if (n > 0)
                    body = reader.take(buffer, n);
            }
            if (n > 0) {
                if (counted && body > 0)
                    count(body);
                continue;
            }
            if (draining || stopping())
                return stopped();
            // Idle flushes due batches. Zero means end of stream, which the reader accepts or
            // fails according to the response's framing.
            if (n == TransferConnection::kIdle)
                flushIfDue();
            else if (n == 0)
                reader.endOfStream();
            else
                return failed(connection.error());
        }
        if (reader.failed())
            return failed(reader.error());
        return {Outcome::Kind::completed, {}, 0};
    }

    // Bytes are handed over in batches at most kBatchMillis apart; a batch never spans a whole
    // second of the transfer's clock, so the first second's bytes stay apart from the rest.
    void count(qint64 bytes)
    {
        const double t = now();
        // Pending bytes from 0.9 s followed by a count at 1.05 s: the 0.9 s batch is flushed
        // first, so bytes of second 0 never share a batch with later ones.
        if (m_pendingBytes > 0 && std::floor(t) != std::floor(m_pendingSeconds))
            flush();
        m_pendingBytes += bytes;
        m_pendingSeconds = t;
        if (t - m_lastFlush >= SocketHTTPTransfer::kBatchMillis / 1000.0)
            flush();
    }

    void flushIfDue()
    {
        // Keeps batches flowing during idle waits, once kBatchMillis has passed since the last
        // one.
        if (m_pendingBytes > 0 && now() - m_lastFlush >= SocketHTTPTransfer::kBatchMillis / 1000.0)
            flush();
    }

    void flush()
    {
        if (m_pendingBytes == 0)
            return;
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->batches.push_back({m_pendingBytes, m_pendingSeconds});
            m_state->wakeOwner();
        }
        // m_lastFlush is the timestamp of the last batch flushed, on the transfer clock, and not
        // the time the flush ran.
        m_lastFlush = m_pendingSeconds;
        m_pendingBytes = 0;
    }

    std::shared_ptr<SocketTransferState> m_state;
    bool m_download;
    QUrl m_url;
    qint64 m_uploadBytes;
    QElapsedTimer m_clock;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_uploadCounted = 0;
    qint64 m_pendingBytes = 0;
    double m_pendingSeconds = 0;
    double m_lastFlush = 0;
};

} // namespace

SocketHTTPTransfer::SocketHTTPTransfer(Direction direction, QUrl url, qint64 uploadBytes, QElapsedTimer clock,
                                       QObject *parent)
    : QObject(parent)
    , m_direction(direction)
    , m_url(std::move(url))
    , m_uploadBytes(uploadBytes)
    , m_clock(clock)
    , m_state(std::make_shared<SocketTransferState>())
{
}

SocketHTTPTransfer::~SocketHTTPTransfer()
{
    stop();
}

void SocketHTTPTransfer::start()
{
    // A second start() does nothing once the transfer has started or has an outcome.
    if (m_notifier || m_outcome)
        return;
    if (m_state->wake < 0) {
        // The failure is delivered through a queued finished, so it arrives after start() has
        // returned.
        m_outcome = Outcome {Outcome::Kind::failed, qt_error_string(errno), 0};
        QMetaObject::invokeMethod(this, &SocketHTTPTransfer::finished, Qt::QueuedConnection);
        return;
    }
    // The notifier runs on this object's thread, so collect() and both signals run there.
    m_notifier = std::make_unique<QSocketNotifier>(m_state->wake, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SocketHTTPTransfer::collect);
    // The lambda's copy of the worker keeps the worker and the shared state alive after this
    // object is gone.
    auto worker = std::make_shared<Worker>(m_state, m_direction, m_url, m_uploadBytes, m_clock);
    try {
        std::thread([worker] {
            // Signals are the main thread's to handle.
            sigset_t all;
            // Blocks every signal in the worker thread, so none are delivered to it.
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            worker->run();
        }).detach();
    } catch (const std::system_error &error) {
        // When the thread cannot be created, finish() records the failure and writes the eventfd;
        // the notifier then delivers it through collect().
        m_state->finish(Outcome {Outcome::Kind::failed, QString::fromLocal8Bit(error.what()), 0});
    }
}

void SocketHTTPTransfer::stop()
{
    const std::lock_guard lock(m_state->mutex);
    // Does nothing after an outcome or an earlier stop, which makes the destructor's call
    // harmless.
    if (m_state->outcome || m_state->stop)
        return;
    m_state->stop = true;
    if (m_state->socket >= 0)
        ::shutdown(m_state->socket, SHUT_RDWR);
    if (m_state->resolving) {
        // During a lookup the outcome is set at once, stamped with the current clock time.
        m_state->outcome = Outcome {Outcome::Kind::stopped, {}, double(m_clock.nsecsElapsed()) / 1e9};
        m_state->wakeOwner();
    }
}

void SocketHTTPTransfer::collect()
{
    quint64 count = 0;
    // Reading resets the eventfd counter to zero.
    [[maybe_unused]] const ssize_t read = ::read(m_state->wake, &count, sizeof count);
    std::vector<SocketTransferState::Batch> batches;
    std::optional<Outcome> outcome;
    {
        const std::lock_guard lock(m_state->mutex);
        batches.swap(m_state->batches);
        outcome = m_state->outcome;
        // Cleared under the lock, together with the swap of batches, so any batch added afterwards
        // writes the eventfd again.
        m_state->woken = false;
    }
    for (const SocketTransferState::Batch &batch : batches)
        Q_EMIT progressed(batch.bytes, batch.seconds);
    // finished is emitted once, after the final batches. Disabling the notifier stops any later
    // wake-ups from reaching collect().
    if (outcome && !m_outcome) {
        m_outcome = std::move(outcome);
        m_notifier->setEnabled(false);
        Q_EMIT finished();
    }
}

} // namespace brimly
