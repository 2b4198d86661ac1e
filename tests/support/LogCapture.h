#pragma once

#include <QLoggingCategory>
#include <QString>

#include <mutex>
#include <vector>

namespace vexlor::test {

// Collects every message logged while it lives (category and text), for tests of what is logged
// and of what never is. Logging categories keep their own filters: a debug line shows only where
// its category is enabled. One capture at a time.
class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { current() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Line> lines() const
    {
        std::lock_guard hold(m_lock);
        return m_lines;
    }
    // Whether any captured line contains `text`.
    bool contains(const QString &text) const
    {
        std::lock_guard hold(m_lock);
        for (const Line &line : m_lines)
            if (line.text.contains(text))
                return true;
        return false;
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LogCapture *capture = current()) {
            std::lock_guard hold(capture->m_lock);
            capture->m_lines.push_back({QString::fromUtf8(context.category ? context.category : ""), type, text});
        }
    }

    QtMessageHandler m_previous;
    mutable std::mutex m_lock;
    std::vector<Line> m_lines;
};

} // namespace vexlor::test
