#pragma once

#include <QWidget>

class QLineEdit;

// "Passwords": a new password for the configuration window, typed twice.
class ConfigPasswordsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPasswordsPage(QWidget* parent = nullptr);

    // Typed passwords are forgotten.
    void clear();
    QString newPassword() const;
    // The confirmation is the new password (both may be empty).
    bool confirmed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_NewPWDTextbox = nullptr;
    QLineEdit* m_ConfirmPWDTextbox = nullptr;
};
