#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The title window shown while the station starts, with the current step.
class TitleForm : public QWidget {
    Q_OBJECT
public:
    explicit TitleForm(QWidget* parent = nullptr);

    // Sets the progress text and draws it at once.
    void setProgress(const QString& text);
    QString progress() const;
    QProgressBar* progressBar() const { return m_progressBar; }

signals:
    // Each progress text as it is shown, so the start-up can be followed.
    void progressChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_versionlabel;
    QLabel* m_progresslabel;
    QProgressBar* m_progressBar;
};
