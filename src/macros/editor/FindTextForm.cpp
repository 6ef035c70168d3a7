#include "macros/editor/FindTextForm.h"

#include "core/Twips.h"
#include "core/ui/WidgetMessageBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

FindTextForm::FindTextForm(QTreeWidget* tree, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_tree(tree), m_text(new QLineEdit(this)) {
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
}

FindTextForm::~FindTextForm() = default;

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
        // Our own box taking the focus is not leaving the window.
        m_ownMessage = true;
        QPointer<FindTextForm> self(this);
        showMessage(QStringLiteral("That text was not found in the tree"), QMessageBox::Information);
        if (!self)
            return found;
        m_ownMessage = false;
        // The window manager may hand the activation to the editor when the
        // box closes: the box takes it back, so Escape or the next search
        // reaches it rather than leaving it over the editor's menus.
        if (isVisible()) {
            raise();
            activateWindow();
            m_text->setFocus(Qt::OtherFocusReason);
        }
    }
    return found;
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
    if (event->type() == QEvent::WindowDeactivate && !m_ownMessage && isVisible()) {
        // The marks stay until the next press on the tree.
        close();
        return true;
    }
    return QWidget::event(event);
}
