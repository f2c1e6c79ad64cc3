#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace quellvar {
class QuellvarAPIClient;
}

namespace quellvar::app {

class AppPage;

// State and submit handler of the sign-up form. The form's checks run on the
// UI thread; the lead server is waited for on a pool thread so the window
// keeps drawing, and the result comes back to the UI thread.
class SignUpForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(quellvar::app::AppPage* page MEMBER page_ NOTIFY pageChanged)

  public:
    explicit SignUpForm(QObject* parent = nullptr);

    QString errorText() const { return error_text_; }
    bool busy() const { return busy_; }

    Q_INVOKABLE void validateAndSubmit(const QString& name, const QString& email,
                                       const QString& whatsapp);

    // Tests point the form at a local lead server; nullptr restores the
    // program's own client.
    static void set_lead_client(const QuellvarAPIClient* client);

  signals:
    void errorTextChanged();
    void busyChanged();
    void pageChanged();

  private:
    void set_error_text(const QString& text);
    void set_busy(bool busy);
    void finish(bool ok, const QString& message, const std::string& email);

    QString error_text_;
    bool busy_ = false;
    AppPage* page_ = nullptr;
};

}  // namespace quellvar::app
