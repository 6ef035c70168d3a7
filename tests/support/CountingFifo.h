#pragma once

#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

// A named pipe that counts how often something opens it: the name to put
// where outside text could make the station read a file (an <img src=...>).
// Read for real, a pipe never ends, as /dev/zero would not. Here the test
// holds it open, so an open never waits, and the first open is let go at once
// (its read finds the end, and the name then holds an empty file), so that a
// fault shows as a count rather than a hang.
class CountingFifo {
public:
    CountingFifo();
    ~CountingFifo();
    CountingFifo(const CountingFifo&) = delete;
    CountingFifo& operator=(const CountingFifo&) = delete;

    bool isReady() const { return m_thread.joinable(); }
    QString path() const { return m_path; }
    // `<img src="path">`.
    QString imageTag() const;
    // Whether anything has opened the name up to now: every open made before
    // the call is seen (0 none, at least 1 some, -1 if the watch could not
    // catch up). Opens that follow each other closely may count as one.
    int opens();

private:
    void watch();

    QTemporaryDir m_dir;
    QString m_path;
    QString m_emptyPath;
    QString m_syncPath;
    int m_holder = -1;
    int m_inotify = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_opens = 0;
    int m_syncsSeen = 0;
    int m_syncsAsked = 0;
};
