#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// "Input ": one name for the number its caller shows. The caller fills the
// prompt, the number and the current name, and stores what Save accepts.
class InputForm : public QDialog {
    Q_OBJECT
public:
    explicit InputForm(QWidget* parent = nullptr);

    // `width`: the characters the name's column holds, all the box takes.
    void setTexts(const QString& prompt, const QString& number, const QString& name, int width);
    QString prompt() const;
    QString number() const;
    QString text() const;
    void setText(const QString& text);

    // Stores an accepted name, without blanks at its ends; the window closes after it.
    std::function<void(const QString& name)> save;

    void SaveButton_Click();
    void CancelButton_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_prompt = nullptr;
    QLabel* m_number = nullptr;
    QLineEdit* m_text = nullptr;
};
