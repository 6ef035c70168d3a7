#include "support/MessageRecorder.h"

MessageRecorder::MessageRecorder(QMessageBox::StandardButton answer) : m_answer(answer) {
    m_previous = setMessageHandler([this](const QString& text, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons, const QString&) {
        m_shown.append({text, icon, buttons});
        return m_answer;
    });
}

MessageRecorder::~MessageRecorder() {
    setMessageHandler(m_previous);
}

QStringList MessageRecorder::texts() const {
    QStringList out;
    for (const Shown& s : m_shown)
        out << s.text;
    return out;
}
