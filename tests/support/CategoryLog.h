/*
 * Installs a process-wide Qt message handler for the object's lifetime. The handler keeps the
 * messages of one category, with their types, and passes every other message to the handler that
 * was installed before. The category and the lists are static because qInstallMessageHandler takes
 * a plain function, so all instances share one category and one set of lines.
 */
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

namespace brimly::test {

// Records what one logging category says while the object lives (other messages pass on).
class CategoryLog {
public:
    explicit CategoryLog(const char *category)
    {
        s_category = category;
        clear();
        m_previous = qInstallMessageHandler(&CategoryLog::handler);
        s_previous = m_previous;
    }
    // Puts back whichever handler was active when this object was made.
    ~CategoryLog() { qInstallMessageHandler(m_previous); }
    CategoryLog(const CategoryLog &) = delete;
    CategoryLog &operator=(const CategoryLog &) = delete;

    QStringList lines() const { return s_lines; }
    qsizetype count(QtMsgType type) const
    {
        qsizetype n = 0;
        for (QtMsgType t : s_types)
            n += t == type;
        return n;
    }
    void clear()
    {
        s_lines.clear();
        s_types.clear();
    }

private:
    // Categories are compared by their text, not by pointer. A message of another category, or
    // with no category, goes to the previous handler, and it is dropped if there was none.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && std::strcmp(context.category, s_category) == 0) {
            s_lines.append(message);
            s_types.append(type);
        } else if (s_previous) {
            s_previous(type, context, message);
        }
    }
    static inline const char *s_category = nullptr;
    static inline QStringList s_lines;
    static inline QList<QtMsgType> s_types;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace brimly::test
