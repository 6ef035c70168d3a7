#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

// The station's help: HTML pages compiled into the program, shown in a
// browser that follows the links between them. One window, without owner.
class HelpForm : public QWidget {
    Q_OBJECT
public:
    explicit HelpForm(QWidget* parent = nullptr);

    // The first page, which lists the others.
    static QUrl contentsPage();

    // Goes to the contents page.
    void showContents();
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
