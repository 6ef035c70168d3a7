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

using Run = ScriptAsking::Run;

// A queue of names whose first letter says who asked: a = run 1, b = run 2,
// n = nobody.
Run askerOf(const QString& item) {
    return item.startsWith(u'a') ? 1 : item.startsWith(u'b') ? 2 : ScriptAsking::kNobody;
}

AskedQueue<QString> queueOf(const QStringList& items, qsizetype most = 10000) {
    AskedQueue<QString> q(most);
    for (const QString& item : items)
        q.append(askerOf(item), item);
    return q;
}

// The names in the order the queue gives them out, emptying it.
QStringList drained(AskedQueue<QString>& q) {
    QStringList out;
    while (!q.isEmpty())
        out << q.takeHead();
    return out;
}

} // namespace

// The askers take turns, one item each, each asker's in its own order; one
// that has nothing waiting joins at the end of the round. What the queue shows
// is the order it gives out.
TEST(AskedQueue, AskersTakeTurnsEachInItsOwnOrder) {
    struct Case {
        const char* what;
        QStringList queued;
        QStringList leave;
    };
    const Case cases[] = {
        {"one asker keeps its order", {"n1", "n2", "n3"}, {"n1", "n2", "n3"}},
        {"a script's backlog, then others",
         {"a1", "a2", "a3", "a4", "a5", "n1", "n2", "b1"},
         {"a1", "n1", "b1", "a2", "n2", "a3", "a4", "a5"}},
        {"others first, then a script", {"n1", "n2", "a1", "a2"}, {"n1", "a1", "n2", "a2"}},
        {"an empty queue", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue<QString> q = queueOf(c.queued);
        EXPECT_EQ(q.inTurnOrder(), c.leave);
        EXPECT_EQ(drained(q), c.leave);
        EXPECT_EQ(q.size(), 0);
    }

    // The head stays the head whoever comes meanwhile; a newcomer waits one
    // item of each asker already waiting.
    AskedQueue<QString> q = queueOf({"a1", "a2", "a3"});
    EXPECT_EQ(q.head(), QStringLiteral("a1"));
    q.append(ScriptAsking::kNobody, QStringLiteral("n1"));
    EXPECT_EQ(q.head(), QStringLiteral("a1"));
    EXPECT_EQ(q.headAsker(), 1u);
    EXPECT_EQ(q.takeHead(), QStringLiteral("a1"));
    EXPECT_EQ(q.takeHead(), QStringLiteral("n1"));
    q.append(ScriptAsking::kNobody, QStringLiteral("n2"));
    EXPECT_EQ(drained(q), (QStringList{"a2", "n2", "a3"}));

    // Pieces of one message are one asker's, taken in one turn.
    q = queueOf({"n1", "a1", "n2", "n3", "a2"});
    EXPECT_EQ(q.headAskersFirst(8), (QStringList{"n1", "n2", "n3"}));
    EXPECT_EQ(q.takeHeadAskers(2), (QStringList{"n1", "n2"}));
    EXPECT_EQ(drained(q), (QStringList{"a1", "n3", "a2"}));
}

// What a script run asked for goes, wherever it stands in the queue and
// however it is mixed with what others asked for; the others keep their
// order. The head already on its way may stay.
TEST(AskedQueue, TakingARunsItemsBackLeavesTheOthersInOrder) {
    struct Case {
        const char* what;
        QStringList queue;
        ScriptAsking::Run dropped;
        bool keepHead;
        QStringList left;
    };
    const Case cases[] = {
        {"only the run's", {"a1", "a2", "a3"}, 1, false, {}},
        {"the run's after the others'", {"n1", "n2", "a1", "a2"}, 1, false, {"n1", "n2"}},
        {"mixed", {"a1", "n1", "a2", "b1", "a3", "n2", "a4"}, 1, false, {"n1", "b1", "n2"}},
        {"another run's stay", {"a1", "b1", "a2"}, 2, false, {"a1", "a2"}},
        {"nothing of the run", {"n1", "b1"}, 1, false, {"n1", "b1"}},
        {"the head written stays", {"a1", "a2", "n1", "a3"}, 1, true, {"a1", "n1"}},
        {"another's head", {"n1", "a1", "a2"}, 1, true, {"n1"}},
        {"an empty queue", {}, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue<QString> q = queueOf(c.queue);
        EXPECT_EQ(q.takeBack(c.dropped, c.keepHead), c.queue.size() - c.left.size());
        EXPECT_EQ(q.size(), c.left.size());
        EXPECT_EQ(q.waiting(c.dropped),
                  c.keepHead && !c.left.isEmpty() && askerOf(c.left.first()) == c.dropped);
        QStringList left = drained(q);
        left.sort();
        QStringList expected = c.left;
        expected.sort();
        EXPECT_EQ(left, expected);
    }

    // A run that asked for every other item of a long queue is taken back in
    // one pass: what it costs grows with the queue.
    AskedQueue<QString> q(1000000);
    for (int i = 0; i < 20000; ++i) {
        q.append(1, QStringLiteral("a"));
        q.append(ScriptAsking::kNobody, QStringLiteral("n%1").arg(i));
    }
    EXPECT_EQ(q.takeBack(1), 20000);
    const QStringList left = drained(q);
    ASSERT_EQ(left.size(), 20000);
    EXPECT_EQ(left.first(), QStringLiteral("n0"));
    EXPECT_EQ(left.last(), QStringLiteral("n19999"));
    EXPECT_TRUE(std::is_sorted(left.begin(), left.end(), [](const QString& x, const QString& y) {
        return x.mid(1).toInt() < y.mid(1).toInt();
    }));
}

// Items taken out by what they are (the messages of cancelled macros), in one
// pass over the queue, and room made for an overflow from the asker with the
// most waiting, its oldest first, never the head on its way.
TEST(AskedQueue, ItemsGoByWhatTheyAreOrFromWhoeverHasTheMost) {
    AskedQueue<QString> q = queueOf({"a1", "n1", "ax", "n2", "bx", "a2"});
    EXPECT_EQ(q.dropIf([](const QString& s) { return s.endsWith(u'x'); }), 2);
    EXPECT_EQ(q.inTurnOrder(), (QStringList{"a1", "n1", "a2", "n2"}));
    EXPECT_EQ(q.dropIf([](const QString& s) { return s.startsWith(u'a'); }, true), 1);
    EXPECT_EQ(q.inTurnOrder(), (QStringList{"a1", "n1", "n2"}));

    struct Case {
        const char* what;
        int scripts;   // items of run 1
        int others;    // items of nobody
        bool keepHead; // the head (run 1's first) is on its way
        int drop;
        int scriptsLeft;
        int othersLeft;
    };
    const Case cases[] = {
        {"the flooding script's", 450, 51, false, 250, 200, 51},
        {"the flooder's, its head on its way", 250, 251, true, 250, 250, 1},
        {"the head on its way stays", 251, 0, true, 250, 1, 0},
        {"the flooder, then the next", 260, 241, false, 250, 10, 241},
        {"nobody floods: the oldest of the most", 0, 501, false, 250, 0, 251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue<QString> room(100000);
        for (int i = 0; i < c.scripts; ++i)
            room.append(1, QStringLiteral("a%1").arg(i));
        for (int i = 0; i < c.others; ++i)
            room.append(ScriptAsking::kNobody, QStringLiteral("n%1").arg(i));
        EXPECT_EQ(room.dropFromTheMost(c.drop, c.keepHead), c.drop);
        EXPECT_EQ(room.waiting(1), c.scriptsLeft);
        EXPECT_EQ(room.waiting(ScriptAsking::kNobody), c.othersLeft);
        if (c.keepHead) {
            EXPECT_EQ(room.head(), QStringLiteral("a0"));
        }
        if (c.othersLeft > 0 && c.othersLeft < c.others) {
            // The oldest went.
            const QStringList order = room.inTurnOrder();
            EXPECT_TRUE(order.contains(QStringLiteral("n%1").arg(c.others - 1)));
            EXPECT_FALSE(order.contains(QStringLiteral("n0")));
        }
    }
}

// Items taken out of one asker's own order (the station's own, superseded)
// leave the rest of it, and the others, in their turns.
TEST(AskedQueue, ItemsTakenFromOneAskersOrderLeaveTheRestInTurn) {
    struct Case {
        const char* what;
        QStringList queue;
        ScriptAsking::Run asker;
        qsizetype start;
        qsizetype count;
        QStringList left;
    };
    const Case cases[] = {
        {"within its order", {"n1", "a1", "n2", "n3", "n4"}, ScriptAsking::kNobody, 1, 2, {"n1", "a1", "n4"}},
        {"the head", {"n1", "a1", "n2"}, ScriptAsking::kNobody, 0, 1, {"n2", "a1"}},
        {"its whole order", {"n1", "a1", "n2", "a2"}, ScriptAsking::kNobody, 0, 2, {"a1", "a2"}},
        {"past its end", {"a1", "n1"}, 1, 0, 5, {"n1"}},
        {"an asker with none", {"n1"}, 2, 0, 1, {"n1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedQueue<QString> q = queueOf(c.queue);
        const qsizetype had = q.waiting(c.asker);
        const qsizetype taken = q.takeFromLane(c.asker, c.start, c.count);
        EXPECT_EQ(taken, had - q.waiting(c.asker));
        EXPECT_EQ(q.size(), c.left.size());
        EXPECT_EQ(drained(q), c.left);
    }
}

// A script run may have a bounded number of items waiting in a queue; what it
// asks for beyond is refused and counted. The first refusal is told apart, and
// while refusals go on the count so far is told at most every kSayEveryMs, so
// a script that never ends is seen refused. As its items leave it may queue
// again. Others are never refused.
TEST(AskedQueue, ARunMayHaveABoundedNumberWaitingAndTheRefusalsAreSaidAsTheyGoOn) {
    constexpr qsizetype kMost = 5;
    AskedQueue<QString> q(kMost);
    qint64 now = 1000;
    q.refusals().setSteadyClock([&now] { return now; });
    for (qsizetype i = 0; i < kMost; ++i) {
        ASSERT_TRUE(q.admits(1));
        q.append(1, QStringLiteral("a"));
        q.append(ScriptAsking::kNobody, QStringLiteral("n"));
    }
    EXPECT_EQ(q.waiting(1), kMost);
    struct Step {
        qint64 at;
        bool first;
        qsizetype soFar;
    };
    const qint64 every = RefusedCounts::kSayEveryMs;
    const Step steps[] = {
        {1000, true, 0},
        {1001, false, 0},
        {1000 + every - 1, false, 0},
        {1000 + every, false, 4},
        {1000 + every + 1, false, 0},
        {1000 + 3 * every, false, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        now = s.at;
        RefusedCounts::Refusal r;
        EXPECT_FALSE(q.admits(1, &r));
        EXPECT_EQ(r.first, s.first);
        EXPECT_EQ(r.soFar, s.soFar);
    }
    EXPECT_TRUE(q.admits(2));
    EXPECT_TRUE(q.admits(ScriptAsking::kNobody));

    // One of its items leaves: it may queue one more.
    EXPECT_EQ(q.takeHead(), QStringLiteral("a"));
    EXPECT_EQ(q.waiting(1), kMost - 1);
    EXPECT_TRUE(q.admits(1));
    EXPECT_EQ(q.takeRefused(1), 6);
    EXPECT_EQ(q.takeRefused(1), 0);

    // Taken back: none waiting any more, and the next refusal is a first again.
    q.takeBack(1);
    EXPECT_EQ(q.waiting(1), 0);
    EXPECT_EQ(q.size(), kMost);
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
