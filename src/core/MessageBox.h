#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

// The one seam through which the station shows message boxes. Production shows
// a real QMessageBox; tests install a handler that records and answers.
using MessageHandler =
    std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons, const QString& title)>;

QMessageBox::StandardButton showMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const QString& title = QString());

// Replaces the handler; returns the previous one so a caller can restore it.
MessageHandler setMessageHandler(MessageHandler handler);
