#include "core/ui/NameBox.h"

#include <QLineEdit>
#include <QToolTip>

namespace namebox {

QString fullText(int width) {
    return QStringLiteral("A name here holds at most %1 characters.").arg(width);
}

void limit(QLineEdit* edit, int width) {
    edit->setMaxLength(width);
    // Connected once, however often the width is set.
    if (edit->property("nameTipConnected").toBool())
        return;
    edit->setProperty("nameTipConnected", true);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] {
        if (edit->text().size() < edit->maxLength())
            return; // refused for another reason (a validator's)
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), fullText(edit->maxLength()), edit);
    });
}

} // namespace namebox
