#include "core/ui/TypedNumberChoice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <utility>

namespace {

// The digits an entry's text begins with.
QStringView numberOf(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isDigit())
        ++n;
    return QStringView(text).left(n);
}

// A digit typed as such: no Ctrl, Alt or Meta shortcut.
bool isDigitKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::NoModifier && key->text().size() == 1 && key->text().at(0).isDigit() &&
           key->text().at(0).unicode() < 128;
}

bool isModifierKey(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return true;
    default:
        return false;
    }
}

} // namespace

void TypedNumberChoice::install(QComboBox* combo, bool quiet) {
    if (!combo)
        return;
    for (QObject* child : combo->children())
        if (dynamic_cast<TypedNumberChoice*>(child))
            return;
    new TypedNumberChoice(combo, quiet);
}

bool TypedNumberChoice::typing(const QComboBox* combo) {
    if (!combo)
        return false;
    for (QObject* child : combo->children())
        if (auto* choice = dynamic_cast<TypedNumberChoice*>(child))
            return choice->m_pending >= 0;
    return false;
}

bool TypedNumberChoice::choosing(const QComboBox* combo) {
    if (!combo)
        return false;
    for (QObject* child : combo->children())
        if (auto* choice = dynamic_cast<TypedNumberChoice*>(child))
            return choice->m_choosing;
    return false;
}

TypedNumberChoice::TypedNumberChoice(QComboBox* combo, bool quiet)
    : QObject(combo), m_combo(combo), m_quiet(quiet) {
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        m_typed.clear();
        choose();
    });
    combo->installEventFilter(this);
    m_list = combo->view();
    if (m_list)
        m_list->installEventFilter(this);
}

int TypedNumberChoice::rowOf(const QString& number) const {
    for (int row = 0; row < m_combo->count(); ++row)
        if (numberOf(m_combo->itemText(row)) == number)
            return row;
    return -1;
}

bool TypedNumberChoice::grows(const QString& number) const {
    for (int row = 0; row < m_combo->count(); ++row) {
        const QStringView own = numberOf(m_combo->itemText(row));
        if (own.size() > number.size() && own.startsWith(number))
            return true;
    }
    return false;
}

int TypedNumberChoice::type(QChar digit) {
    // The pause that ends a number is the one that ends any typed search.
    if (!m_pause.isActive())
        m_typed.clear();
    m_typed += digit;
    int row = rowOf(m_typed);
    if (row < 0) {
        m_typed = digit;
        row = rowOf(m_typed);
    }
    if (row < 0)
        m_typed.clear();
    m_pause.start(QApplication::keyboardInputInterval());
    return row;
}

void TypedNumberChoice::show(int row) {
    if (m_pending < 0)
        m_before = m_combo->currentIndex();
    if (!m_quiet) {
        m_combo->setCurrentIndex(row);
        return;
    }
    const QSignalBlocker quiet(m_combo);
    m_combo->setCurrentIndex(row);
}

void TypedNumberChoice::abandon() {
    m_pause.stop();
    const int row = std::exchange(m_pending, -1);
    m_typed.clear();
    if (m_quiet && row >= 0 && row == m_combo->currentIndex()) {
        const QSignalBlocker quiet(m_combo);
        m_combo->setCurrentIndex(m_before);
    }
}

void TypedNumberChoice::cancel() {
    const int row = m_pending;
    abandon();
    // A box that told of the entry typed tells of the one it had again.
    if (!m_quiet && row >= 0 && row == m_combo->currentIndex())
        m_combo->setCurrentIndex(m_before);
}

void TypedNumberChoice::choose() {
    m_pause.stop();
    const int row = std::exchange(m_pending, -1);
    if (row < 0 || row != m_combo->currentIndex())
        return;
    // A receiver may destroy the box: the flag lives in it.
    const QPointer<QComboBox> combo(m_combo);
    m_choosing = true;
    // A quiet box tells now of the change it made without a word.
    if (m_quiet && row != m_before) {
        emit m_combo->currentIndexChanged(row);
        if (combo)
            emit m_combo->currentTextChanged(m_combo->itemText(row));
    }
    if (combo)
        emit m_combo->activated(row);
    if (combo)
        emit m_combo->textActivated(m_combo->itemText(row));
    if (combo)
        m_choosing = false;
}

bool TypedNumberChoice::eventFilter(QObject* watched, QEvent* event) {
    // The box and its list are told of events while they are destroyed too
    // (the focus that leaves a box going): past their own destructors they
    // are no longer what they were, and are left alone.
    if (watched == m_combo && qobject_cast<QComboBox*>(watched)) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isDigitKey(key)) {
                if (const int row = type(key->text().at(0)); row >= 0) {
                    show(row);
                    m_pending = row;
                    if (!grows(m_typed))
                        choose();
                }
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_pending >= 0) {
                choose();
                return true;
            }
            // Escape takes back the number typed: nothing is chosen, the box
            // shows its entry of before, and the next digit begins anew.
            if (key->key() == Qt::Key_Escape && (m_pending >= 0 || !m_typed.isEmpty())) {
                const bool pending = m_pending >= 0;
                cancel();
                if (pending)
                    return true;
                break;
            }
            // Any other key ends the number; the box takes it as ever.
            if (!isModifierKey(key)) {
                choose();
                m_typed.clear();
            }
            break;
        }
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
            choose();
            break;
        case QEvent::Hide:
        case QEvent::EnabledChange:
            // Gone or disabled before the pause ended: nothing is chosen.
            abandon();
            break;
        default:
            break;
        }
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* list = qobject_cast<QAbstractItemView*>(watched);
        if (list && isDigitKey(key)) {
            if (const int row = type(key->text().at(0)); row >= 0)
                list->setCurrentIndex(
                    m_combo->model()->index(row, m_combo->modelColumn(), m_combo->rootModelIndex()));
            return true;
        }
        // The list closed with Escape picks nothing; what was typed in it is
        // forgotten with it.
        if (list && key->key() == Qt::Key_Escape) {
            m_pause.stop();
            m_typed.clear();
        }
    }
    return QObject::eventFilter(watched, event);
}
