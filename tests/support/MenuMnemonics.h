#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <gtest/gtest.h>

// Every entry of a menu level, and of the menus below it, opens with an Alt
// letter of its own within its level.
inline void expectMnemonics(const QList<QAction*>& actions, const QString& where) {
    QSet<int> letters;
    int entries = 0;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        ++entries;
        const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
        EXPECT_FALSE(mnemonic.isEmpty()) << where.toStdString() << ": " << a->text().toStdString();
        if (mnemonic.isEmpty())
            continue;
        const int letter = mnemonic[0].key();
        EXPECT_FALSE(letters.contains(letter))
            << where.toStdString() << ": " << a->text().toStdString() << " repeats a letter";
        letters.insert(letter);
        if (a->menu())
            expectMnemonics(a->menu()->actions(), where + QStringLiteral(" > ") + a->text());
    }
    EXPECT_GT(entries, 0) << where.toStdString();
}
