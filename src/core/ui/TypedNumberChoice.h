#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QComboBox;
class QEvent;

// A drop-down list whose entries begin with their numbers ("12 Foyer"), as
// the lists of areas are: the digits an operator types choose the entry whose
// number is the one typed. Left to the box, typing "12" while 13 is shown
// chooses 14 at the "1" and then the next entry that begins with "12" after
// it, 120, and each entry chosen on the way is acted on.
//
// The entry of the number typed so far is shown at once; it is chosen (the
// box's activated signal, as a pick with the mouse) once the number cannot
// grow into another entry's, or when the typing pauses, Enter is pressed or
// the box loses the focus. A digit after a pause starts a new number; one
// that makes no entry's number starts a new number with itself. Escape takes
// a number back before it is chosen: nothing is chosen, the box shows its
// entry of before, and the next digit starts a new number. In the open list
// the digits only move the highlight, which Enter or a click then picks.
//
// A box that acts on every change of its entry (the preset box, which recalls
// the preset it shows) is installed `quiet`: the entry of the number typed so
// far is shown without a word, and the box tells of the change only once it
// is chosen; one left unchosen (the box hidden or disabled meanwhile) gives
// way to the entry it had.
class TypedNumberChoice : public QObject {
public:
    // Watches `combo` from now on, and goes with it.
    static void install(QComboBox* combo, bool quiet = false);
    // Whether a number is being typed into `combo` and not yet chosen: what
    // would set the box's entry meanwhile waits for it.
    static bool typing(const QComboBox* combo);
    // Whether `combo` is telling of a number typed into it and just chosen:
    // its change signals come from the typing, its activated signal follows.
    static bool choosing(const QComboBox* combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TypedNumberChoice(QComboBox* combo, bool quiet);
    // Shows the row typed so far, quietly when the box is quiet.
    void show(int row);
    // Forgets the number typed; a quiet box shows its entry of before again.
    void abandon();
    // Escape: forgets the number typed, and every box shows its entry of before.
    void cancel();

    // Takes one typed digit; the row it shows, or -1.
    int type(QChar digit);
    // The row whose number is `number`, or -1.
    int rowOf(const QString& number) const;
    // Whether another entry's number begins with `number` and is longer.
    bool grows(const QString& number) const;
    void choose();

    QComboBox* m_combo;
    // The box's open list, where the digits move the highlight. Kept as an
    // object: it is told of events while it is destroyed too.
    QPointer<QObject> m_list;
    QString m_typed;
    QTimer m_pause;
    // The row shown and not yet chosen, or -1.
    int m_pending = -1;
    bool m_quiet = false;
    // The box's entry before the number was typed.
    int m_before = -1;
    // Telling of the number chosen.
    bool m_choosing = false;
};
