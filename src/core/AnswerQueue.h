#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>

// Answers on their way to those who asked, handed out on the event loop on
// their own: never within the call that gives them, and so never within a
// signal of a helper process whose answer it is.
//
// One answer is handed out per turn of the event loop, each to an asker
// still alive at that moment: whatever the loop did between two answers (a
// window closed and deleted, a request dropped) is seen before the next one
// is handed out, and a burst of answers never holds the loop.
//
// Each answer belongs to the request of its ticket alone; an answer whose
// asker has gone, or whose request is dropped before it is handed out, is
// never handed out.
template <typename Result> class AnswerQueue {
public:
    using Done = std::function<void(const Result&)>;

    explicit AnswerQueue(QObject* owner) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, owner, [this] { deliver(); });
    }
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    void post(quint64 ticket, const QObject* asker, QPointer<QObject> alive, Done done, Result result) {
        m_answers.push_back({ticket, asker, std::move(alive), std::move(done), std::move(result)});
        if (!m_timer.isActive())
            m_timer.start();
    }
    // Whether an answer of this ticket was waiting (it is forgotten).
    bool drop(quint64 ticket) {
        return std::erase_if(m_answers, [ticket](const Answer& a) { return a.ticket == ticket; }) > 0;
    }
    void dropAll(const QObject* asker) {
        std::erase_if(m_answers, [asker](const Answer& a) { return a.asker == asker; });
    }
    // Answers given and not handed out yet.
    int waiting() const { return int(m_answers.size()); }

private:
    struct Answer {
        quint64 ticket = 0;
        const QObject* asker = nullptr;
        QPointer<QObject> alive;
        Done done;
        Result result;
    };

    void deliver() {
        // The first answer whose asker still lives; those of askers gone are
        // forgotten on the way.
        while (!m_answers.empty()) {
            Answer a = std::move(m_answers.front());
            m_answers.pop_front();
            if (!a.alive || !a.done)
                continue;
            // The next one waits for the next turn, whatever this callback does.
            if (!m_answers.empty())
                m_timer.start();
            a.done(a.result);
            return;
        }
    }

    std::deque<Answer> m_answers;
    QTimer m_timer;
};
