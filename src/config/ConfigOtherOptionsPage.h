#pragma once

#include <QWidget>

class AreaSweep;
struct ConfigPageContext;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Other Options": the project name (the main window's caption), the
// button version, the area test sweep and whether buttons may be edited.
class ConfigOtherOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigOtherOptionsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    // Shows the stored project name, storing it again and showing it as the caption.
    void loadProjectName();
    void showStored();
    // The version option chosen; 0 when none is.
    int chosenButtonVersion() const;

    void TestButton_Click();
    void StopTestButton_Click();
    AreaSweep& areaSweep() { return *m_sweep; }

private:
    void ProjectNameTextBox_Change(const QString& text);

    ConfigPageContext& m_context;
    QLineEdit* m_ProjectNameTextBox = nullptr;
    QRadioButton* m_versionOptions[5] = {};
    QPushButton* m_TestButton = nullptr;
    QPushButton* m_StopTestButton = nullptr;
    AreaSweep* m_sweep = nullptr;
};
