#include "macros/editor/FindTextForm.h"

#include "core/Twips.h"
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

namespace {

// Sees the program's events for a while, apart from the window's own filter
// on its text box (which would otherwise see each of those events twice).
class ProgramWatch : public QObject {
public:
    ProgramWatch(std::function<bool(QObject*, QEvent*)> filter, QObject* parent)
        : QObject(parent), m_filter(std::move(filter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return m_filter(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_filter;
};

} // namespace

FindTextForm::FindTextForm(QTreeWidget* tree, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_tree(tree), m_text(new QLineEdit(this)), m_settleTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("FindTextForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Arial")));
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Find Text:"), this);
    m_text->setObjectName(QStringLiteral("Text1"));
    auto* x = new QLabel(QStringLiteral("X"), this);
    x->setObjectName(QStringLiteral("XLabel"));
    x->setFrameShape(QFrame::Box);
    x->setAlignment(Qt::AlignCenter);
    // The room its X needs in the font it is drawn in, no less and no more.
    x->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    x->installEventFilter(this);
    layout->addWidget(label);
    layout->addWidget(m_text, 1);
    layout->addWidget(x);
    m_text->installEventFilter(this);
    resize(design::px(3015), design::px(855));
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleMs);
    connect(m_settleTimer, &QTimer::timeout, this, &FindTextForm::stopSettling);
}

FindTextForm::~FindTextForm() {
    stopSettling();
}

int FindTextForm::search() {
    if (!m_tree)
        return 0;
    const QString wanted = m_text->text().toUpper();
    emit clearMarks();
    int found = 0;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (!wanted.isEmpty() && (*it)->text(0).toUpper().contains(wanted)) {
            (*it)->setBackground(0, QColor(0xFF, 0x00, 0x00));
            m_tree->scrollToItem(*it);
            ++found;
        }
    }
    if (!wanted.isEmpty() && found == 0) {
        stopSettling();
        // Our own box taking the activation is not the operator leaving.
        m_ownMessage = true;
        QPointer<FindTextForm> self(this);
        showMessage(this, QStringLiteral("That text was not found in the tree"), QMessageBox::Information);
        if (!self)
            return found;
        m_ownMessage = false;
        startSettling();
    }
    return found;
}

void FindTextForm::startSettling() {
    if (!isVisible())
        return;
    // The window manager hands the activation on as the box goes, in an order
    // of its own, possibly to the editor and more than once: until the
    // operator acts, the window keeps the keyboard and stays open, with the
    // word selected so that typing replaces it.
    m_settling = true;
    if (!m_watch) {
        m_watch = new ProgramWatch(
            [this](QObject* watched, QEvent* event) { return m_settling && settlingFilter(watched, event); },
            this);
        qApp->installEventFilter(m_watch);
    }
    m_settleTimer->start();
    takeKeyboardBack();
}

void FindTextForm::stopSettling() {
    m_settling = false;
    m_settleTimer->stop();
    if (m_watch) {
        // This may run inside the watch's own filter call.
        qApp->removeEventFilter(m_watch);
        m_watch->deleteLater();
        m_watch = nullptr;
    }
}

void FindTextForm::takeKeyboardBack() {
    if (!m_settling || !isVisible())
        return;
    raise();
    activateWindow();
    m_text->setFocus(Qt::OtherFocusReason);
    m_text->selectAll();
}

bool FindTextForm::settlingFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (widget->window() == this) {
        stopSettling();
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // The operator chose another window: the box goes, as it does when
        // another window becomes active.
        stopSettling();
        close();
        return false;
    }
    // A key that reached the editor before the box had the keyboard back was
    // typed for the box.
    if (parentWidget() && widget->window() == parentWidget()->window()) {
        takeKeyboardBack();
        const auto* typed = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(QEvent::KeyPress, typed->key(), typed->modifiers(), typed->text(),
                       typed->isAutoRepeat(), ushort(typed->count()));
        QCoreApplication::sendEvent(m_text, &copy);
        return true;
    }
    return false;
}

void FindTextForm::XLabel_Click() {
    emit clearMarks();
    close();
}

bool FindTextForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            search();
            return true;
        }
        if (key == Qt::Key_Escape) {
            XLabel_Click();
            return true;
        }
    } else if (watched->objectName() == QLatin1String("XLabel") &&
               event->type() == QEvent::MouseButtonRelease) {
        XLabel_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindTextForm::keyPressEvent(QKeyEvent* event) {
    // Escape closes the box wherever its focus is, not only in the text.
    if (event->key() == Qt::Key_Escape) {
        XLabel_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindTextForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        if (!isVisible() || m_ownMessage)
            break;
        if (m_settling) {
            // Not the operator's doing: taken back once this change is through.
            QTimer::singleShot(0, this, &FindTextForm::takeKeyboardBack);
            break;
        }
        // The marks stay until the next press on the tree.
        close();
        return true;
    case QEvent::WindowActivate:
        if (m_settling) {
            m_text->setFocus(Qt::OtherFocusReason);
            m_text->selectAll();
        }
        break;
    case QEvent::Hide:
        stopSettling();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
