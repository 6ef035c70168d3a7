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

    // The page that explains the window named `windowName` (its objectName);
    // the contents page for a window without a page of its own.
    static QUrl pageFor(const QString& windowName);

    // Goes to the contents page.
    void showContents();
    // Goes to `page`.
    void showPage(const QUrl& page);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
