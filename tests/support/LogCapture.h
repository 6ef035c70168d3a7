#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Everything the program writes to its log (Qt's message handler, debug
// categories included) while it lives.
class LogCapture {
public:
    LogCapture() {
        clearLines();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        clearLines();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines may come from any thread (the script watch writes from its own).
    QString all() const {
        QMutexLocker lock(&s_mutex);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static void clearLines() {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&s_mutex);
        s_lines << text;
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Everything written to the process's stdout and stderr, by any library,
// from its start until stop(): both go to a file of the test meanwhile.
class OutputCapture {
public:
    OutputCapture() {
        if (!m_file.open())
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        ::dup2(m_file.handle(), 1);
        ::dup2(m_file.handle(), 2);
    }
    ~OutputCapture() { stop(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    bool capturing() const { return m_out >= 0; }

    // Puts stdout and stderr back and returns what they received.
    QByteArray stop() {
        if (m_out >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_out, 1);
            ::dup2(m_err, 2);
            ::close(m_out);
            ::close(m_err);
            m_out = m_err = -1;
            m_file.seek(0);
            m_text = m_file.readAll();
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_text;
};
