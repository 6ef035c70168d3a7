#pragma once

#include "core/MessageBox.h"

#include <QList>

// Records every message box shown while it lives and answers it with a
// preset button instead of blocking.
class MessageRecorder {
public:
    struct Shown {
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageRecorder();

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts() const;
    bool contains(const QString& text) const { return texts().contains(text); }
    void clear() { m_shown.clear(); }

private:
    QMessageBox::StandardButton m_answer;
    QList<Shown> m_shown;
    MessageHandler m_previous;
};
