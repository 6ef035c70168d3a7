/*
 * Sets labels to plain text; the overload with text builds on the other, so the format comes
 * first.
 */
#include "core/ui/LiteralLabel.h"

#include <QLabel>

namespace literal {

QLabel* plain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* label(QWidget* parent) {
    return plain(new QLabel(parent));
}

QLabel* label(const QString& text, QWidget* parent) {
    QLabel* l = label(parent);
    l->setText(text);
    return l;
}

} // namespace literal
