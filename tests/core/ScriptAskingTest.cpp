#include "core/ScriptAsking.h"

#include <QEventLoop>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Stretches = QList<std::pair<qsizetype, qsizetype>>;

// A queue of names with who asked for each, as the cue and the outbox keep it.
struct AskedQueue {
    QStringList items;
    QueueAskers askers;

    void add(const QString& item, ScriptAsking::Run by) {
        items << item;
        askers.append(by);
    }
    qsizetype drop(ScriptAsking::Run by, qsizetype from = 0) {
        return removeStretches(items, askers.takeAsker(by, from));
    }
};

} // namespace

// What a script run asked for goes, wherever it stands in the queue and
// however it is mixed with what others asked for; the others keep their
// order, and the queue's askers stay in step with its items.
TEST(ScriptAsking, TakingARunsItemsLeavesTheOthersInOrder) {
    struct Case {
        const char* what;
        // Each item: its name's first letter says who asked: a = run 1, b = run 2, n = nobody.
        QStringList queue;
        ScriptAsking::Run dropped;
        qsizetype from;
        QStringList left;
    };
    const Case cases[] = {
        {"only the run's", {"a1", "a2", "a3"}, 1, 0, {}},
        {"the run's after the others'", {"n1", "n2", "a1", "a2"}, 1, 0, {"n1", "n2"}},
        {"mixed", {"a1", "n1", "a2", "b1", "a3", "n2", "a4"}, 1, 0, {"n1", "b1", "n2"}},
        {"another run's stay", {"a1", "b1", "a2"}, 2, 0, {"a1", "a2"}},
        {"nothing of the run", {"n1", "b1"}, 1, 0, {"n1", "b1"}},
        {"the head written stays", {"a1", "a2", "n1", "a3"}, 1, 1, {"a1", "n1"}},
        {"an empty queue", {}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue q;
        for (const QString& item : c.queue)
            q.add(item, item.startsWith(u'a') ? 1 : item.startsWith(u'b') ? 2 : ScriptAsking::kNobody);
        EXPECT_EQ(q.drop(c.dropped, c.from), c.queue.size() - c.left.size());
        EXPECT_EQ(q.items, c.left);
        EXPECT_EQ(q.askers.size(), c.left.size());
        // What is left is still known by its asker: taking each asker in turn empties it.
        for (ScriptAsking::Run run : {ScriptAsking::Run(1), ScriptAsking::Run(2), ScriptAsking::kNobody})
            q.drop(run);
        EXPECT_TRUE(q.items.isEmpty());
        EXPECT_EQ(q.askers.size(), 0);
    }
}

// Items taken out from within the queue (the station's own, superseded) are
// forgotten with their askers: what is left is still known by who asked for
// it, and a run's count of items waiting goes down by its items taken.
TEST(ScriptAsking, ItemsTakenFromWithinTheQueueLeaveTheRestKnownByTheirAskers) {
    struct Case {
        const char* what;
        QStringList queue; // a = run 1, b = run 2, n = nobody
        qsizetype start;
        qsizetype count;
        QStringList left;
    };
    const Case cases[] = {
        {"within one stretch", {"n1", "n2", "n3", "n4"}, 1, 2, {"n1", "n4"}},
        {"across stretches", {"a1", "n1", "n2", "b1", "a2"}, 1, 3, {"a1", "a2"}},
        {"a whole stretch between two of one asker", {"a1", "n1", "a2"}, 1, 1, {"a1", "a2"}},
        {"at the head", {"n1", "n2", "a1"}, 0, 2, {"a1"}},
        {"at the end", {"a1", "n1", "n2"}, 1, 2, {"a1"}},
        {"the whole queue", {"a1", "b1"}, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue q;
        for (const QString& item : c.queue)
            q.add(item, item.startsWith(u'a') ? 1 : item.startsWith(u'b') ? 2 : ScriptAsking::kNobody);
        q.items.remove(c.start, c.count);
        q.askers.remove(c.start, c.count);
        EXPECT_EQ(q.items, c.left);
        EXPECT_EQ(q.askers.size(), c.left.size());
        for (const ScriptAsking::Run run : {ScriptAsking::Run(1), ScriptAsking::Run(2)}) {
            const qsizetype mine = std::count_if(c.left.begin(), c.left.end(), [&](const QString& item) {
                return item.startsWith(run == 1 ? u'a' : u'b');
            });
            EXPECT_EQ(q.askers.waiting(run), mine) << run;
            EXPECT_EQ(q.drop(run), mine) << run;
        }
        // Only nobody's are left, and they are all there is.
        EXPECT_EQ(q.drop(ScriptAsking::kNobody), q.items.size());
        EXPECT_TRUE(q.items.isEmpty());
        EXPECT_EQ(q.askers.size(), 0);
    }
}

// The head leaves as the queue drains; what a run asked for behind it is
// still found where it now stands, and a long run asked in a row is one
// stretch, taken back in one piece.
TEST(ScriptAsking, ARunsItemsAreFoundAfterTheHeadsLeftAndInOnePiece) {
    AskedQueue q;
    q.add(QStringLiteral("n1"), ScriptAsking::kNobody);
    for (int i = 0; i < 100000; ++i)
        q.add(QStringLiteral("a"), 1);
    q.add(QStringLiteral("n2"), ScriptAsking::kNobody);
    q.items.removeFirst();
    q.askers.removeFirst();
    q.items.remove(0, 10);
    q.askers.removeFirst(10);

    QueueAskers copy = q.askers;
    EXPECT_EQ(copy.takeAsker(1), (Stretches{{0, 99990}}));
    EXPECT_EQ(q.drop(1), 99990);
    EXPECT_EQ(q.items, QStringList{QStringLiteral("n2")});
}

// A script run may have kMaxWaitingPerRun items waiting in a queue; what it
// asks for beyond is refused and counted, the first refusal told apart. As
// its items leave the queue it may queue again. Others are never refused.
TEST(ScriptAsking, ARunMayHaveABoundedNumberWaitingAndTheRefusalsAreCounted) {
    QueueAskers askers;
    constexpr qsizetype kMost = QueueAskers::kMaxWaitingPerRun;
    for (qsizetype i = 0; i < kMost; ++i) {
        ASSERT_TRUE(askers.admits(1));
        askers.append(1);
        askers.append(ScriptAsking::kNobody);
    }
    EXPECT_EQ(askers.waiting(1), kMost);
    QList<bool> firsts;
    for (int i = 0; i < 3; ++i) {
        bool first = false;
        EXPECT_FALSE(askers.admits(1, &first));
        firsts << first;
    }
    EXPECT_EQ(firsts, (QList<bool>{true, false, false}));
    EXPECT_TRUE(askers.admits(2));
    EXPECT_TRUE(askers.admits(ScriptAsking::kNobody));

    // Two leave from the head: the run's first and a nobody's.
    askers.removeFirst(2);
    EXPECT_EQ(askers.waiting(1), kMost - 1);
    EXPECT_TRUE(askers.admits(1));
    EXPECT_EQ(askers.takeRefused(1), 3);
    EXPECT_EQ(askers.takeRefused(1), 0);

    // Taken back: none waiting any more.
    askers.takeAsker(1);
    EXPECT_EQ(askers.waiting(1), 0);
    EXPECT_EQ(askers.size(), kMost - 1);
}

// A call of a script marks what is queued during it as the script's, but not
// what a loop nested under it runs (a box the call shows: a button pressed
// meanwhile is the operator's), and nothing once the call has returned.
TEST(ScriptAsking, OnlyTheScriptsOwnCallAsksNotALoopNestedInIt) {
    ScriptAsking asking;
    EXPECT_EQ(asking.current(), ScriptAsking::kNobody);
    std::optional<ScriptAsking::Run> inNestedLoop;
    {
        const ScriptAsking::Call call(asking, 7);
        EXPECT_EQ(asking.current(), 7u);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            inNestedLoop = asking.current();
            {
                // A script's call made from there (its own wait) is its own again.
                const ScriptAsking::Call inner(asking, 7);
                EXPECT_EQ(asking.current(), 7u);
            }
            loop.quit();
        });
        loop.exec();
        EXPECT_EQ(asking.current(), 7u);
    }
    ASSERT_TRUE(inNestedLoop.has_value());
    EXPECT_EQ(*inNestedLoop, ScriptAsking::kNobody);
    EXPECT_EQ(asking.current(), ScriptAsking::kNobody);
}
