/*
 * Runs one stored macro made of two different lighting packets with a delay between them, and
 * checks at the far end of a serial device that both arrive, in order and far enough apart.
 */
#include "RuntimeFixture.h"

#include "support/PtyNode.h"

#include <QElapsedTimer>

using namespace macrofix;

// The whole road: a stored macro dispatched from the cue, its messages queued
// by sendRS232 and written to the PC node, which echoes each one.
TEST_F(RuntimeTest, AMacroRunReachesThePcNodeInOrderWithItsDelay) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    ts->config().comport = node.devicePath();
    net->Comm1().setPortName(node.devicePath());
    ASSERT_TRUE(net->Comm1().open(QIODevice::ReadWrite)) << net->Comm1().errorString().toStdString();
    emit ts->config().releaserateChanged(50);

    const qint64 m = addMacro(db(), QStringLiteral("Wire"));
    const QByteArray first = presetPacket(21);
    const QByteArray second = presetPacket(22);
    addLighting(db(), m, first);
    addDelay(db(), m, 0.5);
    addLighting(db(), m, second);

    QElapsedTimer clock;
    // Minus one means not seen yet, so only the first arrival of a packet sets its time.
    qint64 firstAt = -1;
    qint64 secondAt = -1;
    node.setOnReceived([&](const QByteArray& chunk) {
        if (chunk == first && firstAt < 0)
            firstAt = clock.elapsed();
        if (chunk == second && secondAt < 0)
            secondAt = clock.elapsed();
    });
    clock.start();
    dispatch(QStringLiteral("Wire"));
    ASSERT_TRUE(waitUntil([&] { return secondAt >= 0; }, 10000));
    ASSERT_GE(firstAt, 0);
    // The stored 0.5 stands for 500 ms; asking for 450 leaves 50 ms of slack for timing on both
    // ends.
    EXPECT_GE(secondAt - firstAt, 450);
    EXPECT_EQ(node.countOf(first), 1);
    EXPECT_LT(node.received().indexOf(first), node.received().indexOf(second));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Wire")), 1);
    ASSERT_TRUE(waitUntil([&] { return net->outbox().isEmpty(); }, 5000));
}
